#pragma once
// The MCP session on standard input and output: the handshake, then every
// request served in a task of its own until the input ends.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <memory>
#include <optional>
#include <variant>

#include "main/comic_server.hpp"
#include "main/failure.hpp"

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

// Runs the handshake on standard input and output on the calling thread's
// executor, then starts the session loop on `workers`. Gives the running
// session once "initialize" has been answered, or the handshake's failure.
asio::awaitable<std::variant<RunningSession, Failure>> serve_session(ServerRef server,
                                                                     asio::any_io_executor workers);

}  // namespace tarnevo::stdio
