#pragma once
// The fixed Markdown text of the server information's "instructions".
#include <string_view>

namespace tarnevo::session {

extern const std::string_view kInstructions;  // 41 lines, each ending in "\n"

}  // namespace tarnevo::session
