// Standard input as the client might send it, byte for byte. Lines must come
// out the same however the input is cut into reads, every line must parse to
// exactly one kind without throwing, and the reader must give the messages
// before the first line that ends the input, and nothing after it. Lines may
// nest as deep as they like: nothing here walks a value with recursion
// except the library's own writing, which checks the description of lines
// short enough for it.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/block_on.hpp"
#include "base/json_text.hpp"
#include "base/utf8.hpp"
#include "stdio/stdin_reader.hpp"

namespace {

using namespace tarnevo::stdio;

void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "stdin_reader: %s\n", what);
    std::abort();
  }
}

// The lines of `input` as the line rule defines them: the bytes before
// each line feed with one carriage return at their end dropped, then the
// rest after the last line feed unless it is empty or a lone carriage return.
std::vector<std::string> expected_lines(std::string_view input) {
  std::vector<std::string> lines;
  auto drop_cr = [](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
  };
  std::size_t start = 0;
  for (std::size_t feed; (feed = input.find('\n', start)) != std::string_view::npos; start = feed + 1) {
    lines.push_back(drop_cr(input.substr(start, feed - start)));
  }
  std::string_view rest = input.substr(start);
  if (!rest.empty() && rest != "\r") lines.push_back(drop_cr(rest));
  return lines;
}

// The lines a LineBuffer gives when `input` arrives in reads of the sizes
// that `piece` chooses, the buffer drained after every read as the reader
// drains it.
template <typename Piece>
std::vector<std::string> buffered_lines(std::string_view input, Piece piece) {
  LineBuffer buffer;
  std::vector<std::string> lines;
  for (std::size_t done = 0; done < input.size();) {
    auto room = buffer.room(piece(done));
    check(!room.empty(), "room() gave no room");
    const std::size_t count = std::min(room.size(), input.size() - done);
    std::memcpy(room.data(), input.data() + done, count);
    buffer.commit(count);
    done += count;
    while (auto line = buffer.next_line()) lines.emplace_back(line->data(), line->size());
  }
  if (auto last = buffer.final_line()) lines.emplace_back(last->data(), last->size());
  check(!buffer.next_line() && !buffer.final_line(), "a drained buffer gave another line");
  return lines;
}

// The text of a parsed value, or "" for none; written without recursion, so
// that it compares values of any depth.
std::string text_of(const std::optional<nlohmann::json>& value) {
  return value ? tarnevo::compact_json(*value) : std::string();
}

// The description that the library's own dump gives, copying the members
// into one object as it needs to; both recurse once per level.
std::string library_description(const tarnevo::protocol::ClientMessage& message) {
  using nlohmann::json;
  if (const auto* request = std::get_if<tarnevo::protocol::Request>(&message)) {
    json shown = {{"id", request->id}, {"method", request->method}};
    if (request->params) shown["params"] = *request->params;
    return "request " + shown.dump();
  }
  if (const auto* notification = std::get_if<tarnevo::protocol::Notification>(&message)) {
    json shown = {{"method", notification->method}};
    if (notification->params) shown["params"] = *notification->params;
    return "notification " + shown.dump();
  }
  const auto& response = std::get<tarnevo::protocol::ClientResponse>(message);
  return (response.is_error ? "error " : "response ") + response.message.dump();
}

bool is_request_id(const nlohmann::json& id) {
  if (id.is_number_unsigned()) return id.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max();
  return id.is_number_integer() || id.is_string();
}

// Parses one line and checks what the kinds promise; gives the message's
// description, or nothing for a skipped line, or "" for an ending one.
std::optional<std::string> parse_checked(std::string_view line) {
  // Decoding every string literal itself reads the line as the library does.
  std::string decoded_apart(line);
  const auto apart = tarnevo::parse_json_text_in_place(decoded_apart, 0);
  check(text_of(apart) == text_of(tarnevo::parse_json_text(line)),
        "long-literal decoding disagrees with the library");
  std::string copy(line);  // parsing may overwrite the line
  ParsedLine parsed = parse_client_line(copy);
  check(parsed.message.has_value() == (parsed.kind == ParsedLine::kMessage), "kind and message disagree");
  // Whatever is not ending was valid JSON, so valid UTF-8: its texts can be
  // written back to the client without failing.
  if (parsed.kind != ParsedLine::kEnding) check(tarnevo::is_valid_utf8(line), "invalid UTF-8 accepted");
  if (parsed.kind == ParsedLine::kSkipped) return std::nullopt;
  if (parsed.kind == ParsedLine::kEnding) return std::string();
  if (const auto* request = std::get_if<tarnevo::protocol::Request>(&*parsed.message)) {
    check(is_request_id(request->id), "a request id that is neither i64 nor string");
  }
  std::string shown = describe(*parsed.message);  // writes every value, which throws on bad text
  if (line.size() <= 4096) check(shown == library_description(*parsed.message), "another description");
  return shown;
}

// Everything a StdinReader gives for `input` written at once to a pipe.
std::vector<std::string> read_messages(std::string_view input) {
  int fds[2];
  check(pipe2(fds, O_CLOEXEC) == 0, "no pipe");
  auto write_all = [&] {
    for (std::size_t done = 0; done < input.size();) {
      const ssize_t n = write(fds[1], input.data() + done, input.size() - done);
      if (n <= 0) break;  // the reader has stopped and closed its end
      done += static_cast<std::size_t>(n);
    }
    close(fds[1]);
  };
  // What the pipe holds at once is written before reading, more by a thread.
  std::thread writer;
  if (input.size() <= 65536)
    write_all();
  else
    writer = std::thread(write_all);
  auto reader = std::make_shared<StdinReader>(fds[0]);
  auto read_all = [](std::shared_ptr<StdinReader> reader) -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> seen;
    while (auto message = co_await reader->receive()) seen.push_back(describe(*message));
    check(!co_await reader->receive(), "a message after the end");
    co_return seen;
  };
  auto messages = tarnevo::runtime::block_on(read_all(reader));
  close(fds[0]);
  if (writer.joinable()) writer.join();
  return messages;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  signal(SIGPIPE, SIG_IGN);  // the writer may outlive a reader that stopped early
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto lines = expected_lines(input);
  check(buffered_lines(input, [&](std::size_t) { return input.size(); }) == lines, "lines of one read");
  // Small reads whose sizes follow the input's own bytes.
  const auto small_read = [&](std::size_t at) -> std::size_t {
    return 1 + static_cast<unsigned char>(input[at]) % 13u;
  };
  check(buffered_lines(input, small_read) == lines, "lines of many reads");

  std::vector<std::string> messages;
  for (const auto& line : lines) {
    auto shown = parse_checked(line);
    if (!shown) continue;
    if (shown->empty()) break;
    messages.push_back(std::move(*shown));
  }
  check(read_messages(input) == messages, "the reader's messages");
  return 0;
}
