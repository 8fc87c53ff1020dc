#include "stdio/handshake.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "session/handler.hpp"
#include "session/wire.hpp"

namespace tarnevo::stdio {
namespace {

Failure send_failure(const SendFailure& failure, std::string_view step) {
  return Failure("Send message error " + failure + ", when " + std::string(step));
}

// The request when `message` is one of `method` with the params its method
// takes; null otherwise.
session::Request* request_of(ClientMessage& message, std::string_view method) {
  auto* request = std::get_if<session::Request>(&message);
  return request != nullptr && request->served != nullptr && request->method == method ? request : nullptr;
}

// Answers one request of the handshake and writes the reply.
asio::awaitable<std::optional<SendFailure>> answer_request(SessionTask& session, session::Request request) {
  const nlohmann::json id = request.id;
  tools::RequestContext context{id, nullptr, std::make_shared<std::atomic<bool>>(false)};
  auto answer = co_await session::handle_request(session.server, std::move(request), std::move(context),
                                                 session::Phase::handshake);
  co_return co_await session.writer->send(session::reply_line(id, std::move(answer)));
}

}  // namespace

asio::awaitable<std::variant<RunningSession, Failure>> serve_session(ServerRef server, runtime::Workers& workers) {
  auto session = std::make_shared<SessionTask>(std::move(server), workers);

  // Before initialize only pings are answered; lines that are skipped are no
  // messages and do not count.
  std::optional<ClientMessage> message;
  for (;;) {
    message = co_await session->reader->receive();
    if (!message) co_return Failure("connection closed: initialize request");
    session::Request* ping = request_of(*message, "ping");
    if (ping == nullptr) break;
    if (auto failure = co_await answer_request(*session, std::move(*ping))) {
      co_return send_failure(*failure, "sending pre-init ping response");
    }
  }
  session::Request* initialize = request_of(*message, "initialize");
  if (initialize == nullptr) {
    co_return Failure("expect initialized request, but received: " + describe(*message));
  }
  if (auto failure = co_await answer_request(*session, std::move(*initialize))) {
    co_return send_failure(*failure, "sending initialize response");
  }
  // Serving starts now; "notifications/initialized" is not waited for.
  co_return session->start();
}

}  // namespace tarnevo::stdio
