#include "catalogue/catalogue.hpp"

namespace tarnevo::catalogue {
std::span<const ToolEntry> media_tools() { return {}; }
}  // namespace tarnevo::catalogue
