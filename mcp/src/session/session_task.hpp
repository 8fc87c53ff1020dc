#pragma once
// The session after the handshake: reads the client's messages on one
// worker, runs every request as a task of its own on the worker it is placed
// on, and writes each reply from there as soon as it is ready.
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "base/failure.hpp"
#include "base/memory.hpp"
#include "base/workers.hpp"
#include "host/comic_server.hpp"
#include "protocol/message.hpp"
#include "stdio/stdin_reader.hpp"
#include "stdio/stdout_writer.hpp"

namespace tarnevo::session {

// The handle of the running session task.
class RunningSession {
 public:
  using Done = asio::experimental::concurrent_channel<void(asio::error_code, std::optional<Failure>)>;

  RunningSession() = default;
  explicit RunningSession(std::shared_ptr<Done> done) : done_(std::move(done)) {}

  // Waits until the session task has ended: nothing when it ended normally,
  // otherwise why it did not complete.
  asio::awaitable<std::optional<Failure>> wait();

 private:
  std::shared_ptr<Done> done_;
};

class SessionTask : public std::enable_shared_from_this<SessionTask> {
 public:
  static constexpr std::chrono::seconds kDrainLimit{5};

  // Reads standard input on `workers[0]`, which is also where the session's
  // own task and the handshake run.
  SessionTask(ServerRef server, runtime::Workers& workers);

  const ServerRef server;
  const std::shared_ptr<stdio::StdinReader> reader;
  const std::shared_ptr<stdio::StdoutWriter> writer;

  // Starts serving on the reading worker; the handle tells when it has ended.
  RunningSession start();

 private:
  // A wake-up. (A channel of no value at all does not build with this Asio.)
  using Signal = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

  asio::awaitable<void> loop();
  // Gives the worker the request was placed on.
  runtime::Worker* start_request(protocol::Request request);
  asio::awaitable<void> run_request(protocol::Request request, runtime::Worker& worker);
  // The reply of a request has gone to the writer.
  void finished();
  asio::awaitable<void> drain();

  runtime::Workers& workers_;
  runtime::Worker& reader_worker_;
  // Rung whenever a request has finished or replies went out, for the drain.
  const std::shared_ptr<Signal> progress_;
  std::atomic<std::size_t> requests_{0};  // started, their reply not yet handed to the writer
  // Shared with the writer, which tells it of the replies gone out.
  const std::shared_ptr<HeapGiveBack> heap_;
};

}  // namespace tarnevo::session
