#include "tools/adapter.hpp"

namespace tarnevo::tools {
std::span<const ToolAdapter> works_adapters() { return {}; }
}  // namespace tarnevo::tools
