/*
 * Turns the bytes of standard input into client messages, with the way of waiting chosen once, at
 * construction. receive() first takes lines from the buffer and reads only when no whole line is
 * there, so messages that arrived in one chunk need no further read. The end of input and a failed
 * read take the same path: what is left in the buffer is parsed as a last line.
 */
#include "stdio/stdin_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <string>

#include "base/run_blocking.hpp"

namespace tarnevo::stdio {

StdinReader::StdinReader(int fd) : fd_(fd) {
  struct stat status {};
  // On this return, and when the open below fails, the mode stays blocking on the descriptor that
  // was passed in.
  if (::fstat(fd, &status) != 0) return;
  if (S_ISSOCK(status.st_mode)) {
    mode_ = Mode::socket;
  } else if (S_ISFIFO(status.st_mode)) {
    const int own =
        ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (own < 0) return;
    fd_ = own;
    owns_fd_ = true;
    mode_ = Mode::pipe;
  }
}

StdinReader::~StdinReader() {
  // An open stream_descriptor closes its descriptor when destroyed; releasing it first leaves that
  // to the next line, which closes only what this reader opened.
  if (watch_ && watch_->is_open()) watch_->release();
  if (owns_fd_) ::close(fd_);
}

asio::awaitable<ssize_t> StdinReader::read_some(std::span<char> room) {
  if (mode_ == Mode::blocking) {
    // `room` points into buffer_, so the job holds the reader itself to keep that memory alive
    // while it runs on the pool.
    auto read_chunk = [self = shared_from_this(), room] {
      for (;;) {
        const ssize_t n = ::read(self->fd_, room.data(), room.size());
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        // A descriptor that another process left non-blocking is waited on.
        pollfd ready{self->fd_, POLLIN, 0};
        if (errno != EAGAIN || ::poll(&ready, 1, -1) < 0) return n;
      }
    };
    co_return co_await runtime::run_blocking(std::move(read_chunk));
  }
  for (;;) {
    const ssize_t n = mode_ == Mode::socket ? ::recv(fd_, room.data(), room.size(), MSG_DONTWAIT)
                                            : ::read(fd_, room.data(), room.size());
    if (n >= 0) co_return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) co_return n;
    // Watched by the reactor of whichever worker reads now: the handshake
    // and the session may read on different ones.
    const auto executor = co_await asio::this_coro::executor;
    if (!watch_ || watch_->get_executor() != executor) {
      // Released before emplace destroys the old watch, which would otherwise close fd_.
      if (watch_) watch_->release();
      watch_.emplace(executor);
      asio::error_code error;
      watch_->assign(fd_, error);
      if (error) co_return -1;
    }
    auto [error] = co_await watch_->async_wait(asio::posix::stream_descriptor::wait_read,
                                               asio::experimental::as_tuple(asio::use_awaitable));
    if (error) co_return -1;
  }
}

asio::awaitable<std::optional<protocol::ClientMessage>> StdinReader::receive() {
  while (!ended_) {
    std::optional<std::span<char>> line = buffer_.next_line();
    if (!line && at_eof_) {
      line = buffer_.final_line();
      // Set before parsing, so the last line is handled once: with "A" ended by a newline and "B"
      // not, "B" is still returned, and the next call skips the loop and gives nothing.
      ended_ = true;
    }
    if (line) {
      long_line_seen_ = long_line_seen_ || line->size() >= kLongLine;
      auto parsed = parse_client_line(*line);
      // Only after parsing, since `line` is a view into the buffer.
      buffer_.shrink_when_small();
      if (parsed.kind == ParsedLine::kMessage) co_return std::move(parsed.message);
      if (parsed.kind == ParsedLine::kEnding) ended_ = true;
      continue;
    }
    if (ended_) break;

    const ssize_t got = co_await read_some(buffer_.room(kMaxRead));
    // A failed read ends the input just as its end does.
    if (got <= 0) {
      at_eof_ = true;
    } else {
      buffer_.commit(static_cast<std::size_t>(got));
    }
  }
  // Nothing more is read: the reactor lets go of the descriptor now, while
  // its io_context surely still exists.
  if (watch_ && watch_->is_open()) watch_->release();
  watch_.reset();
  co_return std::nullopt;
}

}  // namespace tarnevo::stdio
