// Placeholder until the request handler lands.
#include "session/handler.hpp"

namespace tarnevo::session {
bool is_known_request(std::string_view, const std::optional<json>&) { return false; }
std::string server_info() { return "{}"; }
std::string server_info_with_version(std::string_view) { return "{}"; }
asio::awaitable<Outcome> handle_request(ServerRef, Request request, RequestContext) {
  co_return RpcError{kMethodNotFound, request.method};
}
}  // namespace tarnevo::session
