// Placeholder until the adapters land.
#include "tools/adapter.hpp"

namespace tarnevo::tools {
std::string camel_case(std::string_view snake) { return std::string(snake); }
json host_params(const ToolAdapter&, records::RecordValue) { return json::object(); }
// The context is not read: each call gets kInvalidParams once the awaitable is awaited, and no
// host call is made.
asio::awaitable<session::Outcome> route_tool(const ToolAdapter&, ToolCallContext) {
  co_return session::RpcError{session::kInvalidParams, "not built"};
}
}  // namespace tarnevo::tools
