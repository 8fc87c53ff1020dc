#include "stdio/stdin_reader.hpp"

#include <poll.h>

#include <cerrno>

#include "base/runtime.hpp"

namespace tarnevo::stdio {

asio::awaitable<std::optional<ClientMessage>> StdinReader::receive() {
  while (!ended_) {
    std::optional<std::span<char>> line = buffer_.next_line();
    if (!line && at_eof_) {
      line = buffer_.final_line();
      ended_ = true;
    }
    if (line) {
      long_line_seen_ = long_line_seen_ || line->size() >= kLongLine;
      auto parsed = parse_client_line(*line);
      buffer_.shrink_when_small();
      if (parsed.kind == ParsedLine::kMessage) co_return std::move(parsed.message);
      if (parsed.kind == ParsedLine::kEnding) ended_ = true;
      continue;
    }
    if (ended_) break;

    auto read_chunk = [self = shared_from_this(), room = buffer_.room(kMaxRead)] {
      for (;;) {
        const ssize_t n = ::read(self->fd_, room.data(), room.size());
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        // A descriptor that another process left non-blocking is waited on.
        pollfd ready{self->fd_, POLLIN, 0};
        if (errno != EAGAIN || ::poll(&ready, 1, -1) < 0) return n;
      }
    };
    const ssize_t got = co_await runtime::run_blocking(std::move(read_chunk));
    // A failed read ends the input just as its end does.
    if (got <= 0) {
      at_eof_ = true;
    } else {
      buffer_.commit(static_cast<std::size_t>(got));
    }
  }
  co_return std::nullopt;
}

}  // namespace tarnevo::stdio
