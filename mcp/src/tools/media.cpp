#include "tools/adapter.hpp"

namespace tarnevo::tools {
std::span<const ToolAdapter> media_adapters() { return {}; }
}  // namespace tarnevo::tools
