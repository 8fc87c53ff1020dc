// The catalogue joins the definitions of the six groups (number, name,
// description) with their adapter rows (name, record, renamings). The join is
// made once per process; each request's catalogue then costs one allocation
// and one schema-cache look-up per tool.
#include "catalogue/catalogue.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnevo::catalogue {
namespace {

struct Tool {
  const ToolEntry* entry;
  const tools::ToolAdapter* adapter;
};

[[noreturn]] void broken_table(std::string_view what, std::string_view name) {
  std::fprintf(stderr, "tool catalogue: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(name.size()), name.data());
  std::abort();
}

// The tools in catalogue order, each definition matched with the adapter of
// the same name. A definition without an adapter (or the reverse), a name or
// number given twice is a mistake in the tables, found at the first build.
std::vector<Tool> join_tables() {
  const std::span<const ToolEntry> entry_groups[] = {works_tools(), settings_tools(), ai_writing_tools(),
                                                    storyboard_tools(), media_tools(), import_export_tools()};
  const std::span<const tools::ToolAdapter> adapter_groups[] = {
      tools::works_adapters(),      tools::settings_adapters(), tools::ai_writing_adapters(),
      tools::storyboard_adapters(), tools::media_adapters(),    tools::import_export_adapters()};

  std::vector<const tools::ToolAdapter*> adapters;
  for (auto group : adapter_groups) {
    for (const auto& adapter : group) adapters.push_back(&adapter);
  }
  std::vector<Tool> joined;
  for (auto group : entry_groups) {
    for (const auto& entry : group) {
      auto match = std::find_if(adapters.begin(), adapters.end(),
                                [&](const tools::ToolAdapter* a) { return a && a->name == entry.name; });
      if (match == adapters.end()) broken_table("tool without an adapter, or defined twice", entry.name);
      joined.push_back({&entry, *match});
      *match = nullptr;  // each adapter serves one definition
    }
  }
  for (const auto* adapter : adapters) {
    if (adapter != nullptr) broken_table("adapter without a definition", adapter->name);
  }
  std::sort(joined.begin(), joined.end(), [](const Tool& a, const Tool& b) { return a.entry->n < b.entry->n; });
  for (std::size_t i = 1; i < joined.size(); ++i) {
    if (joined[i].entry->n == joined[i - 1].entry->n) broken_table("catalogue number given twice", joined[i].entry->name);
  }
  return joined;
}

// The joined tables and, for each tool name, its position in catalogue order.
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

const ToolRoute& ToolCatalogue::at(std::string_view name) const {
  const auto found = find(name);
  if (found == end()) throw std::out_of_range("no tool of this name");
  return found->second;
}

ToolCatalogue build_tool_catalogue() {
  const auto& tools = tables().tools;
  ToolCatalogue catalogue;
  catalogue.routes_.reserve(tools.size());
  for (const Tool& tool : tools) {
    catalogue.routes_.emplace_back(
        tool.entry->name,
        ToolRoute{{tool.entry->name, tool.entry->description, records::cached_record_schema(tool.adapter->record)},
                  CallAdapter{tool.adapter}});
  }
  return catalogue;
}

void append_definition_json(std::string& out, const ToolDefinition& definition) {
  // Writing the 74 definitions of a tools/list costs far more than building
  // them, and what it writes never changes: each thread keeps the text of
  // every definition it has written, beside the schema it was written from,
  // and writes it anew only when the definition differs.
  struct Written {
    std::string description;
    std::shared_ptr<const json> schema;  // held, so that its address stays its own
    std::string text;
  };
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  thread_local std::unordered_map<std::string, Written, NameHash, std::equal_to<>> written;

  auto found = written.find(definition.name);
  if (found == written.end()) found = written.emplace(std::string(definition.name), Written{}).first;
  Written& entry = found->second;
  if (entry.schema != definition.input_schema || entry.description != definition.description) {
    entry.description = definition.description;
    entry.schema = definition.input_schema;
    entry.text = R"({"name":)";
    entry.text += json(definition.name).dump();
    entry.text += R"(,"description":)";
    entry.text += json(definition.description).dump();
    entry.text += R"(,"inputSchema":)";
    entry.text += definition.input_schema->dump();
    entry.text += '}';
  }
  out += entry.text;
}

}  // namespace tarnevo::catalogue
