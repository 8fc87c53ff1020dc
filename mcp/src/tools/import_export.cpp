#include "tools/adapter.hpp"

namespace tarnevo::tools {
std::span<const ToolAdapter> import_export_adapters() { return {}; }
}  // namespace tarnevo::tools
