#include "tools/adapter.hpp"

namespace tarnevo::tools {
std::span<const ToolAdapter> ai_writing_adapters() { return {}; }
}  // namespace tarnevo::tools
