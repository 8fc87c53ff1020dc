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
#include <utility>
#include <variant>
#include <vector>

#include "main/byte_block.hpp"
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

// May overwrite the line (see parse_json_text_in_place).
ParsedLine parse_client_line(std::span<char> line);

// The message's kind and content, readable, for failure texts.
std::string describe(const ClientMessage& message);

// Bytes read and not yet taken as lines. The search for the next line feed
// resumes where it stopped, so a long line arriving in many reads is scanned
// once. The buffer grows for a long line and goes back to its starting size
// once it holds no more than that again.
class LineBuffer {
 public:
  static constexpr std::size_t kStartSize = 8 * 1024;

  // Free room to read into, at most `max` bytes and at least one; grows the
  // buffer when it is full.
  std::span<char> room(std::size_t max);
  void commit(std::size_t count);  // `count` bytes were read into room()

  // The next complete line, without its line feed and one carriage return
  // before it. Its bytes are the caller's to overwrite until the next call
  // of any of these.
  std::optional<std::span<char>> next_line();

  // At the end of input: the bytes after the last line feed as one line, if
  // there are any and they are not a lone carriage return.
  std::optional<std::span<char>> final_line();

  // Goes back to the starting size when what the buffer holds fits in it;
  // the reader calls it as soon as it has read a line, so that a long one
  // gives its memory back before the request it holds runs.
  void shrink_when_small();
  std::size_t capacity() const { return bytes_.capacity(); }

 private:
  ByteBlock bytes_{kStartSize};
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

  // Whether a line of kLongLine bytes or more was read since the last call;
  // resets the mark.
  static constexpr std::size_t kLongLine = std::size_t{1} << 20;
  bool take_long_line_seen() { return std::exchange(long_line_seen_, false); }

 private:
  int fd_;
  LineBuffer buffer_;
  bool at_eof_ = false;  // a read gave nothing; the buffer holds what is left
  bool ended_ = false;
  bool long_line_seen_ = false;
};

}  // namespace tarnevo::stdio
