/*
 * Takes a client from its first message to a running session. The handshake handles one message at
 * a time on the caller's executor: pings are answered until something else arrives, and that must
 * be initialize. Its answer is written before the loop is spawned on the session's strand, so no
 * reply of the loop can come ahead of it. When the loop ends, its completion handler puts the
 * outcome into a channel, from which the returned handle reads it.
 */
#include "stdio/session.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <string_view>

#include "stdio/session_loop.hpp"

namespace tarnevo::stdio {
namespace {

constexpr std::string_view kLatestProtocolVersion = "2025-11-25";

// The protocol version of the handshake's answer: the client's own when it
// sorts bytewise before the latest one this server speaks.
std::optional<std::string> older_version_asked(const session::Request& initialize) {
  if (!initialize.params || !initialize.params->is_object()) return std::nullopt;
  const auto asked = initialize.params->find("protocolVersion");
  if (asked == initialize.params->end() || !asked->is_string()) return std::nullopt;
  const auto& version = asked->get_ref<const std::string&>();
  // Any string is compared, not only a date: "1.0" sorts before the latest version and is given
  // back, while "draft" sorts after it and gives nothing, as an equal version does. Without a
  // value the handler's own answer stands.
  if (version.compare(kLatestProtocolVersion) >= 0) return std::nullopt;
  return version;
}

Failure send_failure(const SendFailure& failure, std::string_view step) {
  return Failure("Send message error " + failure + ", when " + std::string(step));
}

bool is_request(const ClientMessage& message, std::string_view method) {
  const auto* request = std::get_if<session::Request>(&message);
  return request != nullptr && request->known && request->method == method;
}

}  // namespace

asio::awaitable<std::optional<Failure>> RunningSession::wait() {
  // To be awaited once: the completion handler sends a single outcome, and this receive takes it
  // out of the channel.
  auto [error, failure] = co_await done_->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  if (error) co_return Failure("the session task ended without completing");
  co_return std::move(failure);
}

asio::awaitable<std::variant<RunningSession, Failure>> serve_session(ServerRef server,
                                                                     asio::any_io_executor workers) {
  auto session = std::make_shared<Session>(std::move(server), workers);

  // Before initialize only pings are answered; lines that the skip rule
  // passes over are no messages and do not count.
  std::optional<ClientMessage> message;
  for (;;) {
    message = co_await session->reader->receive();
    if (!message) co_return Failure("connection closed: initialize request");
    if (!is_request(*message, "ping")) break;
    const auto& ping = std::get<session::Request>(*message);
    TextChunks pong = reply_line(ping.id, session::RawResult{TextChunks(std::string("{}"))});
    if (auto failure = co_await session->writer->send(std::move(pong))) {
      co_return send_failure(*failure, "sending pre-init ping response");
    }
  }
  if (!is_request(*message, "initialize")) {
    co_return Failure("expect initialized request, but received: " + describe(*message));
  }

  auto& initialize = std::get<session::Request>(*message);
  // Both the version and the id are copied out here, because handle_request below is given the
  // request by move.
  const auto version = older_version_asked(initialize);
  const nlohmann::json id = initialize.id;
  session::RequestContext context{id, nullptr, std::make_shared<std::atomic<bool>>(false)};
  auto outcome = co_await session::handle_request(session->server, std::move(initialize),
                                                  std::move(context));
  // Only a result is rewritten; an error outcome goes to the client as the handler gave it.
  if (auto* result = std::get_if<session::RawResult>(&outcome); result && version) {
    result->json = TextChunks(session::server_info_with_version(*version));
  }
  if (auto failure = co_await session->writer->send(reply_line(id, std::move(outcome)))) {
    co_return send_failure(*failure, "sending initialize response");
  }

  // Serving starts now; "notifications/initialized" is not waited for.
  auto done = std::make_shared<RunningSession::Done>(workers, 1);
  // The captured pointer keeps the session alive after this coroutine has returned.
  asio::co_spawn(session->strand(), [session] { return session->loop(); },
                 [done](std::exception_ptr error) {
                   std::optional<Failure> failure;
                   if (error) {
                     try {
                       std::rethrow_exception(error);
                     } catch (const std::exception& e) {
                       failure.emplace(std::string("the session task failed: ") + e.what());
                     } catch (...) {
                       failure.emplace("the session task failed");
                     }
                   }
                   done->try_send(asio::error_code{}, std::move(failure));
                 });
  co_return RunningSession(std::move(done));
}

}  // namespace tarnevo::stdio
