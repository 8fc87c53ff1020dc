/*
 * Turns the bytes of a descriptor into client messages, one for each successful call of
 * StdinReader::receive(). Its loop first asks the LineBuffer for a line already held and reads
 * another chunk, through run_blocking(), when there is none. parse_client_line() then sorts the
 * line into a message to return, a line to step over or the end of the input. The buffer and the
 * end flags carry over from one call to the next, so calls of receive() must not overlap.
 */
#include "stdio/framing_in.hpp"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "main/json_text.hpp"
#include "main/runtime.hpp"

namespace tarnevo::stdio {
namespace {

// Consulted for lines that failed to decode: without an "id", a name listed here ends the input
// where an unlisted one is skipped. The count must match the list, since leftover entries would be
// empty and match an empty method name.
constexpr std::array<std::string_view, 15> kStandardRequests = {
    "initialize", "ping", "prompts/get", "prompts/list", "resources/list", "resources/read",
    "resources/subscribe", "resources/unsubscribe", "resources/templates/list", "tools/call",
    "tools/list", "completion/complete", "logging/setLevel", "roots/list", "sampling/createMessage"};

constexpr std::array<std::string_view, 9> kStandardNotifications = {
    "notifications/cancelled", "notifications/initialized", "notifications/message",
    "notifications/progress", "notifications/prompts/list_changed",
    "notifications/resources/list_changed", "notifications/resources/updated",
    "notifications/roots/list_changed", "notifications/tools/list_changed"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A request id is an integer in the signed 64-bit range or a string.
bool is_request_id(const json& id) {
  // is_number_integer() is true for unsigned values as well, so the range test has to come first:
  // 9223372036854775807 passes, 9223372036854775808 does not.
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
    // An "id" that is present but invalid, such as null or 1.5, fails the line here, so that it
    // cannot pass for a notification below.
    if (!method->is_string() || (id != object.end() && !has_valid_id)) return std::nullopt;
    std::optional<json> params;
    if (const auto found = object.find("params"); found != object.end()) params = std::move(*found);
    std::string name = std::move(method->get_ref<std::string&>());
    if (id == object.end()) return Notification{std::move(name), std::move(params)};
    session::Request request{std::move(*id), std::move(name), std::move(params)};
    // Reads the request's own fields, because name and params have been moved from by now.
    request.known = session::is_known_request(request.method, request.params);
    return request;
  }
  if (!has_valid_id) return std::nullopt;
  // When both members are present "result" wins, and the response is not marked as an error.
  if (object.contains("result")) return ClientResponse{std::move(object), false};
  if (object.contains("error")) return ClientResponse{std::move(object), true};
  return std::nullopt;
}

// Whether a line that does not decode is passed over rather than ending the
// input: it names a method, and that method is no standard one while the
// line has no "id" (null counts as one), or it is an unknown notification.
bool is_skipped(const json& object) {
  if (!object.is_object()) return false;
  const auto method = object.find("method");
  if (method == object.end() || !method->is_string()) return false;
  const auto& name = method->get_ref<const std::string&>();
  const bool standard_notification = is_one_of(kStandardNotifications, name);
  // Holds whatever the "id" is: "notifications/x" with a null id is skipped, while plain "x" with
  // a null id fails the next test and ends the input.
  if (name.starts_with("notifications/") && !standard_notification) return true;
  return !object.contains("id") && !standard_notification && !is_one_of(kStandardRequests, name);
}

}  // namespace

ParsedLine parse_client_line(std::span<char> line) {
  auto value = parse_json_text_in_place(line);
  if (!value) return {ParsedLine::kEnding, std::nullopt};
  // Decoding moves members out of the value only once it has succeeded.
  if (auto message = decode(*value)) return {ParsedLine::kMessage, std::move(message)};
  return {is_skipped(*value) ? ParsedLine::kSkipped : ParsedLine::kEnding, std::nullopt};
}

// Each alternative of ClientMessage needs an overload here, or std::visit does not compile. A ping
// with id 7 and no params reads: request {"id":7,"method":"ping"}.
std::string describe(const ClientMessage& message) {
  struct {
    std::string operator()(const session::Request& request) const {
      json shown = {{"id", request.id}, {"method", request.method}};
      if (request.params) shown["params"] = *request.params;
      return "request " + shown.dump();
    }
    std::string operator()(const Notification& notification) const {
      json shown = {{"method", notification.method}};
      if (notification.params) shown["params"] = *notification.params;
      return "notification " + shown.dump();
    }
    std::string operator()(const ClientResponse& response) const {
      return (response.is_error ? "error " : "response ") + response.message.dump();
    }
  } render;
  return std::visit(render, message);
}

// Moves the held bytes to the front of a fresh block, which invalidates spans given out earlier.
// With begin_ and scanned_ at 20000 and end_ at 20100 in a 32768-byte block, 100 bytes are copied
// and the three become 0, 0 and 100.
void LineBuffer::shrink_when_small() {
  const std::size_t held = end_ - begin_;
  if (bytes_.capacity() == kStartSize || held > kStartSize) return;
  ByteBlock small(kStartSize);
  std::memcpy(small.data(), bytes_.data() + begin_, held);
  bytes_ = std::move(small);
  end_ = held;
  scanned_ -= begin_;
  begin_ = 0;
}

std::span<char> LineBuffer::room(std::size_t max) {
  shrink_when_small();
  if (begin_ > 0) {
    std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    scanned_ -= begin_;
    begin_ = 0;
  }
  // Still full after the move to the front means that one unfinished line fills the block, so it
  // doubles, say from 8192 to 16384. Without this the span would be empty, and a read of zero
  // bytes would look like the end of input.
  if (end_ == bytes_.capacity()) bytes_.resize(bytes_.capacity() * 2);
  return {bytes_.data() + end_, std::min(max, bytes_.capacity() - end_)};
}

void LineBuffer::commit(std::size_t count) { end_ += count; }

std::optional<std::span<char>> LineBuffer::next_line() {
  shrink_when_small();
  char* base = bytes_.data();
  void* feed = std::memchr(base + scanned_, '\n', end_ - scanned_);
  if (feed == nullptr) {
    scanned_ = end_;
    return std::nullopt;
  }
  const auto stop = static_cast<std::size_t>(static_cast<char*>(feed) - base);
  std::span<char> line(base + begin_, stop - begin_);
  // Steps past the line feed before the carriage return is trimmed, so the trimming changes the
  // returned span and not the position.
  begin_ = scanned_ = stop + 1;
  if (!line.empty() && line.back() == '\r') line = line.first(line.size() - 1);
  return line;
}

std::optional<std::span<char>> LineBuffer::final_line() {
  shrink_when_small();
  std::span<char> rest(bytes_.data() + begin_, end_ - begin_);
  begin_ = scanned_ = end_;
  if (!rest.empty() && rest.back() == '\r') rest = rest.first(rest.size() - 1);
  if (rest.empty()) return std::nullopt;
  return rest;
}

asio::awaitable<std::optional<ClientMessage>> StdinReader::receive() {
  while (!ended_) {
    std::optional<std::span<char>> line = buffer_.next_line();
    // Complete lines still in the buffer are served before the unterminated rest. Setting ended_
    // here lets that rest be returned as a message and makes the next call give nothing.
    if (!line && at_eof_) {
      line = buffer_.final_line();
      ended_ = true;
    }
    if (line) {
      long_line_seen_ = long_line_seen_ || line->size() >= kLongLine;
      auto parsed = parse_client_line(*line);
      // From here on `line` may point into a released block; only `parsed` is used.
      buffer_.shrink_when_small();
      if (parsed.kind == ParsedLine::kMessage) co_return std::move(parsed.message);
      if (parsed.kind == ParsedLine::kEnding) ended_ = true;
      continue;
    }
    if (ended_) break;

    // Named: g++ 12 destroys a lambda or aggregate temporary inside co_await twice.
    auto read_chunk = [self = shared_from_this(), room = buffer_.room(kMaxRead)] {
      // Runs while the coroutine is suspended. The captured self keeps the reader, and with it the
      // buffer behind `room`, alive until the read is over.
      for (;;) {
        const ssize_t n = ::read(self->fd_, room.data(), room.size());
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        // A descriptor that another process left non-blocking is waited on.
        pollfd ready{self->fd_, POLLIN, 0};
        if (errno != EAGAIN || ::poll(&ready, 1, -1) < 0) return n;
      }
    };
    const ssize_t got = co_await runtime::run_blocking(std::move(read_chunk));
    // A failed read ends the input just as its end does.
    if (got <= 0) {
      // Sets at_eof_ and not ended_, so the next pass can still take what the buffer holds.
      at_eof_ = true;
    } else {
      buffer_.commit(static_cast<std::size_t>(got));
    }
  }
  co_return std::nullopt;
}

}  // namespace tarnevo::stdio
