#include "stdio/client_message.hpp"

#include <cstdint>
#include <limits>

#include "base/json_text.hpp"

namespace tarnevo::stdio {
namespace {

using nlohmann::json;
using protocol::ClientMessage;
using protocol::ClientResponse;
using protocol::Notification;

// A request id is an integer in the signed 64-bit range or a string.
bool is_request_id(const json& id) {
  if (id.is_number_unsigned()) {
    return id.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max();
  }
  return id.is_number_integer() || id.is_string();
}

std::optional<ClientMessage> decode(json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto jsonrpc = object.find("jsonrpc");
  if (jsonrpc == object.end() || *jsonrpc != "2.0") return std::nullopt;
  const auto id = object.find("id");
  const bool has_valid_id = id != object.end() && is_request_id(*id);

  if (const auto method = object.find("method"); method != object.end()) {
    if (!method->is_string() || (id != object.end() && !has_valid_id)) return std::nullopt;
    std::optional<json> params;
    if (const auto found = object.find("params"); found != object.end()) params = std::move(*found);
    std::string name = std::move(method->get_ref<std::string&>());
    if (id == object.end()) return Notification{std::move(name), std::move(params)};
    protocol::Request request{std::move(*id), std::move(name), std::move(params)};
    request.served = protocol::served_method(request.method, request.params);
    return request;
  }
  if (!has_valid_id) return std::nullopt;
  if (object.contains("result")) return ClientResponse{std::move(object), false};
  if (object.contains("error")) return ClientResponse{std::move(object), true};
  return std::nullopt;
}

// Whether a line that does not decode is passed over rather than ending the
// input: it names a method, and that method is neither a standard request
// nor a standard notification while the line has no "id" (null counts as
// one), or it is a notification's method that is no standard one.
bool is_passed_over(const json& object) {
  if (!object.is_object()) return false;
  const auto method = object.find("method");
  if (method == object.end() || !method->is_string()) return false;
  const auto& name = method->get_ref<const std::string&>();
  const bool standard_notification = protocol::is_standard_notification(name);
  if (name.starts_with("notifications/") && !standard_notification) return true;
  return !object.contains("id") && !standard_notification && !protocol::is_standard_request(name);
}

}  // namespace

ParsedLine parse_client_line(std::span<char> line) {
  auto value = parse_json_text_in_place(line);
  if (!value) return {ParsedLine::kEnding, std::nullopt};
  // Decoding moves members out of the value only once it has succeeded.
  if (auto message = decode(*value)) return {ParsedLine::kMessage, std::move(message)};
  return {is_passed_over(*value) ? ParsedLine::kSkipped : ParsedLine::kEnding, std::nullopt};
}

std::string describe(const ClientMessage& message) {
  // The members in the bytewise order that the library's dump of one object
  // holding them gives, written without copying the params: they may be
  // nested as deep as memory allows.
  struct {
    std::string operator()(const protocol::Request& request) const {
      std::string shown = R"(request {"id":)";
      append_compact_json(shown, request.id);
      shown += R"(,"method":)";
      append_compact_json(shown, json(request.method));
      return with_params(std::move(shown), request.params);
    }
    std::string operator()(const Notification& notification) const {
      std::string shown = R"(notification {"method":)";
      append_compact_json(shown, json(notification.method));
      return with_params(std::move(shown), notification.params);
    }
    std::string operator()(const ClientResponse& response) const {
      return (response.is_error ? "error " : "response ") + compact_json(response.message);
    }
    static std::string with_params(std::string shown, const std::optional<json>& params) {
      if (params) {
        shown += R"(,"params":)";
        append_compact_json(shown, *params);
      }
      return shown + '}';
    }
  } render;
  return std::visit(render, message);
}

}  // namespace tarnevo::stdio
