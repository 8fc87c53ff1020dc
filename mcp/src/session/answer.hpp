#pragma once
// What answering one request gives, before it is written as JSON.
#include <string>
#include <string_view>
#include <variant>

#include "base/rpc_error.hpp"
#include "host/tool_result.hpp"

namespace tarnevo::session {

// The result of "initialize".
struct ServerInformation {
  std::string protocol_version;
};

// A result that never changes, as compact JSON.
struct FixedResult {
  std::string_view json;
};

using Answer = std::variant<ServerInformation, host::ToolResult, FixedResult, RpcError>;

}  // namespace tarnevo::session
