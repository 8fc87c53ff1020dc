#pragma once
// One line of the client's standard input as a message of JSON-RPC 2.0, one
// JSON object per line.
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "protocol/methods.hpp"

namespace tarnevo::stdio {

using nlohmann::json;

struct Notification {
  std::string method;
  std::optional<json> params;
};

// A response or an error sent by the client. The server sends no requests,
// so these answer nothing and are ignored.
struct ClientResponse {
  json message;
  bool is_error = false;
};

using ClientMessage = std::variant<protocol::Request, Notification, ClientResponse>;

// What one line of input is: a message; a line that does not decode but is
// skipped, since it names a method that is no standard one of MCP and so may
// be some other protocol's traffic; or a line that ends the input.
struct ParsedLine {
  enum Kind { kMessage, kSkipped, kEnding } kind;
  std::optional<ClientMessage> message;  // set for kMessage
};

// May overwrite the line (see parse_json_text_in_place).
ParsedLine parse_client_line(std::span<char> line);

// The message's kind and content, readable, for failure texts.
std::string describe(const ClientMessage& message);

}  // namespace tarnevo::stdio
