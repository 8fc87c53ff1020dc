#include "host/tool_result.hpp"

#include <nlohmann/json.hpp>

namespace tarnevo::host {

ToolResult ToolResult::of_text(std::string_view text, bool is_error) {
  // Text that is not UTF-8 cannot come from parsed JSON; should some slip in,
  // it is replaced, not fatal.
  return {TextChunks(nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)),
          is_error};
}

std::string ToolResult::text() const { return nlohmann::json::parse(literal.str()).get<std::string>(); }

}  // namespace tarnevo::host
