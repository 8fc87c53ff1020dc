#pragma once
// One line of the client's standard input as a message of JSON-RPC 2.0, one
// JSON object per line.
#include <optional>
#include <span>
#include <string>

#include "protocol/message.hpp"

namespace tarnevo::stdio {

// What one line of input is: a message; a line that does not decode but is
// skipped, since it names a method that is no standard one of MCP and so may
// be some other protocol's traffic; or a line that ends the input.
struct ParsedLine {
  enum Kind { kMessage, kSkipped, kEnding } kind;
  std::optional<protocol::ClientMessage> message;  // set for kMessage
};

// May overwrite the line (see parse_json_text_in_place).
ParsedLine parse_client_line(std::span<char> line);

// The message's kind and content, readable, for failure texts.
std::string describe(const protocol::ClientMessage& message);

}  // namespace tarnevo::stdio
