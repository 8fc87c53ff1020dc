#include "catalogue/catalogue.hpp"

namespace tarnevo::catalogue {
std::span<const ToolEntry> import_export_tools() { return {}; }
}  // namespace tarnevo::catalogue
