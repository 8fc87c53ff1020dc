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

std::string failure_text(int error) { return std::string(kTransportError) + os_error_text(error); }

// Lines written one after another with writev, however much of them each
// call takes: the pieces not yet out, in the form writev takes them, and the
// line being written. The pieces are the lines' own bytes, which must stay
// as they are while the cursor is used; nothing is allocated once writing
// has begun.
class LineCursor {
 public:
  void add(const TextChunks& line) {
    for (const auto& piece : line.pieces()) {
      if (!piece.empty()) pieces_.push_back({const_cast<char*>(piece.data()), piece.size()});
    }
    ends_.push_back(pieces_.size());
    pass_finished_lines();
  }

  bool done() const { return next_ == pieces_.size(); }
  // The line being written, the number of lines once all are out; and how
  // much of it is out.
  std::size_t line() const { return line_; }
  std::size_t line_written() const { return line_written_; }

  // What the next write is given: the pieces from the cursor on, as many as
  // one call takes.
  iovec* pieces() { return pieces_.data() + next_; }
  std::size_t count() const { return std::min<std::size_t>(pieces_.size() - next_, IOV_MAX); }

  // Moves past the `n` bytes that a write took.
  void advance(std::size_t n) {
    while (n > 0) {
      iovec& piece = pieces_[next_];
      if (n < piece.iov_len) {
        piece.iov_base = static_cast<char*>(piece.iov_base) + n;
        piece.iov_len -= n;
        line_written_ += n;
        return;
      }
      n -= piece.iov_len;
      line_written_ += piece.iov_len;
      ++next_;
      pass_finished_lines();
    }
  }

  // Gives up the rest of the line being written, after a write of it failed:
  // the next line is tried anew.
  void skip_line() {
    next_ = ends_[line_];
    pass_finished_lines();
  }

 private:
  void pass_finished_lines() {
    while (line_ < ends_.size() && next_ == ends_[line_]) {
      ++line_;
      line_written_ = 0;
    }
  }

  std::vector<iovec> pieces_;
  std::vector<std::size_t> ends_;  // per line, the index of the piece after its last
  std::size_t next_ = 0;           // the first piece not yet written whole
  std::size_t line_ = 0;
  std::size_t line_written_ = 0;
};

// Writes the lines whole and in order, with as few system calls as they
// allow, waiting whenever the descriptor is not ready; per line the error
// number of its failed write, or 0. A failure costs only the line it
// happened in: the next line is tried anew. Runs on the blocking pool.
std::vector<int> write_lines(int fd, const std::vector<TextChunks>& lines) {
  std::vector<int> errors(lines.size(), 0);
  LineCursor cursor;
  for (const TextChunks& line : lines) cursor.add(line);
  while (!cursor.done()) {
    const ssize_t n = ::writev(fd, cursor.pieces(), static_cast<int>(cursor.count()));
    if (n < 0) {
      if (errno == EINTR) continue;
      pollfd ready{fd, POLLOUT, 0};
      if (errno == EAGAIN && ::poll(&ready, 1, -1) >= 0) continue;
      errors[cursor.line()] = errno;
      cursor.skip_line();
      continue;
    }
    cursor.advance(static_cast<std::size_t>(n));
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
      if (done) done->try_send(asio::error_code{}, SendFailure(kTransportClosed));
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
    LineCursor cursor;
    if (!blocked) {
      for (const Message& message : batch) cursor.add(message.line);
    }
    std::size_t settled = 0;  // the messages of the batch that are out or failed
    while (!cursor.done() && !blocked) {
      ssize_t n;
      if (mode_ == Mode::socket) {
        msghdr message{};
        message.msg_iov = cursor.pieces();
        message.msg_iovlen = cursor.count();
        n = ::sendmsg(*fd_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
      } else {
        n = ::writev(*fd_, cursor.pieces(), static_cast<int>(cursor.count()));
      }
      std::size_t failed = batch.size();  // none
      int error = 0;
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          blocked = true;
          break;
        }
        // This message fails; the next one is tried anew.
        failed = cursor.line();
        error = errno;
        cursor.skip_line();
      } else {
        cursor.advance(static_cast<std::size_t>(n));
      }
      for (; settled < cursor.line(); ++settled) {
        Message& message = batch[settled];
        outcomes.push_back({std::move(message.done), settled == failed ? error : 0, message.bytes,
                            message.counted, message.number});
      }
    }
    if (blocked) {
      // What the pipe took of the message being written is gone; the rest
      // is written next.
      if (cursor.line_written() > 0) {
        Message& partial = batch[settled];
        partial.line = partial.line.split_off(cursor.line_written());
      }
      {
        // What is left goes back before what came meanwhile.
        const std::scoped_lock hold(mutex_);
        for (std::size_t i = batch.size(); i > settled; --i) queue_.push_front(std::move(batch[i - 1]));
      }
      settle(outcomes);
      asio::co_spawn(
          executor_, [self = shared_from_this()] { return self->write_blocking(); }, asio::detached);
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
      outcomes.push_back(
          {std::move(batch[i].done), errors[i], batch[i].bytes, batch[i].counted, batch[i].number});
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

asio::awaitable<void> StdoutWriter::room() { return wait_until(false); }

asio::awaitable<void> StdoutWriter::room_for(const ReplyBudget::Claim& claim) {
  return wait_until(claim.held() > 0);
}

asio::awaitable<void> StdoutWriter::wait_until(bool budgeted) {
  const auto executor = co_await asio::this_coro::executor;
  bool counted = false;  // among the messages held back
  for (;;) {
    auto waiter = std::make_shared<Signal>(executor, 1);
    {
      const std::scoped_lock hold(mutex_);
      if (admits_locked(budgeted)) {
        if (counted) --held_back_;
        co_return;
      }
      if (budgeted && !counted) {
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
