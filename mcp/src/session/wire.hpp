#pragma once
// The server's MCP messages as JSON text. The protocol's records are written
// field by field in their declared order, not through a key-sorted object:
// the reply, the server information, the tool list, the tool result, the
// error.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/text_chunks.hpp"
#include "catalogue/tool_catalogue.hpp"
#include "session/answer.hpp"

namespace tarnevo::session {

// The reply to the request with `id`, without its line feed:
// {"jsonrpc":"2.0","id":…,"result":…} or {"jsonrpc":"2.0","id":…,"error":{"code":…,"message":…}}.
// A large tool result's pieces are moved into it, not copied.
TextChunks reply_line(const nlohmann::json& id, Answer answer);

// The result of "initialize" as compact JSON.
std::string server_information_json(std::string_view protocol_version);

// A tool definition: {"name":…,"description":…,"inputSchema":…}.
std::string definition_json(const catalogue::ToolDefinition& definition);

// The result of "tools/list": every definition of the catalogue, sorted by
// name, in one page. Written once, since the catalogue never changes.
std::string_view tool_list_json();

}  // namespace tarnevo::session
