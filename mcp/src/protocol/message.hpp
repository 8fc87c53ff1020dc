#pragma once
// The client's messages of JSON-RPC 2.0, as they are decoded from its lines.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "protocol/methods.hpp"

namespace tarnevo::protocol {

using nlohmann::json;

// One request as the session decoded it.
struct Request {
  json id;  // integer or string, exactly as received
  std::string method;
  std::optional<json> params;  // absent when the message had no "params"
  // The method's row when this server answers it and the params have its
  // form; otherwise null, and the request is answered as an unknown method.
  const Method* served = nullptr;
};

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

using ClientMessage = std::variant<Request, Notification, ClientResponse>;

}  // namespace tarnevo::protocol
