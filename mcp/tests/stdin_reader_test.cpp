// Standard input: lines, the carriage-return rule, decoding into message
// kinds, which lines are skipped, and what the reader gives at the end of its
// input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/block_on.hpp"
#include "stdio/stdin_reader.hpp"

namespace tarnevo::stdio {
namespace {

// Feeds `chunks` to a LineBuffer as reads would and collects the complete
// lines, then the final line at the end of input, marked "final:".
std::vector<std::string> split_lines(const std::vector<std::string>& chunks) {
  // One buffer serves all chunks, so a line cut by a read boundary is joined again: "ab", "c\r",
  // "\nd" gives "abc" and then "final:d".
  LineBuffer buffer;
  std::vector<std::string> lines;
  for (const auto& chunk : chunks) {
    std::size_t done = 0;
    while (done < chunk.size()) {
      // The span may be shorter than asked for, hence the loop. It must hold at least one byte, or
      // the loop would not end, and no more than was asked, because commit() counts all of it as
      // filled.
      auto room = buffer.room(chunk.size() - done);
      chunk.copy(room.data(), room.size(), done);
      buffer.commit(room.size());
      done += room.size();
    }
    while (auto line = buffer.next_line()) lines.emplace_back(line->data(), line->size());
  }
  // Asked for last, when the complete lines are out. It gives nothing if no bytes remain or just
  // one "\r".
  if (auto last = buffer.final_line()) lines.push_back("final:" + std::string(last->data(), last->size()));
  return lines;
}

using Lines = std::vector<std::string>;

TEST(LineBuffer, SplitsLinesAndDropsOneCarriageReturn) {
  EXPECT_EQ(split_lines({"a\nb\r\nc"}), (Lines{"a", "b", "final:c"}));
  // One carriage return belongs to the line end; the other is content and stays.
  EXPECT_EQ(split_lines({"a\r\r\n"}), (Lines{"a\r"}));
  // Empty lines must be reported and not swallowed, since an empty line ends the session's input.
  EXPECT_EQ(split_lines({"\n\r\n"}), (Lines{"", ""}));
  EXPECT_EQ(split_lines({"x\n", "\r"}), (Lines{"x"}));  // a lone CR remainder is nothing
  EXPECT_EQ(split_lines({"x\nabc\r"}), (Lines{"x", "final:abc"}));
  // Of the remainder "\r\r" one is dropped and one is left, so there is a final line, unlike after
  // a single "\r".
  EXPECT_EQ(split_lines({"x\n\r\r"}), (Lines{"x", "final:\r"}));
  // The "\r" arrives one read before its "\n", so it can't be judged until the next bytes are
  // there.
  EXPECT_EQ(split_lines({"ab", "c\r", "\nd"}), (Lines{"abc", "final:d"}));
}

TEST(LineBuffer, KeepsALongLineWholeAcrossManyReads) {
  // Cut into 34 chunks, 33 of 3,000 bytes and one of 1,000; the line feed comes with the chunk
  // after them.
  const std::string line(100'000, 'x');
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < line.size(); at += 3'000) chunks.push_back(line.substr(at, 3'000));
  chunks.push_back("\nshort\n");
  EXPECT_EQ(split_lines(chunks), (Lines{line, "short"}));
}

// The kind a line parses to: "request <method> known|unknown",
// "notification <method>", "response", "error", "skipped" or "ending".
std::string kind_of(std::string line) {
  const auto parsed = parse_client_line(line);
  if (parsed.kind == ParsedLine::kSkipped) return "skipped";
  if (parsed.kind == ParsedLine::kEnding) return "ending";
  // Dereferenced without a check: the parser must set `message` for every kind other than skipped
  // and ending.
  const auto& message = *parsed.message;
  if (const auto* request = std::get_if<protocol::Request>(&message)) {
    // `served` depends on the params as well as the method: tools/call with empty params comes out
    // as unknown.
    return "request " + request->method + (request->served != nullptr ? " known" : " unknown");
  }
  if (const auto* notification = std::get_if<protocol::Notification>(&message)) {
    return "notification " + notification->method;
  }
  // The one alternative left. If the variant gained another type, std::get would throw here
  // instead of mislabelling it.
  return std::get<protocol::ClientResponse>(message).is_error ? "error" : "response";
}

TEST(ParseClientLine, SortsMessagesIntoTheirKinds) {
  // The two long ids are the limits of a signed 64-bit integer and are both accepted;
  // 9223372036854775808, one above, makes a line undecodable in the next test. Blanks around a
  // message do no harm.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", "request tools/list known"},
      {R"({"jsonrpc":"2.0","id":"x","method":"ping","params":{}})", "request ping known"},
      {R"({"jsonrpc":"2.0","id":-9223372036854775808,"method":"foo/bar"})", "request foo/bar unknown"},
      {R"({"jsonrpc":"2.0","id":9223372036854775807,"method":"ping"})", "request ping known"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{}})", "request tools/call unknown"},
      {R"({"jsonrpc":"2.0","method":"custom/thing"})", "notification custom/thing"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "notification notifications/initialized"},
      {R"({"jsonrpc":"2.0","id":1,"result":{}})", "response"},
      {R"({"jsonrpc":"2.0","id":"a","error":{"code":1,"message":"m"}})", "error"},
      {" {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\t", "request ping known"},
  };
  for (const auto& [line, kind] : cases) EXPECT_EQ(kind_of(line), kind) << line;
}

// The difference matters to a session: a skipped line costs nothing, an ending one stops all
// further reading. A bad id on notifications/x is forgiven, whereas on the standard
// notifications/progress it ends the input.
TEST(ParseClientLine, SkipsOnlyLinesThatNameAnUnknownMethod) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // no "jsonrpc", no "id": skipped unless the method is a standard one
      {R"({"method":"custom/thing"})", "skipped"},
      {R"({"method":"tools/list"})", "ending"},
      {R"({"method":"notifications/initialized"})", "ending"},
      {R"({"jsonrpc":"1.0","method":"custom/thing"})", "skipped"},
      // an unknown notification method is skipped with or without an id
      {R"({"method":"notifications/custom","id":3})", "skipped"},
      {R"({"jsonrpc":"2.0","id":null,"method":"notifications/x"})", "skipped"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"notifications/progress"})", "ending"},
      // ids that are no request id make the line undecodable; null counts as present
      {R"({"jsonrpc":"2.0","id":null,"method":"custom/thing"})", "ending"},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", "ending"},
      {R"({"jsonrpc":"2.0","id":1.0,"method":"ping"})", "ending"},
      {R"({"jsonrpc":"2.0","id":9223372036854775808,"method":"ping"})", "ending"},
      {R"({"jsonrpc":"2.0","id":null,"result":{}})", "ending"},
      {R"({"jsonrpc":"2.0","method":5})", "ending"},
      {R"({"jsonrpc":"2.0","id":1})", "ending"},
      // not a message at all
      {"", "ending"},
      {"   ", "ending"},
      {R"([{"jsonrpc":"2.0","method":"custom/thing"}])", "ending"},
      {"{\"method\":\"custom/\xff\"}", "ending"},
      {"\xEF\xBB\xBF{\"method\":\"custom/thing\"}", "ending"},
      {R"({"method":"custom/thing")", "ending"},
  };
  for (const auto& [line, kind] : cases) EXPECT_EQ(kind_of(line), kind) << line;
}

TEST(ParseClientLine, KeepsIdAndParamsAsReceived) {
  std::string line = R"({"jsonrpc":"2.0","id":"7","method":"x/y","params":[1,{"b":2,"a":1}]})";
  const auto parsed = parse_client_line(line);
  ASSERT_TRUE(parsed.message);
  const auto& request = std::get<protocol::Request>(*parsed.message);
  // The string "7", not the number 7: the reply has to carry the id in the type the client used.
  EXPECT_EQ(request.id, "7");
  // The values are kept but not the text: object keys come back sorted, while the array keeps its
  // order.
  EXPECT_EQ(request.params->dump(), R"([1,{"a":1,"b":2}])");
  EXPECT_EQ(describe(*parsed.message), R"(request {"id":"7","method":"x/y","params":[1,{"a":1,"b":2}]})");
}

// A message nested a million levels deep is a message like any other, and
// its description holds all of it: nothing on the way recurses per level.
TEST(ParseClientLine, AMessageOfAnyDepthIsDecodedAndDescribedWhole) {
  constexpr std::size_t kDepth = 1'000'000;
  std::string objects;
  // Builds {"a":{"a": ... 1 ... }}, with a closing brace for each opening one, about 6 MB of text.
  for (std::size_t i = 0; i < kDepth; ++i) objects += R"({"a":)";
  objects += '1';
  objects.append(kDepth, '}');
  // Arrays and objects are both tried, as each kind of nesting has to be handled without
  // recursion.
  for (const std::string& deep : {std::string(kDepth, '[') + std::string(kDepth, ']'), objects}) {
    // The third pair shows that an error keeps "jsonrpc" and has its keys sorted, while requests
    // and notifications leave it out.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"x/y","params":)" + deep + "}",
         R"(request {"id":1,"method":"x/y","params":)" + deep + "}"},
        {R"({"method":"notifications/x","jsonrpc":"2.0","params":)" + deep + "}",
         R"(notification {"method":"notifications/x","params":)" + deep + "}"},
        {R"({"jsonrpc":"2.0","id":1,"error":)" + deep + "}",
         R"(error {"error":)" + deep + R"(,"id":1,"jsonrpc":"2.0"})"},
    };
    for (const auto& [line, shown] : cases) {
      std::string copy = line;
      const auto parsed = parse_client_line(copy);
      ASSERT_EQ(parsed.kind, ParsedLine::kMessage) << line.substr(0, 60);
      // EXPECT_TRUE on the comparison, not EXPECT_EQ, and a cut line in the message keep a failure
      // from printing megabytes.
      EXPECT_TRUE(describe(*parsed.message) == shown) << line.substr(0, 60);
    }
  }
}

// Everything a StdinReader gives for `input`, written to a pipe at once, as
// described messages; the reader runs in a coroutine on this thread.
std::vector<std::string> read_messages(const std::string& input) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // Writing needs its own thread: an input larger than the pipe's capacity blocks write() until
  // the reader, on this thread, takes bytes out.
  std::thread writer([&] {
    EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // Closing the write end is what gives the reader its end of input; without it receive() would
    // wait forever after the last line.
    close(fds[1]);
  });
  auto reader = std::make_shared<StdinReader>(fds[0]);
  // The reader is passed as a parameter, not captured: a parameter is copied into the coroutine's
  // frame and lives as long as the coroutine does.
  auto messages =
      runtime::block_on([](std::shared_ptr<StdinReader> in) -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> seen;
        while (auto message = co_await in->receive()) seen.push_back(describe(*message));
        // Once ended, the reader stays ended.
        if (co_await in->receive()) seen.push_back("after the end");
        co_return seen;
      }(reader));
  // Joined before the read end is closed. If the reader stopped early at an ending line, a write
  // still to come would otherwise hit a pipe without a reader and raise SIGPIPE.
  writer.join();
  close(fds[0]);
  return messages;
}

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kPingShown = R"(request {"id":1,"method":"ping"})";

TEST(StdinReader, GivesMessagesUntilTheInputEnds) {
  EXPECT_EQ(read_messages(""), Lines{});
  // The second ping has no line feed and is still given, as the final line.
  EXPECT_EQ(read_messages(kPing + "\n" + kPing), (Lines{kPingShown, kPingShown}));
  EXPECT_EQ(read_messages(kPing + "\r\n" + kPing + "\r"), (Lines{kPingShown, kPingShown}));
  EXPECT_EQ(read_messages(kPing + "\n\r"), (Lines{kPingShown}));
  EXPECT_EQ(read_messages("{\"method\":\"custom/a\"}\n" + kPing + "\n"), (Lines{kPingShown}));
  // A skipped line may also be the last one: nothing is given, and the input simply ends.
  EXPECT_EQ(read_messages("{\"method\":\"custom/a\"}"), Lines{});
}

TEST(StdinReader, StopsAtALineThatEndsTheInput) {
  EXPECT_EQ(read_messages(kPing + "\n\n" + kPing + "\n"), (Lines{kPingShown}));
  EXPECT_EQ(read_messages(kPing + "\n  \n" + kPing + "\n"), (Lines{kPingShown}));
  // The ending line comes first here, so not even the valid ping after it is given.
  EXPECT_EQ(read_messages("[" + kPing + "]\n" + kPing + "\n"), Lines{});
  EXPECT_EQ(read_messages(kPing + "\n{\"method\":\"tools/list\"}\n" + kPing), (Lines{kPingShown}));
}

TEST(StdinReader, ReadsLinesLongerThanOneRead) {
  // 5 MiB in one string, so the line has to be put together from many reads.
  const std::string params = R"({"text":")" + std::string(5 * 1024 * 1024, 'x') + R"("})";
  const std::string line = R"({"jsonrpc":"2.0","method":"custom/big","params":)" + params + "}";
  const auto messages = read_messages(line + "\n" + kPing + "\n");
  ASSERT_EQ(messages.size(), 2u);
  // Sizes suffice here: with a single key and plain text, params is described exactly as sent, so
  // its length adds to that of the surrounding text.
  EXPECT_EQ(messages[0].size(),
            std::string(R"(notification {"method":"custom/big","params":})").size() + params.size());
  // The ping shares the stream with the end of the long line, so bytes read past a line feed must
  // be kept for the next line.
  EXPECT_EQ(messages[1], kPingShown);
}

}  // namespace
}  // namespace tarnevo::stdio
