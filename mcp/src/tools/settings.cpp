#include "tools/adapter.hpp"

namespace tarnevo::tools {
std::span<const ToolAdapter> settings_adapters() { return {}; }
}  // namespace tarnevo::tools
