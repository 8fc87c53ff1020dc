#pragma once
// The answer to every decoded client request: server information, the tool
// list, tool calls, and the protocol's fixed answers to everything else.
#include <asio/awaitable.hpp>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "main/comic_server.hpp"
#include "session/outcome.hpp"

namespace tarnevo::session {

using nlohmann::json;

// One request as the session decoded it. `known` is false for a method the
// handler does not serve and for a known method whose params lack the form
// that MCP 2025-11-25 gives it; such a request is answered -32601.
struct Request {
  json id;                     // integer or string, exactly as received
  std::string method;
  std::optional<json> params;  // absent when the message had no "params"
  bool known = false;
};

// What the session supplies beside the request. Nothing in the server reads
// the cancellation flag: a cancelled request runs to its end.
struct RequestContext {
  json id;
  json meta;  // the request's params "_meta", or null
  std::shared_ptr<std::atomic<bool>> cancelled;
};

// Whether `method` is one the handler serves and `params` has its form.
bool is_known_request(std::string_view method, const std::optional<json>& params);

// The initialize result with "protocolVersion" "2025-11-25", compact JSON.
std::string server_info();

// Replaces the "protocolVersion" of an initialize result; used by the handshake.
std::string server_info_with_version(std::string_view protocol_version);

asio::awaitable<Outcome> handle_request(ServerRef server, Request request, RequestContext context);

}  // namespace tarnevo::session
