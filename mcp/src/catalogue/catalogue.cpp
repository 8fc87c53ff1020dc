// Placeholder until the catalogue lands: no routes yet.
#include "catalogue/catalogue.hpp"

namespace tarnevo::catalogue {
ToolCatalogue build_tool_catalogue() { return {}; }
void append_definition_json(std::string& out, const ToolDefinition& d) {
  out += R"({"name":)" + json(d.name).dump() + R"(,"description":)" + json(d.description).dump() +
         R"(,"inputSchema":)" + d.input_schema->dump() + "}";
}
}  // namespace tarnevo::catalogue
