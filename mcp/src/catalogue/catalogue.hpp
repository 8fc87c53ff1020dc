#pragma once
// The catalogue of the 74 tools: definition (name, description, input schema)
// and call adapter per tool name. A fresh one is built for every request.
#include <asio/awaitable.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "session/outcome.hpp"
#include "tools/adapter.hpp"

namespace tarnevo::catalogue {

using nlohmann::json;

struct ToolDefinition {
  std::string_view name;
  std::string_view description;
  std::shared_ptr<const json> input_schema;  // shared with the thread's schema cache
};

// A route's callable: the tool's adapter row and the one pattern all tools
// share. A plain value, so that a catalogue costs no allocation per route.
struct CallAdapter {
  const tools::ToolAdapter* adapter = nullptr;

  asio::awaitable<session::Outcome> operator()(tools::ToolCallContext context) const {
    return tools::route_tool(*adapter, std::move(context));
  }
  explicit operator bool() const { return adapter != nullptr; }
};

struct ToolRoute {
  ToolDefinition definition;
  CallAdapter call;
};

// The routes by tool name, held in catalogue order in one array; the names'
// positions are worked out once per process, so a fresh catalogue costs one
// allocation and one schema-cache look-up per tool.
class ToolCatalogue {
 public:
  using value_type = std::pair<std::string_view, ToolRoute>;
  using const_iterator = std::vector<value_type>::const_iterator;

  ToolCatalogue() = default;

  std::size_t size() const { return routes_.size(); }
  const_iterator begin() const { return routes_.begin(); }
  const_iterator end() const { return routes_.end(); }
  const_iterator find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != end(); }
  std::size_t count(std::string_view name) const { return contains(name) ? 1 : 0; }
  const ToolRoute& at(std::string_view name) const;

 private:
  friend ToolCatalogue build_tool_catalogue();
  std::vector<value_type> routes_;
};

// One tool of a group: its catalogue number, name and description.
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
