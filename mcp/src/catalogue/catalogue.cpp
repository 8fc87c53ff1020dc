// Placeholder until the catalogue lands: no routes yet.
#include "catalogue/catalogue.hpp"

namespace tarnevo::catalogue {
std::span<const ToolEntry> works_tools() { return {}; }
std::span<const ToolEntry> settings_tools() { return {}; }
std::span<const ToolEntry> ai_writing_tools() { return {}; }
std::span<const ToolEntry> storyboard_tools() { return {}; }
std::span<const ToolEntry> media_tools() { return {}; }
std::span<const ToolEntry> import_export_tools() { return {}; }
ToolCatalogue build_tool_catalogue() { return {}; }
void append_definition_json(std::string& out, const ToolDefinition& d) {
  out += R"({"name":)" + json(d.name).dump() + R"(,"description":)" + json(d.description).dump() +
         R"(,"inputSchema":)" + d.input_schema->dump() + "}";
}
}  // namespace tarnevo::catalogue
