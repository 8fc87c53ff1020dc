#include "stdio/stdout_writer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <climits>
#include <new>

#include "base/run_blocking.hpp"
#include "base/standard_error.hpp"

namespace tarnevo::stdio {
namespace {

constexpr auto kAwait = asio::experimental::as_tuple(asio::use_awaitable);

std::string failure_text(int error) { return "Transport [stdio] error: " + os_error_text(error); }

// The pieces of `lines` as one list for writev, each with the line it is of.
struct Piece {
  const std::string* bytes;
  std::size_t line;
};

std::vector<Piece> pieces_of(const std::vector<TextChunks>& lines) {
  std::vector<Piece> all;
  for (std::size_t line = 0; line < lines.size(); ++line) {
    for (const auto& piece : lines[line].pieces()) {
      if (!piece.empty()) all.push_back({&piece, line});
    }
  }
  return all;
}

// Writes the lines whole and in order, with as few system calls as they
// allow, waiting whenever the descriptor is not ready; per line the error
// number of its failed write, or 0. A failure costs only the line it
// happened in: the next line is tried anew. Runs on the blocking pool.
std::vector<int> write_lines(int fd, const std::vector<TextChunks>& lines) {
  std::vector<int> errors(lines.size(), 0);
  const std::vector<Piece> all = pieces_of(lines);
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

StdoutWriter::StdoutWriter(int fd, asio::any_io_executor executor)
    : fd_(std::make_shared<const int>(fd)), executor_(std::move(executor)) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISREG(status.st_mode)) return;  // a file takes every write at once
  if (S_ISSOCK(status.st_mode)) {
    mode_ = Mode::socket;
    return;
  }
  // A pipe or a terminal opened anew is a description of its own, so that
  // making it non-blocking leaves the client's descriptor as it is.
  const int own = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) {
    mode_ = Mode::pool;
    return;
  }
  fd_ = std::shared_ptr<const int>(new int(own), [](const int* held) {
    ::close(*held);
    delete held;
  });
  mode_ = Mode::nonblocking;
}

asio::awaitable<std::optional<SendFailure>> StdoutWriter::send(TextChunks message) {
  auto done = std::make_shared<Done>(co_await asio::this_coro::executor, 1);
  enqueue(std::move(message), done);
  auto [error, outcome] = co_await done->async_receive(kAwait);
  co_return outcome;
}

std::uint64_t StdoutWriter::hand_over(TextChunks message, ReplyBudget::Claim claim) {
  return enqueue(std::move(message), nullptr, std::move(claim));
}

std::uint64_t StdoutWriter::enqueue(TextChunks message, std::shared_ptr<Done> done,
                                    ReplyBudget::Claim claim) {
  message.push_back('\n');
  const std::size_t bytes = message.size();
  const std::size_t counted = claim.held() > 0 ? 0 : bytes;
  std::uint64_t number;
  {
    const std::scoped_lock hold(mutex_);
    number = next_number_++;
    if (closed_) {
      last_failed_ = number;
      if (done) done->try_send(asio::error_code{}, SendFailure("Transport is closed"));
      return number;
    }
    ++waiting_;
    waiting_bytes_ += counted;
    budgeted_bytes_ += bytes - counted;
    queue_.push_back({std::move(message), number, bytes, counted, std::move(done), std::move(claim)});
    if (writing_) return number;  // the thread that writes takes it along
    writing_ = true;
  }
  write_now();
  return number;
}

bool StdoutWriter::take_queue(std::deque<Message>& batch) {
  const std::scoped_lock hold(mutex_);
  if (queue_.empty()) {
    writing_ = false;
    return false;
  }
  batch.swap(queue_);
  return true;
}

void StdoutWriter::write_now() {
  for (;;) {
    std::deque<Message> batch;
    if (!take_queue(batch)) return;
    std::vector<Outcome> outcomes;
    bool blocked = mode_ == Mode::pool;
    std::vector<iovec> iov;
    while (!batch.empty() && !blocked) {
      iov.clear();
      for (std::size_t i = 0; i < batch.size() && iov.size() < IOV_MAX; ++i) {
        for (const auto& piece : batch[i].line.pieces()) {
          if (!piece.empty() && iov.size() < IOV_MAX) iov.push_back({const_cast<char*>(piece.data()), piece.size()});
        }
      }
      ssize_t n;
      if (mode_ == Mode::socket) {
        msghdr message{};
        message.msg_iov = iov.data();
        message.msg_iovlen = iov.size();
        n = ::sendmsg(*fd_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
      } else {
        n = ::writev(*fd_, iov.data(), static_cast<int>(iov.size()));
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          blocked = true;
          break;
        }
        // This message fails; the next one is tried anew.
        Message& failed = batch.front();
        outcomes.push_back({std::move(failed.done), errno, failed.bytes, failed.counted, failed.number});
        batch.pop_front();
        continue;
      }
      for (auto left = static_cast<std::size_t>(n); left > 0;) {
        Message& front = batch.front();
        if (left < front.line.size()) {
          // What the pipe took of it is gone; the rest is written next.
          front.line = front.line.split_off(left);
          break;
        }
        left -= front.line.size();
        outcomes.push_back({std::move(front.done), 0, front.bytes, front.counted, front.number});
        batch.pop_front();
      }
    }
    if (blocked) {
      {
        // What is left goes back before what came meanwhile.
        const std::scoped_lock hold(mutex_);
        for (auto message = batch.rbegin(); message != batch.rend(); ++message) queue_.push_front(std::move(*message));
      }
      settle(outcomes);
      asio::co_spawn(executor_, [self = shared_from_this()] { return self->write_blocking(); }, asio::detached);
      return;
    }
    settle(outcomes);
  }
}

asio::awaitable<void> StdoutWriter::write_blocking() {
  for (;;) {
    std::deque<Message> batch;
    if (!take_queue(batch)) co_return;
    // The blocking job owns the bytes and the descriptor: it may end after
    // the runtime and this writer are gone (a client that never reads).
    std::vector<TextChunks> lines;
    for (auto& message : batch) lines.push_back(std::move(message.line));
    auto write_batch = [fd = fd_, lines = std::move(lines)]() mutable {
      std::vector<int> errors = write_lines(*fd, lines);
      // Freed before the outcome is known, so that what gives memory back
      // after a large message finds its bytes free.
      lines = {};
      return errors;
    };
    std::vector<int> errors;
    try {
      errors = co_await runtime::run_blocking(std::move(write_batch));
    } catch (const std::bad_alloc&) {
      // Nothing of the batch went out; its senders learn it, the next batch
      // is tried anew.
      errors.assign(batch.size(), ENOMEM);
    }
    std::vector<Outcome> outcomes;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      outcomes.push_back({std::move(batch[i].done), errors[i], batch[i].bytes, batch[i].counted, batch[i].number});
    }
    settle(outcomes);
  }
}

void StdoutWriter::settle(std::vector<Outcome>& outcomes) {
  if (outcomes.empty()) return;
  std::vector<std::shared_ptr<Signal>> woken;
  std::size_t largest = 0;
  {
    const std::scoped_lock hold(mutex_);
    for (const Outcome& outcome : outcomes) {
      largest = std::max(largest, outcome.bytes);
      --waiting_;
      waiting_bytes_ -= outcome.counted;
      budgeted_bytes_ -= outcome.bytes - outcome.counted;
      if (outcome.error != 0) last_failed_ = std::max(last_failed_.value_or(0), outcome.number);
    }
    // Each waiter looks again at what it waits for.
    woken.swap(room_waiters_);
  }
  for (Outcome& outcome : outcomes) {
    if (!outcome.done) continue;
    std::optional<SendFailure> failure;
    if (outcome.error != 0) failure = failure_text(outcome.error);
    outcome.done->try_send(asio::error_code{}, std::move(failure));
  }
  for (const auto& waiter : woken) waiter->try_send(asio::error_code{}, true);
  if (on_progress_) on_progress_(largest);
}

bool StdoutWriter::full_locked() const {
  return waiting_ + held_back_ > kQueueCapacity || waiting_bytes_ > kQueueBytes;
}

bool StdoutWriter::admits_locked(bool budgeted) const {
  if (!budgeted) return !full_locked();
  return waiting_ <= kQueueCapacity && budgeted_bytes_ <= kQueueBytes;
}

bool StdoutWriter::full() const {
  const std::scoped_lock hold(mutex_);
  return full_locked();
}

asio::awaitable<void> StdoutWriter::room() { return wait_until(false, false); }

asio::awaitable<void> StdoutWriter::room_for(const ReplyBudget::Claim& claim) {
  return wait_until(true, claim.held() > 0);
}

asio::awaitable<void> StdoutWriter::wait_until(bool handing_over, bool budgeted) {
  const auto executor = co_await asio::this_coro::executor;
  bool counted = false;  // among the messages held back
  for (;;) {
    auto waiter = std::make_shared<Signal>(executor, 1);
    {
      const std::scoped_lock hold(mutex_);
      if (handing_over ? admits_locked(budgeted) : !full_locked()) {
        if (counted) --held_back_;
        co_return;
      }
      if (handing_over && budgeted && !counted) {
        ++held_back_;
        counted = true;
      }
      room_waiters_.push_back(waiter);
    }
    co_await waiter->async_receive(kAwait);
  }
}

bool StdoutWriter::idle() const {
  const std::scoped_lock hold(mutex_);
  return waiting_ == 0;
}

std::uint64_t StdoutWriter::next_number() const {
  const std::scoped_lock hold(mutex_);
  return next_number_;
}

bool StdoutWriter::failed_from(std::uint64_t first) const {
  const std::scoped_lock hold(mutex_);
  return last_failed_ && *last_failed_ >= first;
}

void StdoutWriter::close() {
  const std::scoped_lock hold(mutex_);
  closed_ = true;
}

}  // namespace tarnevo::stdio
