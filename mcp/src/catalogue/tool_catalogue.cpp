// The catalogue puts the six groups' tables together and derives each
// tool's input schema from its record, once per process.
#include "catalogue/tool_catalogue.hpp"

#include "records/record.hpp"

namespace tarnevo::catalogue {

ToolCatalogue::ToolCatalogue() {
  for (auto group : {works_tools(), settings_tools(), ai_writing_tools(), storyboard_tools(), media_tools(),
                     import_export_tools()}) {
    for (const tools::ToolRow& tool : group) {
      positions_.emplace(tool.name, routes_.size());
      routes_.emplace_back(
          tool.name,
          ToolRoute{{tool.name, tool.description, records::build_record_schema(tool.record)}, &tool});
    }
  }
}

ToolCatalogue::const_iterator ToolCatalogue::find(std::string_view name) const {
  const auto found = positions_.find(name);
  if (found == positions_.end()) return end();
  return routes_.begin() + static_cast<std::ptrdiff_t>(found->second);
}

const ToolCatalogue& tool_catalogue() {
  static const ToolCatalogue catalogue;
  return catalogue;
}

}  // namespace tarnevo::catalogue
