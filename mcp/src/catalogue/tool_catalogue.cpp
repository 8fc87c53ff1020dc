// The catalogue joins the definitions of the six groups (number, name,
// description) with the tools' rows (name, record, renamings), once per
// process.
#include "catalogue/tool_catalogue.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnevo::catalogue {
namespace {

struct Tool {
  const ToolEntry* entry;
  const tools::ToolRow* row;
};

[[noreturn]] void broken_table(std::string_view what, std::string_view name) {
  std::fprintf(stderr, "tool catalogue: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(name.size()), name.data());
  std::abort();
}

// The tools in the catalogue's order, each definition matched with the row
// of the same name. A definition without a row (or the reverse), a name or
// number given twice is a mistake in the tables, found at the first build.
std::vector<Tool> join_tables() {
  const std::span<const ToolEntry> entry_groups[] = {
      works_definitions(),      settings_definitions(), ai_writing_definitions(),
      storyboard_definitions(), media_definitions(),    import_export_definitions()};
  const std::span<const tools::ToolRow> row_groups[] = {
      tools::works_tools(),      tools::settings_tools(), tools::ai_writing_tools(),
      tools::storyboard_tools(), tools::media_tools(),    tools::import_export_tools()};

  std::vector<const tools::ToolRow*> rows;
  for (auto group : row_groups) {
    for (const auto& row : group) rows.push_back(&row);
  }
  std::vector<Tool> joined;
  for (auto group : entry_groups) {
    for (const auto& entry : group) {
      auto match = std::find_if(rows.begin(), rows.end(),
                                [&](const tools::ToolRow* row) { return row && row->name == entry.name; });
      if (match == rows.end()) broken_table("tool without a row, or defined twice", entry.name);
      joined.push_back({&entry, *match});
      *match = nullptr;  // each row serves one definition
    }
  }
  for (const auto* row : rows) {
    if (row != nullptr) broken_table("row without a definition", row->name);
  }
  std::sort(joined.begin(), joined.end(), [](const Tool& a, const Tool& b) { return a.entry->n < b.entry->n; });
  for (std::size_t i = 1; i < joined.size(); ++i) {
    if (joined[i].entry->n == joined[i - 1].entry->n) broken_table("catalogue number given twice", joined[i].entry->name);
  }
  return joined;
}

// The joined tables and, for each tool name, its position in the catalogue.
struct Tables {
  std::vector<Tool> tools = join_tables();
  std::unordered_map<std::string_view, std::size_t> position = [this] {
    std::unordered_map<std::string_view, std::size_t> names;
    for (std::size_t i = 0; i < tools.size(); ++i) names.emplace(tools[i].entry->name, i);
    return names;
  }();
};

const Tables& tables() {
  static const Tables joined;
  return joined;
}

}  // namespace

ToolCatalogue::const_iterator ToolCatalogue::find(std::string_view name) const {
  const auto& position = tables().position;
  const auto found = position.find(name);
  if (found == position.end() || found->second >= routes_.size()) return end();
  return routes_.begin() + static_cast<std::ptrdiff_t>(found->second);
}

ToolCatalogue build_tool_catalogue() {
  const auto& tools = tables().tools;
  ToolCatalogue catalogue;
  catalogue.routes_.reserve(tools.size());
  for (const Tool& tool : tools) {
    catalogue.routes_.emplace_back(
        tool.entry->name,
        ToolRoute{{tool.entry->name, tool.entry->description, records::cached_record_schema(tool.row->record)},
                  tool.row});
  }
  return catalogue;
}

const ToolCatalogue& tool_catalogue() {
  static const ToolCatalogue catalogue = build_tool_catalogue();
  return catalogue;
}

}  // namespace tarnevo::catalogue
