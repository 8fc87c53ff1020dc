#include "catalogue/catalogue.hpp"

namespace tarnevo::catalogue {
std::span<const ToolEntry> storyboard_tools() { return {}; }
}  // namespace tarnevo::catalogue
