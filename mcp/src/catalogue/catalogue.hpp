#pragma once
// The catalogue of the 74 tools: definition (name, description, input schema)
// and call adapter per tool name. A fresh one is built for every request.
#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <unordered_map>

#include "session/outcome.hpp"
#include "tools/adapter.hpp"

namespace tarnevo::catalogue {

using nlohmann::json;

struct ToolDefinition {
  std::string_view name;
  std::string_view description;
  std::shared_ptr<const json> input_schema;  // shared with the thread's schema cache
};

using CallAdapter = std::function<asio::awaitable<session::Outcome>(tools::ToolCallContext)>;

struct ToolRoute {
  ToolDefinition definition;
  std::shared_ptr<const CallAdapter> call;
};

using ToolCatalogue = std::unordered_map<std::string_view, ToolRoute>;

// One tool of a group Part: its catalogue number, name and description.
struct ToolEntry {
  int n;
  std::string_view name;
  std::string_view description;
};

std::span<const ToolEntry> works_tools();
std::span<const ToolEntry> settings_tools();
std::span<const ToolEntry> ai_writing_tools();
std::span<const ToolEntry> storyboard_tools();
std::span<const ToolEntry> media_tools();
std::span<const ToolEntry> import_export_tools();

ToolCatalogue build_tool_catalogue();

// A definition as tools/list writes it: {"name":…,"description":…,"inputSchema":…}.
void append_definition_json(std::string& out, const ToolDefinition& definition);

}  // namespace tarnevo::catalogue
