#pragma once
// The MCP session on standard input and output: the handshake, then every
// request served in a task of its own until the input ends.
#include <asio/awaitable.hpp>
#include <variant>

#include "base/failure.hpp"
#include "base/workers.hpp"
#include "host/comic_server.hpp"
#include "session/session_task.hpp"

namespace tarnevo::session {

// Runs the handshake on standard input and output, then starts the session
// task; both on `workers[0]`, where this must be awaited. Gives the running
// session once "initialize" has been answered, or the handshake's failure.
asio::awaitable<std::variant<RunningSession, Failure>> serve_session(ServerRef server,
                                                                     runtime::Workers& workers);

}  // namespace tarnevo::session
