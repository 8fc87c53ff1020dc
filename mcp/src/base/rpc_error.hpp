#pragma once
// A JSON-RPC error as the server answers one: its code and message, never
// any "data".
#include <cstdint>
#include <string>

namespace tarnevo {

struct RpcError {
  std::int64_t code;
  std::string message;
};

inline constexpr std::int64_t kMethodNotFound = -32601;
inline constexpr std::int64_t kInvalidParams = -32602;
inline constexpr std::int64_t kInternalError = -32603;

}  // namespace tarnevo
