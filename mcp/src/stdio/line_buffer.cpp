/*
 * Cuts a stream of bytes into lines within one block, keeping begin_ <= scanned_ <= end_. The
 * caller fills the span from room(), reports the count to commit(), takes lines with next_line()
 * until it gives nothing, and calls final_line() once the input is over.
 */
#include "stdio/line_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tarnevo::stdio {

void LineBuffer::shrink_when_small() {
  const std::size_t held = end_ - begin_;
  if (bytes_.capacity() == kStartSize || held > kStartSize) return;
  ByteBlock small(kStartSize);
  std::memcpy(small.data(), bytes_.data() + begin_, held);
  bytes_ = std::move(small);
  end_ = held;
  // Must come before begin_ is reset, as it rebases scanned_ by the old value.
  scanned_ -= begin_;
  begin_ = 0;
}

std::span<char> LineBuffer::room(std::size_t max) {
  shrink_when_small();
  if (begin_ > 0) {
    std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    scanned_ -= begin_;
    begin_ = 0;
  }
  if (end_ == bytes_.capacity()) bytes_.resize(bytes_.capacity() * 2);
  return {bytes_.data() + end_, std::min(max, bytes_.capacity() - end_)};
}

void LineBuffer::commit(std::size_t count) { end_ += count; }

std::optional<std::span<char>> LineBuffer::next_line() {
  shrink_when_small();
  // Taken after the shrink, which may have replaced the block.
  char* base = bytes_.data();
  void* feed = std::memchr(base + scanned_, '\n', end_ - scanned_);
  if (feed == nullptr) {
    scanned_ = end_;
    return std::nullopt;
  }
  const auto stop = static_cast<std::size_t>(static_cast<char*>(feed) - base);
  std::span<char> line(base + begin_, stop - begin_);
  begin_ = scanned_ = stop + 1;
  if (!line.empty() && line.back() == '\r') line = line.first(line.size() - 1);
  return line;
}

std::optional<std::span<char>> LineBuffer::final_line() {
  shrink_when_small();
  std::span<char> rest(bytes_.data() + begin_, end_ - begin_);
  // Marks everything as taken, so a second call gives nothing.
  begin_ = scanned_ = end_;
  if (!rest.empty() && rest.back() == '\r') rest = rest.first(rest.size() - 1);
  if (rest.empty()) return std::nullopt;
  return rest;
}

}  // namespace tarnevo::stdio
