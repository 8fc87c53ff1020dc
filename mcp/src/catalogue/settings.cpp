#include "catalogue/catalogue.hpp"

namespace tarnevo::catalogue {
std::span<const ToolEntry> settings_tools() { return {}; }
}  // namespace tarnevo::catalogue
