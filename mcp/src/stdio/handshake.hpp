#pragma once
// The MCP session on standard input and output: the handshake, then every
// request served in a task of its own until the input ends.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <variant>

#include "base/failure.hpp"
#include "host/comic_server.hpp"
#include "stdio/session_task.hpp"

namespace tarnevo::stdio {

// Runs the handshake on standard input and output on the calling thread's
// executor, then starts the session task on `workers`. Gives the running
// session once "initialize" has been answered, or the handshake's failure.
asio::awaitable<std::variant<RunningSession, Failure>> serve_session(ServerRef server,
                                                                     asio::any_io_executor workers);

}  // namespace tarnevo::stdio
