#pragma once
// The bytes of standard input as lines.
#include <cstddef>
#include <optional>
#include <span>

#include "base/byte_block.hpp"

namespace tarnevo::stdio {

// Bytes read and not yet taken as lines. The search for the next line feed
// resumes where it stopped, so a long line arriving in many reads is scanned
// once. The buffer grows for a long line and goes back to its starting size
// once it holds no more than that again.
class LineBuffer {
 public:
  static constexpr std::size_t kStartSize = 8 * 1024;

  // Free room to read into, at most `max` bytes and at least one; grows the
  // buffer when it is full.
  std::span<char> room(std::size_t max);
  void commit(std::size_t count);  // `count` bytes were read into room()

  // The next complete line, without its line feed and one carriage return
  // before it. Its bytes are the caller's to overwrite until the next call
  // of any of these.
  std::optional<std::span<char>> next_line();

  // At the end of input: the bytes after the last line feed as one line, if
  // there are any and they are not a lone carriage return.
  std::optional<std::span<char>> final_line();

  // Goes back to the starting size when what the buffer holds fits in it;
  // the reader calls it as soon as it has read a line, so that a long one
  // gives its memory back before the request it holds runs.
  void shrink_when_small();

 private:
  ByteBlock bytes_{kStartSize};
  std::size_t begin_ = 0;    // first byte not yet taken
  std::size_t scanned_ = 0;  // bytes before this hold no line feed
  std::size_t end_ = 0;      // end of the bytes read
};

}  // namespace tarnevo::stdio
