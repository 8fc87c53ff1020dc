#pragma once
// The catalogue of the 74 tools: for each tool name its definition (name,
// description, input schema) and its row, which the call adapter runs.
// Each tool is declared once, as one row of its group's table; nothing of
// the catalogue changes while the process runs.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tools/call_adapter.hpp"

namespace tarnevo::catalogue {

using nlohmann::json;

struct ToolDefinition {
  std::string_view name;
  std::string_view description;
  json input_schema;
};

struct ToolRoute {
  ToolDefinition definition;
  const tools::ToolRow* tool;  // runs with tools::adapt_call
};

// The routes by tool name, the groups one after another in the order below,
// each group's tools in the order of its table.
class ToolCatalogue {
 public:
  using value_type = std::pair<std::string_view, ToolRoute>;
  using const_iterator = std::vector<value_type>::const_iterator;

  ToolCatalogue(const ToolCatalogue&) = delete;
  ToolCatalogue& operator=(const ToolCatalogue&) = delete;

  std::size_t size() const { return routes_.size(); }
  const_iterator begin() const { return routes_.begin(); }
  const_iterator end() const { return routes_.end(); }
  const_iterator find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != end(); }

 private:
  friend const ToolCatalogue& tool_catalogue();
  ToolCatalogue();

  std::vector<value_type> routes_;
  std::unordered_map<std::string_view, std::size_t> positions_;
};

// The catalogue of the process, built with every schema on first use and
// never changed, so that no request builds anything of it.
const ToolCatalogue& tool_catalogue();

// The tables of the six groups, in the catalogue's order.
std::span<const tools::ToolRow> works_tools();
std::span<const tools::ToolRow> settings_tools();
std::span<const tools::ToolRow> ai_writing_tools();
std::span<const tools::ToolRow> storyboard_tools();
std::span<const tools::ToolRow> media_tools();
std::span<const tools::ToolRow> import_export_tools();

}  // namespace tarnevo::catalogue
