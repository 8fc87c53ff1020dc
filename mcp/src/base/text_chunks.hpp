#pragma once
// A text held as a list of pieces, each at most about 1 MiB once it is big.
// A large text (a studio reply, the result made of it, its reply line) grows
// without copying what it already holds and never needs one block of its
// whole size; the pieces go out with one writev.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnevo {

class TextChunks {
 public:
  // A piece that is full at this size gets a new one after it; a smaller
  // last piece grows in place first.
  static constexpr std::size_t kChunkSize = std::size_t{1} << 20;

  TextChunks() = default;
  // Takes `text` over as the first piece, without copying it.
  explicit TextChunks(std::string text);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void append(std::string_view text);
  void push_back(char c) { append(std::string_view(&c, 1)); }
  // Moves the pieces of `more` behind these, without copying them.
  void append(TextChunks&& more);

  // Moves everything from `at` on into a text of its own, piece by piece:
  // only the piece that `at` falls into is copied, in part.
  TextChunks split_off(std::size_t at);
  // The text from `from` to the end, as one string.
  std::string copy_from(std::size_t from) const;
  // The whole text as one string; for small texts and for tests.
  std::string str() const { return copy_from(0); }

  // The pieces in order; empty ones may be among them.
  const std::vector<std::string>& pieces() const { return pieces_; }
  std::vector<std::string> release() && {
    size_ = 0;
    return std::move(pieces_);
  }

 private:
  std::vector<std::string> pieces_;
  std::size_t size_ = 0;
};

}  // namespace tarnevo
