#pragma once
// The catalogue of the 74 tools: for each tool name its definition (name,
// description, input schema) and its row, which the call adapter runs.
// Nothing of it changes while the process runs.
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/call_adapter.hpp"

namespace tarnevo::catalogue {

using nlohmann::json;

struct ToolDefinition {
  std::string_view name;
  std::string_view description;
  std::shared_ptr<const json> input_schema;  // shared with the thread's schema cache
};

struct ToolRoute {
  ToolDefinition definition;
  const tools::ToolRow* tool;  // runs with tools::adapt_call
};

// The routes by tool name, in the catalogue's fixed order (the tools'
// numbers, 1 to 74 with gaps, which group the tools by subject). The names'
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

 private:
  friend ToolCatalogue build_tool_catalogue();

// The catalogue of the process, built on first use and never changed, so
// that no request builds one of its own.
const ToolCatalogue& tool_catalogue();
  std::vector<value_type> routes_;
};

// One tool as its group defines it: its number in the catalogue, its name
// and its description.
struct ToolEntry {
  int n;
  std::string_view name;
  std::string_view description;
};

std::span<const ToolEntry> works_definitions();
std::span<const ToolEntry> settings_definitions();
std::span<const ToolEntry> ai_writing_definitions();
std::span<const ToolEntry> storyboard_definitions();
std::span<const ToolEntry> media_definitions();
std::span<const ToolEntry> import_export_definitions();

ToolCatalogue build_tool_catalogue();

// The catalogue of the process, built on first use and never changed, so
// that no request builds one of its own.
const ToolCatalogue& tool_catalogue();

}  // namespace tarnevo::catalogue
