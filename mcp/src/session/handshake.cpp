#include "session/handshake.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "session/error_texts.hpp"
#include "session/handler.hpp"
#include "session/wire.hpp"

namespace tarnevo::session {
namespace {

Failure send_failure(const stdio::SendFailure& failure, std::string_view step) {
  return Failure(std::string(kSendMessageError) + failure + std::string(kWhen) + std::string(step));
}

// The request when `message` is one of `method` with the params its method
// takes; null otherwise.
protocol::Request* request_of(protocol::ClientMessage& message, std::string_view method) {
  auto* request = std::get_if<protocol::Request>(&message);
  return request != nullptr && request->served != nullptr && request->method == method ? request : nullptr;
}

// The request when `message` is one whose method is none of MCP's standard
// requests; null otherwise.
protocol::Request* nonstandard_request(protocol::ClientMessage& message) {
  auto* request = std::get_if<protocol::Request>(&message);
  return request != nullptr && !protocol::is_standard_request(request->method) ? request : nullptr;
}

// Answers one request of the handshake and writes the reply.
asio::awaitable<std::optional<stdio::SendFailure>> answer_request(SessionTask& session,
                                                                  protocol::Request request) {
  const nlohmann::json id = request.id;
  auto answer = co_await handle_request(session.server, std::move(request), Phase::handshake);
  co_return co_await session.writer->send(reply_line(id, std::move(answer)));
}

}  // namespace

asio::awaitable<std::variant<RunningSession, Failure>> serve_session(ServerRef server,
                                                                     runtime::Workers& workers) {
  auto session = std::make_shared<SessionTask>(std::move(server), workers);

  // Before initialize only pings are answered, and requests of methods that
  // MCP does not define are refused as they would be later: newer clients
  // open with such a probe and fall back to initialize on its error. Lines
  // that are skipped are no messages and do not count.
  std::optional<protocol::ClientMessage> message;
  for (;;) {
    message = co_await session->reader->receive();
    if (!message) co_return Failure(std::string(kConnectionClosed));
    if (protocol::Request* ping = request_of(*message, "ping")) {
      if (auto failure = co_await answer_request(*session, std::move(*ping))) {
        co_return send_failure(*failure, kSendingPingResponse);
      }
    } else if (protocol::Request* unknown = nonstandard_request(*message)) {
      if (auto failure = co_await answer_request(*session, std::move(*unknown))) {
        co_return send_failure(*failure, kSendingErrorResponse);
      }
    } else {
      break;
    }
  }
  protocol::Request* initialize = request_of(*message, "initialize");
  if (initialize == nullptr) {
    co_return Failure(std::string(kNotInitialize) + stdio::describe(*message));
  }
  if (auto failure = co_await answer_request(*session, std::move(*initialize))) {
    co_return send_failure(*failure, kSendingInitializeResponse);
  }
  // Serving starts now; "notifications/initialized" is not waited for.
  co_return session->start();
}

}  // namespace tarnevo::session
