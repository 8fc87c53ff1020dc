#include "stdio/stdout_writer.hpp"

#include <poll.h>
#include <sys/uio.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <algorithm>
#include <climits>
#include <new>

#include "base/runtime.hpp"
#include "base/standard_error.hpp"

namespace tarnevo::stdio {
namespace {

// Writes the lines whole and in order, with as few system calls as they
// allow; per line the error number of its failed write, or 0. A failure
// costs only the line it happened in: the next line is tried anew.
std::vector<int> write_lines(int fd, const std::vector<TextChunks>& lines) {
  std::vector<int> errors(lines.size(), 0);
  struct Piece {
    const std::string* bytes;
    std::size_t line;
  };
  std::vector<Piece> all;
  for (std::size_t line = 0; line < lines.size(); ++line) {
    for (const auto& piece : lines[line].pieces()) {
      if (!piece.empty()) all.push_back({&piece, line});
    }
  }
  std::vector<iovec> iov;
  iov.reserve(std::min<std::size_t>(all.size(), IOV_MAX));  // nothing is allocated once writing has begun
  std::size_t next = 0;    // the first piece not yet written whole
  std::size_t offset = 0;  // how much of it is out
  while (next < all.size()) {
    iov.clear();
    for (std::size_t i = next; i < all.size() && iov.size() < IOV_MAX; ++i) {
      const std::size_t from = i == next ? offset : 0;
      iov.push_back({const_cast<char*>(all[i].bytes->data()) + from, all[i].bytes->size() - from});
    }
    const ssize_t n = ::writev(fd, iov.data(), static_cast<int>(iov.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      // A descriptor that another process left non-blocking is waited on.
      pollfd ready{fd, POLLOUT, 0};
      if (errno == EAGAIN && ::poll(&ready, 1, -1) >= 0) continue;
      const std::size_t failed = all[next].line;
      errors[failed] = errno;
      while (next < all.size() && all[next].line == failed) ++next;
      offset = 0;
      continue;
    }
    for (auto left = static_cast<std::size_t>(n); left > 0;) {
      const std::size_t rest = all[next].bytes->size() - offset;
      if (left < rest) {
        offset += left;
        break;
      }
      left -= rest;
      ++next;
      offset = 0;
    }
  }
  return errors;
}

}  // namespace

asio::awaitable<std::optional<SendFailure>> StdoutWriter::send(TextChunks message) {
  std::vector<TextChunks> lines;
  lines.push_back(std::move(message));
  co_return co_await send_each(std::move(lines));
}

asio::awaitable<std::optional<SendFailure>> StdoutWriter::send_each(std::vector<TextChunks> messages) {
  for (auto& message : messages) message.push_back('\n');
  co_return co_await hand_over(std::move(messages));
}

void StdoutWriter::close() {
  const std::scoped_lock hold(mutex_);
  closed_ = true;
}

asio::awaitable<std::optional<SendFailure>> StdoutWriter::hand_over(std::vector<TextChunks> lines) {
  auto pending = std::make_shared<Pending>(co_await asio::this_coro::executor, std::move(lines));
  bool leads = false;
  {
    const std::scoped_lock hold(mutex_);
    if (closed_) co_return SendFailure("Transport is closed");
    line_.push_back(pending);
    leads = !writing_;
    writing_ = true;
  }
  // The first to find nobody writing writes for everyone, so that messages
  // that come while a write is under way go out together in the next one.
  if (leads) co_await write_in_line();
  auto [error, outcome] = co_await pending->done.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  co_return outcome;
}

asio::awaitable<void> StdoutWriter::write_in_line() {
  for (;;) {
    std::vector<std::shared_ptr<Pending>> batch;
    {
      const std::scoped_lock hold(mutex_);
      if (line_.empty()) {
        writing_ = false;
        co_return;
      }
      batch.swap(line_);
    }
    // The blocking job owns only the bytes: it may end after the runtime that
    // the senders' channels belong to is gone (stdout blocked at shutdown).
    std::vector<TextChunks> lines;
    for (const auto& pending : batch) {
      for (auto& line : pending->lines) lines.push_back(std::move(line));
    }
    const std::size_t batch_lines = lines.size();
    auto write_batch = [fd = fd_, lines = std::move(lines)] { return write_lines(fd, lines); };
    std::vector<int> errors;
    try {
      errors = co_await runtime::run_blocking(std::move(write_batch));
    } catch (const std::bad_alloc&) {
      // Nothing of the batch went out; its senders learn it, the next batch
      // is tried anew.
      errors.assign(batch_lines, ENOMEM);
    }
    std::size_t next = 0;
    for (const auto& pending : batch) {
      std::optional<SendFailure> failure;
      for (std::size_t i = 0; i < pending->lines.size(); ++i, ++next) {
        if (errors[next] != 0 && !failure) failure = "Transport [stdio] error: " + os_error_text(errors[next]);
      }
      pending->done.try_send(asio::error_code{}, std::move(failure));
    }
  }
}

}  // namespace tarnevo::stdio
