#include "tools/adapter.hpp"

namespace tarnevo::tools {
std::span<const ToolAdapter> storyboard_adapters() { return {}; }
}  // namespace tarnevo::tools
