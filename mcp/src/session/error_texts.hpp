#pragma once
// The texts of the session's own errors: the causes of a failed handshake in
// the fatal report, and the messages of the requests it refuses. Clients and
// their logs know these texts: they are kept word for word, for
// compatibility.
#include <string_view>

namespace tarnevo::session {

// A failed handshake.
inline constexpr std::string_view kConnectionClosed = "connection closed: initialize request";
inline constexpr std::string_view kNotInitialize =
    "expect initialized request, but received: ";  // then the message
// "Send message error <the send failure>, when <step>".
inline constexpr std::string_view kSendMessageError = "Send message error ";
inline constexpr std::string_view kWhen = ", when ";
inline constexpr std::string_view kSendingPingResponse = "sending pre-init ping response";
inline constexpr std::string_view kSendingErrorResponse = "sending pre-init error response";
inline constexpr std::string_view kSendingInitializeResponse = "sending initialize response";

// Refused requests and calls.
inline constexpr std::string_view kTaskNotSupported = "Tool does not support task-based invocation";
inline constexpr std::string_view kTasksNotImplemented = "Task processing not implemented";
inline constexpr std::string_view kToolNotFound = "tool not found";
inline constexpr std::string_view kInternalErrorText = "Internal error";

}  // namespace tarnevo::session
