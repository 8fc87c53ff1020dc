// Placeholder until the host link lands.
#include "host/call_host.hpp"

namespace tarnevo::host {

std::string tool_result_json(const ToolResult& result) {
  nlohmann::json text = result.text;
  return R"({"content":[{"type":"text","text":)" + text.dump() + R"(}],"isError":)" +
         (result.is_error ? "true" : "false") + "}";
}

asio::awaitable<ToolResult> call_host(const ComicServer&, std::string_view, nlohmann::json) {
  co_return ToolResult{"not built yet", true};
}

}  // namespace tarnevo::host
