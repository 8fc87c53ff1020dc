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

#include "main/comic_server.hpp"
#include "stdio/framing_in.hpp"
#include "stdio/framing_out.hpp"

namespace tarnevo::stdio {

class Session : public std::enable_shared_from_this<Session> {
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

  Session(ServerRef server, asio::any_io_executor workers);

  const ServerRef server;
  const std::shared_ptr<StdinReader> reader;
  const std::shared_ptr<StdoutWriter> writer;

  // Everything but the request tasks runs on this strand, which so guards
  // the table of running requests and the writer bookkeeping.
  const asio::strand<asio::any_io_executor>& strand() const { return strand_; }

  // session_loop: serves until the input ends, then writes the remaining
  // replies for at most kDrainLimit and closes the output.
  asio::awaitable<void> loop();

 private:
  struct Reply {
    std::string key;  // the request's entry in running_
    TextChunks line;
  };
  // An empty reply marks the queue closed: the last sending handle has gone.
  using ReplyQueue =
      asio::experimental::concurrent_channel<void(asio::error_code, std::optional<Reply>)>;

  void start_request(session::Request request);
  void cancel_request(const Notification& notification);
  asio::awaitable<void> run_request(session::Request request, session::RequestContext context);
  asio::awaitable<void> release_sending_handle();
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
  // Request tasks whose reply is not yet in the queue, plus one held by the
  // loop until the input ends.
  std::atomic<std::size_t> sending_handles_{1};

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
