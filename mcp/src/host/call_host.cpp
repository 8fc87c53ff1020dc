// One tool call's trip to the studio: endpoint file, one POST, and the reply
// or the failure as the tool's result.
#include "host/call_host.hpp"

#include <exception>
#include <utility>

#include "host/endpoint.hpp"
#include "host/failure_texts.hpp"
#include "host/http_client.hpp"
#include "host/reply.hpp"

namespace tarnevo::host {
namespace {

// Compact JSON text of the request body. Strings that are not UTF-8 cannot
// come from parsed JSON; should one slip in, it is replaced, not fatal.
std::string written(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The studio's answer, or the client's failure, as the tool's result.
ToolResult reply_result(HttpResponse response) {
  const auto unparsable = [] {
    return ToolResult::of_text(std::string(kUnparsable) + std::string(kBodyError), true);
  };
  if (!response.failure.empty()) {
    if (response.response_started) return unparsable();
    return ToolResult::of_text(
        std::string(kUnreachableBefore) + response.failure + std::string(kUnreachableAfter), true);
  }
  // A reply that memory cannot hold is one that cannot be read: that call
  // fails, the others go on.
  ReplyBudget::Claim claim = std::move(response.claim);
  try {
    if (auto result = read_reply(std::move(response.body))) {
      // The body is gone: from now on the reply holds its text.
      claim.hold(result->literal.size());
      result->claim = std::move(claim);
      return std::move(*result);
    }
  } catch (const std::exception&) {  // std::bad_alloc and std::length_error among them
  }
  return unparsable();
}

}  // namespace

asio::awaitable<ToolResult> call_host(const ComicServer& server, std::string_view method,
                                      nlohmann::json params) {
  auto endpoint = co_await read_endpoint();
  if (auto* failure = std::get_if<std::string>(&endpoint)) co_return ToolResult::of_text(*failure, true);
  auto& [url, token] = std::get<Endpoint>(endpoint);
  HttpResponse response;
  try {
    std::string body;
    {
      // Keys in bytewise order: "args", "source", "tool". The value goes as
      // soon as it is written, before the call waits for the studio.
      nlohmann::json request = nlohmann::json::object();
      request["args"] = std::move(params);
      request["source"] = server.source_label;
      request["tool"] = method;
      body = written(request);
    }
    response = co_await server.http_client->post(std::move(url), std::move(token), std::move(body));
  } catch (const std::exception&) {
    // Memory running out while the request is built fails this call as a
    // request that could not be sent.
    response = HttpResponse{};
    response.failure = kSendError;
  }
  co_return reply_result(std::move(response));
}

}  // namespace tarnevo::host
