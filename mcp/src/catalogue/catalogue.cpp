// The catalogue joins the definitions of the six groups (number, name,
// description) with their adapter rows (name, record, renamings). The join is
// made once per process; each request's catalogue then costs one schema-cache
// look-up and one small allocation per tool.
#include "catalogue/catalogue.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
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

}  // namespace

ToolCatalogue build_tool_catalogue() {
  static const std::vector<Tool> tools = join_tables();
  ToolCatalogue catalogue;
  catalogue.reserve(tools.size());
  for (const Tool& tool : tools) {
    const tools::ToolAdapter* adapter = tool.adapter;
    ToolRoute route{
        {tool.entry->name, tool.entry->description, records::cached_record_schema(adapter->record)},
        std::make_shared<const CallAdapter>(
            [adapter](tools::ToolCallContext context) { return tools::route_tool(*adapter, std::move(context)); }),
    };
    catalogue.insert_or_assign(tool.entry->name, std::move(route));
  }
  return catalogue;
}

void append_definition_json(std::string& out, const ToolDefinition& definition) {
  out += R"({"name":)";
  out += json(definition.name).dump();
  out += R"(,"description":)";
  out += json(definition.description).dump();
  out += R"(,"inputSchema":)";
  out += definition.input_schema->dump();
  out += '}';
}

}  // namespace tarnevo::catalogue
