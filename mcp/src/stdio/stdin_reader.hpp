#pragma once
// The client's messages from standard input.
#include <unistd.h>

#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "base/memory.hpp"
#include "stdio/client_message.hpp"
#include "stdio/line_buffer.hpp"

namespace tarnevo::stdio {

// Reads standard input in chunks, one read at a time, and gives the next
// message. A pipe or a socket is read on the reactor of the worker that
// waits for the message; a regular file or a terminal on the blocking pool.
class StdinReader : public std::enable_shared_from_this<StdinReader> {
 public:
  static constexpr std::size_t kMaxRead = 2 * 1024 * 1024;

  // A pipe is read through a descriptor of its own opened without blocking,
  // so that the client's descriptor keeps its flags; a socket with receives
  // that do not block.
  explicit StdinReader(int fd = STDIN_FILENO);
  ~StdinReader();
  StdinReader(const StdinReader&) = delete;
  StdinReader& operator=(const StdinReader&) = delete;

  // The next message; nothing once the input has ended or a line ended it,
  // and from then on, without reading another byte. A reader that is left
  // before it gives nothing must go before the io_context it read on.
  asio::awaitable<std::optional<protocol::ClientMessage>> receive();

  // Whether a line of kLongLine bytes or more was read since the last call;
  // resets the mark. Such a line leaves the heap worth giving back.
  static constexpr std::size_t kLongLine = HeapGiveBack::kLargeMessage;
  bool take_long_line_seen() { return std::exchange(long_line_seen_, false); }

 private:
  enum class Mode { pipe, socket, blocking };

  // One read into `room`: its byte count, 0 at the end of input, below 0 on
  // a failure.
  asio::awaitable<ssize_t> read_some(std::span<char> room);

  int fd_;
  bool owns_fd_ = false;
  Mode mode_ = Mode::blocking;
  // The descriptor as the reactor of the worker reading watches it.
  std::optional<asio::posix::stream_descriptor> watch_;
  LineBuffer buffer_;
  bool at_eof_ = false;  // a read gave nothing; the buffer holds what is left
  bool ended_ = false;
  bool long_line_seen_ = false;
};

}  // namespace tarnevo::stdio
