#pragma once
// The session task: reads the client's messages, runs every request in a
// task of its own and writes the replies as the requests finish.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/failure.hpp"
#include "host/comic_server.hpp"
#include "tools/call_adapter.hpp"
#include "session/protocol.hpp"
#include "stdio/stdin_reader.hpp"
#include "stdio/stdout_writer.hpp"

namespace tarnevo::stdio {

// The handle of the running session task.
class RunningSession {
 public:
  using Done = asio::experimental::concurrent_channel<void(asio::error_code, std::optional<Failure>)>;

  explicit RunningSession(std::shared_ptr<Done> done) : done_(std::move(done)) {}

  // Waits until the session task has ended: nothing when it ended normally,
  // otherwise why it did not complete.
  asio::awaitable<std::optional<Failure>> wait();

 private:
  std::shared_ptr<Done> done_;
};

// The session after the handshake: reads the client's messages, runs every
// request in a task of its own and writes the replies as the requests finish.
class SessionTask : public std::enable_shared_from_this<SessionTask> {
 public:
  static constexpr std::size_t kReplyQueueCapacity = 64;
  static constexpr std::chrono::seconds kDrainLimit{5};
  // Reading stops while more replies than the queue holds, or more bytes
  // than this, wait for standard output.
  static constexpr std::size_t kUnwrittenBytesLimit = std::size_t{16} << 20;
  // What makes the heap worth giving back to the system: a message of this
  // size, or this many requests running at once.
  static constexpr std::size_t kLargeMessage = std::size_t{1} << 20;
  static constexpr std::size_t kBurst = 32;

  SessionTask(ServerRef server, asio::any_io_executor workers);

  const ServerRef server;
  const std::shared_ptr<StdinReader> reader;
  const std::shared_ptr<StdoutWriter> writer;

  // Everything but the request tasks runs on this strand, which so guards
  // the table of running requests and the writer bookkeeping.
  const asio::strand<asio::any_io_executor>& strand() const { return strand_; }

  // Starts serving on the strand; the handle tells when it has ended.
  RunningSession start();

 private:
  struct Reply {
    std::string key;  // the request's entry in running_
    TextChunks line;
  };
  // The queue closes once every request task and the loop, until the input
  // ends, have let go of it (see senders_); an empty reply in it says so.
  using ReplyQueue =
      asio::experimental::concurrent_channel<void(asio::error_code, std::optional<Reply>)>;

  asio::awaitable<void> loop();
  void start_request(session::Request request);
  void cancel_request(const Notification& notification);
  asio::awaitable<void> run_request(session::Request request, tools::RequestContext context);
  asio::awaitable<void> let_go_of_queue();
  asio::awaitable<void> pump_replies();
  // Replies handed to a writer task and not yet written.
  struct Unwritten {
    std::size_t count = 0;
    std::size_t bytes = 0;
  };
  asio::awaitable<void> write_replies(std::vector<TextChunks> lines, Unwritten batch);

  const asio::any_io_executor workers_;
  const asio::strand<asio::any_io_executor> strand_;
  ReplyQueue replies_;
  // Who may still put a reply into the queue: every request task until its
  // reply is in it, and the loop itself until the input ends.
  std::atomic<std::size_t> senders_{1};

  // On the strand only:
  std::unordered_map<std::string, std::shared_ptr<std::atomic<bool>>> running_;
  std::size_t writers_ = 0;  // writer tasks under way, each with one or more replies
  Unwritten unwritten_;      // what they still have to write
  std::size_t running_peak_ = 0;   // the most requests running at once since memory was last given back
  bool large_since_trim_ = false;  // a large message since then
  bool stopping_ = false;    // the input has ended
  bool drained_ = false;
  asio::steady_timer writers_done_;  // cancelled when the last writer task ends
  asio::steady_timer drain_end_;     // the drain's time limit; cancelled once drained
  asio::steady_timer written_;       // cancelled whenever a writer task has ended
};

}  // namespace tarnevo::stdio
