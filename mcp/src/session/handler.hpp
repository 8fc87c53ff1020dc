#pragma once
// The answer to every decoded client request: server information, the tool
// list, tool calls, and the protocol's fixed answers to everything else.
#include <asio/awaitable.hpp>

#include "host/comic_server.hpp"
#include "session/answer.hpp"
#include "protocol/message.hpp"

namespace tarnevo::session {

// Whether a request comes in the handshake or after it: only the
// handshake's "initialize" answers with an older protocol version that the
// client asks for.
enum class Phase { handshake, serving };

asio::awaitable<Answer> handle_request(ServerRef server, protocol::Request request,
                                       Phase phase = Phase::serving);

}  // namespace tarnevo::session
