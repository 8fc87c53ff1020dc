#pragma once
// The one pattern of all 74 tools. Each tool is a row of data, declared once
// in its group's table in catalogue/: its name (also the studio's method),
// its description, its argument record and the keys it renames. The call
// adapter reads the call's arguments into that record, or refuses them with
// -32602; the tool body turns the record into the studio's camelCase
// parameters and awaits call_host.
#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/rpc_error.hpp"
#include "records/record.hpp"
#include "host/comic_server.hpp"
#include "host/tool_result.hpp"

namespace tarnevo::tools {

using nlohmann::json;

// A field sent under another key than its camelCase name.
struct Rename {
  std::string_view field;
  std::string_view key;
};

// One tool: its name, its description, its record, and the renamings it
// makes.
struct ToolRow {
  std::string_view name;
  std::string_view description;
  const records::Record& record;
  std::span<const Rename> renames = {};
};

// What the handler hands to a tool for one tools/call.
struct ToolCallContext {
  std::optional<json> arguments;  // an object, or absent
  ServerRef server;
};

// A tool's answer: its result, or the refusal of its arguments.
using ToolAnswer = std::variant<host::ToolResult, RpcError>;

// "project_id" → "projectId": each "_" followed by a lowercase letter becomes that letter in upper case.
std::string camel_case(std::string_view snake);

// The host parameters of a read record.
json host_params(const ToolRow& tool, records::RecordValue record);

// The call adapter: reads at once, so that refused arguments never start a
// body; the returned awaitable either gives the -32602 error or runs the
// tool body.
asio::awaitable<ToolAnswer> adapt_call(const ToolRow& tool, ToolCallContext context);

}  // namespace tarnevo::tools
