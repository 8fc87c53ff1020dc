#pragma once
// The server's one link to the studio: one POST per tool call, whose reply or
// failure becomes the tool's result.
#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "main/comic_server.hpp"

namespace tarnevo::host {

struct ToolResult {
  std::string text;
  bool is_error = false;
};

// Compact JSON of the MCP CallToolResult: {"content":[{"type":"text","text":…}],"isError":…}
std::string tool_result_json(const ToolResult& result);

asio::awaitable<ToolResult> call_host(const ComicServer& server, std::string_view method,
                                      nlohmann::json params);

}  // namespace tarnevo::host
