#pragma once
// The client's messages from standard input.
#include <unistd.h>

#include <asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "stdio/client_message.hpp"
#include "stdio/line_buffer.hpp"

namespace tarnevo::stdio {

// Reads standard input in chunks on the blocking pool, one read at a time,
// and gives the next message.
class StdinReader : public std::enable_shared_from_this<StdinReader> {
 public:
  static constexpr std::size_t kMaxRead = 2 * 1024 * 1024;

  explicit StdinReader(int fd = STDIN_FILENO) : fd_(fd) {}

  // The next message; nothing once the input has ended or a line ended it,
  // and from then on, without reading another byte.
  asio::awaitable<std::optional<ClientMessage>> receive();

  // Whether a line of kLongLine bytes or more was read since the last call;
  // resets the mark.
  static constexpr std::size_t kLongLine = std::size_t{1} << 20;
  bool take_long_line_seen() { return std::exchange(long_line_seen_, false); }

 private:
  int fd_;
  LineBuffer buffer_;
  bool at_eof_ = false;  // a read gave nothing; the buffer holds what is left
  bool ended_ = false;
  bool long_line_seen_ = false;
};

}  // namespace tarnevo::stdio
