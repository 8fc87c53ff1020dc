#pragma once
// The one pattern of all 74 tools: the call adapter reads the tool's record
// from the call's arguments (or answers -32602), and the tool body turns the
// record into the studio's camelCase parameters and awaits call_host.
#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "main/comic_server.hpp"
#include "records/record.hpp"
#include "session/handler.hpp"
#include "session/outcome.hpp"

namespace tarnevo::tools {

using nlohmann::json;

// A field sent under another key than its camelCase name.
struct Rename {
  std::string_view field;
  std::string_view key;
};

// One row of an adapter table: the tool (its name is also the studio's
// method), its record, and the renamings it makes.
struct ToolAdapter {
  std::string_view name;
  const records::Record& record;
  std::span<const Rename> renames = {};
};

// What handle_request hands to a route's adapter for one tools/call.
struct ToolCallContext {
  std::string name;
  std::optional<json> arguments;  // an object, or absent
  ServerRef server;
  session::RequestContext request;
};

// "project_id" → "projectId": each "_" followed by a lowercase letter becomes that letter in upper case.
std::string camel_case(std::string_view snake);

// The host parameters of a read record.
json host_params(const ToolAdapter& adapter, records::RecordValue record);

// The call adapter: reads at once; the returned awaitable either completes
// with the -32602 error or runs the tool body.
asio::awaitable<session::Outcome> route_tool(const ToolAdapter& adapter, ToolCallContext context);

// The adapter tables of the six groups.
std::span<const ToolAdapter> works_adapters();
std::span<const ToolAdapter> settings_adapters();
std::span<const ToolAdapter> ai_writing_adapters();
std::span<const ToolAdapter> storyboard_adapters();
std::span<const ToolAdapter> media_adapters();
std::span<const ToolAdapter> import_export_adapters();

}  // namespace tarnevo::tools
