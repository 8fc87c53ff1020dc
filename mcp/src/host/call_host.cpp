// One tool call's trip to the studio: endpoint file, one POST, and the reply
// or the failure as the tool's result.
#include "host/call_host.hpp"

#include <utility>

#include "host/endpoint.hpp"
#include "host/http_client.hpp"
#include "main/json_text.hpp"

namespace tarnevo::host {
namespace {

constexpr std::string_view kUnreachableBefore = "无法连接 TarnevoAI漫剧创作 主应用（";
constexpr std::string_view kUnreachableAfter = "）。请确认 TarnevoAI漫剧创作 桌面端正在运行。";
constexpr std::string_view kUnparsable = "TarnevoAI漫剧创作 主应用返回的响应无法解析: ";
constexpr std::string_view kBodyError = "error decoding response body";
constexpr std::string_view kDefaultKind = "error";
constexpr std::string_view kDefaultError = "未知错误";

// Compact (indent -1) or pretty JSON text. Strings that are not UTF-8 cannot
// come from parsed JSON; should one slip in, it is replaced, not fatal. The
// pretty form is nlohmann's: two blanks per level, keys in bytewise order,
// only quotes, backslashes and control characters escaped (with lowercase
// hex), integers as they were read and other numbers in their shortest form.
std::string written(const nlohmann::json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

const std::string* string_member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// The studio's answer, or the client's failure, as the tool's result.
ToolResult reply_result(const HttpResponse& response) {
  const ToolResult unparsable{std::string(kUnparsable) + std::string(kBodyError), true};
  if (!response.failure.empty()) {
    if (response.response_started) return unparsable;
    return {std::string(kUnreachableBefore) + response.failure + std::string(kUnreachableAfter), true};
  }
  const auto reply = parse_json_text(response.body);
  if (!reply) return unparsable;
  // Only the JSON value true in "ok" is a success; every other reply is a
  // failure, with the defaults standing in for what it lacks.
  const std::string* kind = nullptr;
  const std::string* error = nullptr;
  if (reply->is_object()) {
    if (const auto ok = reply->find("ok"); ok != reply->end() && ok->is_boolean() && ok->get<bool>()) {
      const auto data = reply->find("data");
      return {data != reply->end() ? written(*data, 2) : "null", false};
    }
    kind = string_member(*reply, "kind");
    error = string_member(*reply, "error");
  }
  return {"[" + (kind ? *kind : std::string(kDefaultKind)) + "] " +
              (error ? *error : std::string(kDefaultError)),
          true};
}

}  // namespace

std::string tool_result_json(const ToolResult& result) {
  nlohmann::json text = result.text;
  return R"({"content":[{"type":"text","text":)" + written(text, -1) + R"(}],"isError":)" +
         (result.is_error ? "true" : "false") + "}";
}

asio::awaitable<ToolResult> call_host(const ComicServer& server, std::string_view method,
                                      nlohmann::json params) {
  auto endpoint = co_await read_endpoint();
  if (auto* failure = std::get_if<std::string>(&endpoint)) co_return ToolResult{std::move(*failure), true};
  auto& [url, token] = std::get<Endpoint>(endpoint);
  // Keys in bytewise order: "args", "source", "tool".
  nlohmann::json request = nlohmann::json::object();
  request["args"] = std::move(params);
  request["source"] = server.source_label;
  request["tool"] = method;
  const HttpResponse response =
      co_await server.http_client->post(std::move(url), std::move(token), written(request, -1));
  co_return reply_result(response);
}

}  // namespace tarnevo::host
