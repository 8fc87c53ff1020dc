#pragma once
// The MCP methods this server knows, in the one table that every decision
// about a message reads: whether a line that does not decode is passed over
// or ends the input, whether a request's params have its method's form, and
// how the request is answered.
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace tarnevo::protocol {

using nlohmann::json;

// The protocol version this server speaks.
inline constexpr std::string_view kProtocolVersion = "2025-11-25";

// How a request of a method is answered.
enum class Answering {
  initialize,  // the server information
  tools_list,
  tools_call,
  fixed,    // the method's fixed result
  refused,  // -32601 with the method's name, like a method nobody knows
};

// A row of the table; what it holds is read through the functions below.
struct Method;

// The row of `method` when the server answers it and `params` has the form
// that MCP 2025-11-25 gives it; null otherwise.
const Method* served_method(std::string_view method, const std::optional<json>& params);

// How a request of this row is answered, and its fixed result (compact
// JSON) when it has one.
Answering answering(const Method& method);
std::string_view fixed_result(const Method& method);

// Whether `method` is one of the standard request, or notification, methods
// of MCP. A line that does not decode as a message is passed over only when
// it names a method that is none of these (see stdio's client_message).
bool is_standard_request(std::string_view method);
bool is_standard_notification(std::string_view method);

}  // namespace tarnevo::protocol
