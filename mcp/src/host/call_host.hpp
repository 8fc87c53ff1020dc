#pragma once
// The server's one link to the studio: one POST per tool call, whose reply or
// failure becomes the tool's result.
#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <string_view>

#include "host/comic_server.hpp"
#include "host/tool_result.hpp"

namespace tarnevo::host {

asio::awaitable<ToolResult> call_host(const ComicServer& server, std::string_view method,
                                      nlohmann::json params);

}  // namespace tarnevo::host
