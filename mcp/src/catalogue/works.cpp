#include "catalogue/catalogue.hpp"

namespace tarnevo::catalogue {
std::span<const ToolEntry> works_tools() { return {}; }
}  // namespace tarnevo::catalogue
