#include "catalogue/catalogue.hpp"

namespace tarnevo::catalogue {
std::span<const ToolEntry> ai_writing_tools() { return {}; }
}  // namespace tarnevo::catalogue
