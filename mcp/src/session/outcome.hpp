#pragma once
// What answering one request gives: a result, already written as compact JSON
// (protocol records keep their declared field order, so they are written by
// hand rather than through a key-sorted object), or a JSON-RPC error.
#include <cstdint>
#include <string>
#include <variant>

#include "main/text_chunks.hpp"

namespace tarnevo::session {

struct RpcError {
  std::int64_t code;
  std::string message;
};

struct RawResult {
  TextChunks json;  // one compact JSON object, in pieces when it is large
};

using Outcome = std::variant<RawResult, RpcError>;

inline constexpr std::int64_t kMethodNotFound = -32601;
inline constexpr std::int64_t kInvalidParams = -32602;
inline constexpr std::int64_t kInternalError = -32603;

}  // namespace tarnevo::session
