#pragma once
// Framing in: the client's standard input as a sequence of messages, one
// JSON object per line.
#include <unistd.h>

#include <asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "session/handler.hpp"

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

using ClientMessage = std::variant<session::Request, Notification, ClientResponse>;

// What one line of input is: a message, a line to skip (it names a method
// that nobody here knows, so it may be some other protocol's traffic), or a
// line that ends the input.
struct ParsedLine {
  enum Kind { kMessage, kSkipped, kEnding } kind;
  std::optional<ClientMessage> message;  // set for kMessage
};

ParsedLine parse_client_line(std::string_view line);

// The message's kind and content, readable, for failure texts.
std::string describe(const ClientMessage& message);

// Bytes read and not yet taken as lines. The search for the next line feed
// resumes where it stopped, so a long line arriving in many reads is scanned
// once.
class LineBuffer {
 public:
  // Free room to read into, at most `max` bytes and at least one; grows the
  // buffer when it is full.
  std::span<char> room(std::size_t max);
  void commit(std::size_t count);  // `count` bytes were read into room()

  // The next complete line, without its line feed and one carriage return
  // before it. Valid until the next call of room().
  std::optional<std::string_view> next_line();

  // At the end of input: the bytes after the last line feed as one line, if
  // there are any and they are not a lone carriage return.
  std::optional<std::string_view> final_line();

 private:
  std::vector<char> bytes_ = std::vector<char>(8 * 1024);
  std::size_t begin_ = 0;    // first byte not yet taken
  std::size_t scanned_ = 0;  // bytes before this hold no line feed
  std::size_t end_ = 0;      // end of the bytes read
};

// stdio_transport_receive: reads standard input in chunks on the blocking
// pool, one read at a time, and gives the next message.
class StdinReader : public std::enable_shared_from_this<StdinReader> {
 public:
  static constexpr std::size_t kMaxRead = 2 * 1024 * 1024;

  explicit StdinReader(int fd = STDIN_FILENO) : fd_(fd) {}

  // The next message; nothing once the input has ended or a line ended it,
  // and from then on, without reading another byte.
  asio::awaitable<std::optional<ClientMessage>> receive();

 private:
  int fd_;
  LineBuffer buffer_;
  bool at_eof_ = false;  // a read gave nothing; the buffer holds what is left
  bool ended_ = false;
};

}  // namespace tarnevo::stdio
