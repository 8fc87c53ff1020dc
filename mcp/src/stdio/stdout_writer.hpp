#pragma once
// Standard output: messages, one per line, written whole and in the order in
// which they are handed over. The thread that hands a message over writes it
// at once, without blocking, when no other write is under way; what a full
// pipe does not take waits in a queue that the blocking pool writes, so that
// a client that stops reading holds up no worker. While that queue is full,
// the session reads no further requests and finished ones wait for room.
#include <unistd.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/reply_budget.hpp"
#include "base/text_chunks.hpp"

namespace tarnevo::stdio {

// Why a message could not be written, e.g. "Transport is closed".
using SendFailure = std::string;

// The texts of a failed write, which the fatal report of a failed handshake
// shows; kept word for word for compatibility.
inline constexpr std::string_view kTransportClosed = "Transport is closed";
inline constexpr std::string_view kTransportError = "Transport [stdio] error: ";  // then the OS error

class StdoutWriter : public std::enable_shared_from_this<StdoutWriter> {
 public:
  // What may wait for standard output before the queue counts as full.
  static constexpr std::size_t kQueueCapacity = 64;
  static constexpr std::size_t kQueueBytes = std::size_t{16} << 20;

  // Writes to `fd`: a pipe or a terminal through a descriptor of its own
  // opened without blocking (the client's flags stay as they are), a socket
  // with sends that do not block, a regular file as it is. What waits for a
  // full pipe is handed to the blocking pool from `executor`.
  StdoutWriter(int fd, asio::any_io_executor executor);
  StdoutWriter(const StdoutWriter&) = delete;
  StdoutWriter& operator=(const StdoutWriter&) = delete;

  // Writes `message` and a line feed after every message handed over before
  // it; nothing when it was written.
  asio::awaitable<std::optional<SendFailure>> send(TextChunks message);
  asio::awaitable<std::optional<SendFailure>> send(std::string message) {
    return send(TextChunks(std::move(message)));
  }

  // The same without waiting for the outcome; a message that cannot be
  // written is dropped. Gives the message's number. `claim`, the message's
  // share of the reply budget, is given back once it is out or dropped.
  std::uint64_t hand_over(TextChunks message, ReplyBudget::Claim claim = {});

  // The number that the next message handed over gets, and whether one
  // numbered `first` or later could not be written.
  std::uint64_t next_number() const;
  bool failed_from(std::uint64_t first) const;

  // Whether more than kQueueCapacity messages wait (those waiting in
  // room_for included) or more than kQueueBytes of messages without a share
  // of the reply budget, and a wait until that is no longer so. While it
  // is, the session reads no further requests. The budget bounds the bytes
  // of the others already: a burst of large replies does not stop the
  // reading of requests, a ping among them, until the client has read it.
  bool full() const;
  asio::awaitable<void> room();
  // Waits until a message with `claim` may be handed over: one without a
  // share once the queue is not full; one with a share once at most
  // kQueueCapacity messages and kQueueBytes of such messages wait, so that
  // the small replies behind large ones wait for little.
  asio::awaitable<void> room_for(const ReplyBudget::Claim& claim);

  // Whether every message handed over has been written or dropped.
  bool idle() const;

  // Called, on whatever thread wrote, whenever messages have gone out or
  // failed, with the size of the largest of them, whose bytes are freed by
  // then; set before the first message.
  void on_progress(std::function<void(std::size_t largest)> callback) { on_progress_ = std::move(callback); }

  // Closes the output: every later message fails with "Transport is closed".
  // Messages handed over before still go out behind a write under way, but
  // nothing waits for them: standard output may be blocked for good by a
  // client that has stopped reading.
  void close();

 private:
  using Done = asio::experimental::concurrent_channel<void(asio::error_code, std::optional<SendFailure>)>;
  // A wake-up. (A channel of no value at all does not build with this Asio.)
  using Signal = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

  struct Message {
    TextChunks line;  // with its line feed; only what is not out yet
    std::uint64_t number;
    std::size_t bytes;           // as handed over
    std::size_t counted;         // of those, what the queue's byte limit counts
    std::shared_ptr<Done> done;  // the sender that waits, if one does
    ReplyBudget::Claim claim;
  };
  struct Outcome {
    std::shared_ptr<Done> done;
    int error;  // 0 when written
    std::size_t bytes;
    std::size_t counted;
    std::uint64_t number;
  };

  // How a message goes out from the thread that hands it over: at once to a
  // file, without blocking to a pipe, a terminal or a socket; or, when no
  // descriptor of its own could be opened, only on the blocking pool.
  enum class Mode { file, nonblocking, socket, pool };

  std::uint64_t enqueue(TextChunks message, std::shared_ptr<Done> done, ReplyBudget::Claim claim = {});
  // Takes everything queued into `batch`; when nothing is, the writing ends.
  bool take_queue(std::deque<Message>& batch);
  // Writes what is queued from this thread without blocking, until the
  // queue is empty or the pipe is full; then the blocking pool goes on.
  void write_now();
  asio::awaitable<void> write_blocking();
  void settle(std::vector<Outcome>& outcomes);
  bool full_locked() const;
  bool admits_locked(bool budgeted) const;
  // Waits until a message with, or without, a share of the budget may go in.
  asio::awaitable<void> wait_until(bool budgeted);

  std::shared_ptr<const int> fd_;  // shared with the blocking pool's writes, which may outlive this
  asio::any_io_executor executor_;
  Mode mode_ = Mode::file;
  std::function<void(std::size_t)> on_progress_;

  mutable std::mutex mutex_;
  std::deque<Message> queue_;  // handed over, not yet out
  bool writing_ = false;       // a thread, or the blocking pool, is writing the queue
  bool closed_ = false;
  std::uint64_t next_number_ = 0;
  std::optional<std::uint64_t> last_failed_;
  std::size_t waiting_ = 0;         // messages not yet out or dropped, the one being written included
  std::size_t waiting_bytes_ = 0;   // of those without a share of the reply budget
  std::size_t budgeted_bytes_ = 0;  // of those with one
  std::size_t held_back_ = 0;       // messages waiting in room_for
  std::vector<std::shared_ptr<Signal>> room_waiters_;
};

}  // namespace tarnevo::stdio
