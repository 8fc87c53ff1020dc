// The MCP session over the real binary: the handshake and its failures,
// which lines are messages, which are skipped and which end the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/server_process.hpp"

namespace tarnevo::test {
namespace {

using nlohmann::json;

// Tests compare standard error with this text for equality, so one further log line in a normal
// session would fail them.
const std::string kBanner = "tarnevo-comic-mcp: 启动 (source=Claude (sidecar))\n";
// Ends in the four-space indent of the cause line: a test appends the cause and a line feed, and
// compares the whole report.
const std::string kStartFailed = "Error: 启动 MCP stdio server 失败\n\nCaused by:\n    ";

// The id is spliced in as raw JSON, so a string id must bring its own quotes: ping("\"two\"")
// sends "id":"two", ping("1") the number 1.
std::string ping(const std::string& id) { return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})"; }
// Replies are compared as text, not parsed, so key order and the absence of spaces are part of
// what the tests hold fixed.
std::string pong(const std::string& id) { return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})"; }

// The version is dumped as a JSON string and so gets quotes and escapes here, while the id is raw
// JSON as in ping().
std::string initialize(const std::string& version, const std::string& id = "0") {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"initialize","params":{"protocolVersion":)" +
         json(version).dump() + R"(,"capabilities":{},"clientInfo":{"name":"c","version":"1"}}})";
}

// Expects the handshake to fail with `cause`: status 1, no reply at all.
void expect_handshake_failure(ServerProcess& server, const std::string& cause) {
  // Waiting for the exit comes first: after it nothing more can be written, so an empty
  // read_line() means that no reply was sent, not that one is late.
  EXPECT_EQ(server.wait_exit(), 1);
  EXPECT_EQ(server.stderr_text(), kBanner + kStartFailed + cause + "\n");
  EXPECT_EQ(server.read_line(), std::nullopt);
}

TEST(Handshake, AnswersPingsBeforeInitialize) {
  ServerProcess server;
  server.send_line(ping("1"));
  EXPECT_EQ(server.read_line(), pong("1"));
  // Three lines go out before a reply is read, and the two pongs must come back in the order sent.
  // After the handshake that order is no longer promised.
  server.send_line(ping("\"two\""));
  server.send_line(R"({"method":"custom/thing"})");  // skipped, does not count
  server.send_line(ping("3"));
  EXPECT_EQ(server.read_line(), pong("\"two\""));
  EXPECT_EQ(server.read_line(), pong("3"));
  EXPECT_NE(server.handshake(), "");
  server.close_stdin();
  EXPECT_EQ(server.wait_exit(), 0);
  EXPECT_EQ(server.stderr_text(), kBanner);
}

TEST(Handshake, SettlesTheProtocolVersion) {
  // The pairs of asked and answered version fit a plain string comparison, not one of dates: what
  // sorts after "2025-11-25" is answered with that version, anything else is echoed. So "draft"
  // and "2025-11-250" are replaced, while "1.0" and the empty string come back as they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2025-06-18", "2025-06-18"},
      {"2024-11-05", "2024-11-05"},
      {"2025-11-25", "2025-11-25"},
      {"2026-01-01", "2025-11-25"},
      {"2025-11-250", "2025-11-25"},
      {"draft", "2025-11-25"},
      {"1.0", "1.0"},
      {"", ""},
  };
  for (const auto& [asked, answered] : cases) {
    ServerProcess server;
    server.send_line(initialize(asked, "\"init\""));
    const std::string reply = server.read_line().value_or("");
    // The prefix is checked on the raw text because parsing loses the order of the keys; it pins
    // the id to the string "init" and protocolVersion to the first place in the result.
    EXPECT_TRUE(reply.starts_with(R"({"jsonrpc":"2.0","id":"init","result":{"protocolVersion":)")) << reply;
    const auto result = json::parse(reply)["result"];
    EXPECT_EQ(result["protocolVersion"], answered) << asked;
    // Compared as a whole object, so announcing a further capability fails here too.
    EXPECT_EQ(result["capabilities"], json::parse(R"({"tools":{}})"));
    // A later initialize gets the server's own version.
    server.send_line(initialize(asked, "1"));
    const auto later = json::parse(server.read_line().value_or("{}"));
    EXPECT_EQ(later["result"]["protocolVersion"], "2025-11-25") << asked;
    server.close_stdin();
    EXPECT_EQ(server.wait_exit(), 0);
  }
}

TEST(Handshake, FailsOnAnyOtherFirstMessage) {
  // Each pair is the line sent and how the error shows it. Requests and notifications are shown
  // without "jsonrpc"; a response keeps it, with its keys sorted.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", R"(request {"id":1,"method":"tools/list"})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_projects"}})",
       R"(request {"id":1,"method":"tools/call","params":{"name":"list_projects"}})"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
       R"(notification {"method":"notifications/initialized"})"},
      {R"({"jsonrpc":"2.0","method":"custom/thing"})", R"(notification {"method":"custom/thing"})"},
      {R"({"jsonrpc":"2.0","id":4,"result":{}})", R"(response {"id":4,"jsonrpc":"2.0","result":{}})"},
      // ping with params that are no ping's is a request of an unknown method
      {R"({"jsonrpc":"2.0","id":5,"method":"ping","params":[]})",
       R"(request {"id":5,"method":"ping","params":[]})"},
  };
  for (const auto& [line, shown] : cases) {
    ServerProcess server;
    // The input stays open, so the exit must come from the message itself and not from the end of
    // input.
    server.send_line(line);
    expect_handshake_failure(server, "expect initialized request, but received: " + shown);
  }
}

// The error message is the bare method name, escaped as JSON; -32601 is JSON-RPC's "method not
// found".
std::string not_found(const std::string& id, const std::string& method) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":-32601,"message":)" + json(method).dump() +
         "}}";
}

// The discovery probe that newer clients open with before they fall back to
// initialize.
std::string probe(const std::string& id) {
  return R"({"jsonrpc":"2.0","id":)" + id +
         R"(,"method":"server/discover","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
         R"("io.modelcontextprotocol/clientInfo":{"name":"some-client","version":"1.0.0"},)"
         R"("io.modelcontextprotocol/clientCapabilities":{}}}})";
}

// The counterpart of FailsOnAnyOtherFirstMessage: a request the server does not recognise costs
// the client an error reply, whereas a standard one such as tools/list ends the process.
TEST(Handshake, RefusesRequestsOfMethodsOutsideMcpAndGoesOn) {
  struct Case {
    std::vector<std::string> lines;    // sent before initialize
    std::vector<std::string> replies;  // in this order
  };
  // With "jsonrpc" and a valid id a line is a request whatever its method is called, so
  // notifications/foo with id 5 is refused by a reply instead of being dropped like a
  // notification.
  const std::vector<Case> cases = {
      {{probe("1")}, {not_found("1", "server/discover")}},
      {{probe(R"("server-discover-probe-1")")},
       {not_found(R"("server-discover-probe-1")", "server/discover")}},
      {{probe("1"), probe("2")}, {not_found("1", "server/discover"), not_found("2", "server/discover")}},
      {{R"({"jsonrpc":"2.0","id":3,"method":"foo/bar"})", ping("4")}, {not_found("3", "foo/bar"), pong("4")}},
      {{R"({"jsonrpc":"2.0","id":5,"method":"notifications/foo"})"}, {not_found("5", "notifications/foo")}},
      {{R"({"jsonrpc":"2.0","id":6,"method":"tasks/list"})"}, {not_found("6", "tasks/list")}},
      {{R"({"jsonrpc":"2.0","id":7,"method":"tasks/get","params":{"taskId":1}})"},
       {not_found("7", "tasks/get")}},
  };
  for (const auto& [lines, replies] : cases) {
    ServerProcess server;
    // Everything is sent before the first reply is read, so the replies must also keep the order
    // of the requests.
    for (const auto& line : lines) server.send_line(line);
    for (const auto& reply : replies) EXPECT_EQ(server.read_line(), reply) << lines.front();
    server.send_line(initialize("2025-11-25"));
    const auto answer = json::parse(server.read_line().value_or("{}"));
    EXPECT_EQ(answer["result"]["protocolVersion"], "2025-11-25") << lines.front();
    // No notifications/initialized is sent in between: the server serves requests as soon as
    // initialize is answered.
    server.send_line(R"({"jsonrpc":"2.0","id":9,"method":"tools/list"})");
    const auto list = json::parse(server.read_line().value_or("{}"));
    // Adding or removing a tool changes this count.
    EXPECT_EQ(list["result"]["tools"].size(), 74u) << lines.front();
    server.close_stdin();
    EXPECT_EQ(server.wait_exit(), 0);
    EXPECT_EQ(server.stderr_text(), kBanner);
  }
}

TEST(Handshake, AStandardRequestAfterAProbeStillFails) {
  ServerProcess server;
  server.send_line(probe("1"));
  // Reading this reply first lets the last check of the test show that the tools/list request got
  // none.
  EXPECT_EQ(server.read_line(), not_found("1", "server/discover"));
  server.send_line(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  EXPECT_EQ(server.wait_exit(), 1);
  EXPECT_EQ(server.stderr_text(),
            kBanner + kStartFailed +
                R"(expect initialized request, but received: request {"id":2,"method":"tools/list"})" + "\n");
  EXPECT_EQ(server.read_line(), std::nullopt);
}

TEST(Handshake, FailsWhenTheInputEndsFirst) {
  // None of these holds a message: nothing at all, a line that is skipped, and a lone carriage
  // return, which is dropped as an empty remainder.
  for (const std::string input : {"", "{\"method\":\"custom/a\"}\n", "\r"}) {
    ServerProcess server;
    server.send(input);
    server.close_stdin();
    expect_handshake_failure(server, "connection closed: initialize request");
  }
  // These lines end the input themselves, though it stays open.
  for (const std::string& input : std::vector<std::string>{
           "\n", " \n", "[1]\n", "{\"method\":\"tools/list\"}\n" + initialize("2025-11-25") + "\n"}) {
    // There is no close_stdin() here, so the exit is due to the line alone. In the last input the
    // valid initialize after the undecodable line is never reached.
    ServerProcess server;
    server.send(input);
    expect_handshake_failure(server, "connection closed: initialize request");
  }
}

TEST(Handshake, FailsWhenItsAnswerCannotBeWritten) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {ping("1"), "sending pre-init ping response"},
      {probe("1"), "sending pre-init error response"},
      {initialize("2025-11-25"), "sending initialize response"},
  };
  for (const auto& [line, step] : cases) {
    ServerProcess server;
    // Closed before the line is sent, so that the server's very first write meets a pipe without a
    // reader; closed later, the reply might already have been written.
    server.close_stdout();
    server.send_line(line);
    // A normal exit with status 1 also shows that the failed write came back as an error and that
    // SIGPIPE did not kill the process.
    EXPECT_EQ(server.wait_exit(), 1);
    EXPECT_EQ(server.stderr_text(),
              kBanner + kStartFailed +
                  "Send message error Transport [stdio] error: Broken pipe (os error 32), when " + step +
                  "\n");
  }
}

// A server after its handshake.
class Session : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a session
  // that never began.
  void SetUp() override { ASSERT_NE(server_.handshake(), ""); }

  // Callers first close the input, or the server would not exit, and read the replies they expect,
  // since one left over fails the first check.
  void expect_normal_end() {
    EXPECT_EQ(server_.read_line(), std::nullopt);
    EXPECT_EQ(server_.wait_exit(), 0);
    EXPECT_EQ(server_.stderr_text(), kBanner);
  }

  // GoogleTest builds a new fixture for each test, so every test has a process of its own.
  ServerProcess server_;
};

TEST_F(Session, AnswersWhatIsAlreadyBufferedWithoutWaitingForMore) {
  // One write: a skipped line, an ignored notification and a response, then
  // requests; all are answered while the input stays open.
  server_.send(R"({"method":"custom/thing"})"
               "\n"
               R"({"jsonrpc":"2.0","method":"custom/thing"})"
               "\n"
               R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
               "\n"
               R"({"jsonrpc":"2.0","id":9,"result":{}})"
               "\n" +
               ping("\"7\"") + "\r\n" + ping("7") + "\n");
  // The two run at once, so either may finish first.
  std::set<std::optional<std::string>> replies = {server_.read_line(5s), server_.read_line(5s)};
  // The ids "7" and 7 differ, and each reply must keep its own type. As a set, the comparison
  // accepts either order, but a missing or doubled reply still fails it.
  EXPECT_EQ(replies, (std::set<std::optional<std::string>>{pong("\"7\""), pong("7")}));
  // Closed after both replies are in, which shows that they did not depend on the end of input.
  server_.close_stdin();
  expect_normal_end();
}

TEST_F(Session, AnswersUnknownMethodsAndGoesOn) {
  server_.send_line(R"({"jsonrpc":"2.0","id":3,"method":"foo/bar"})");
  EXPECT_EQ(server_.read_line(), R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"foo/bar"}})");
  server_.send_line(ping("4"));
  EXPECT_EQ(server_.read_line(), pong("4"));
  server_.close_stdin();
  expect_normal_end();
}

TEST_F(Session, DecodesALastLineWithoutLineFeed) {
  // The second ping has no line feed, just "\r": at the end of input the remainder counts as a
  // line and loses that one carriage return.
  server_.send(ping("1") + "\n" + ping("2") + "\r");
  server_.close_stdin();
  // The two run at once, so either may finish first.
  std::set<std::optional<std::string>> replies = {server_.read_line(), server_.read_line()};
  EXPECT_EQ(replies, (std::set<std::optional<std::string>>{pong("1"), pong("2")}));
  expect_normal_end();
}

TEST_F(Session, IgnoresALoneCarriageReturnAtTheEnd) {
  server_.send(ping("1") + "\n\r");
  server_.close_stdin();
  EXPECT_EQ(server_.read_line(), pong("1"));
  expect_normal_end();
}

TEST(SessionEnd, LinesThatEndTheInput) {
  // The ping behind these three bytes is valid; the byte order mark alone makes the line
  // undecodable.
  const std::string bom = "\xEF\xBB\xBF";
  // A batch is not unpacked: the array ends the input although the ping inside it is valid, and no
  // reply to id 8 appears.
  const std::string batch = std::string("[").append(ping("8")).append("]");
  // The two lines without "jsonrpc" name standard methods. With an unknown method, as in
  // {"method":"custom/thing"}, such a line would be skipped and the session would go on.
  for (const std::string& line : std::vector<std::string>{
           "", "  \t", batch, "{\"id\":1,\"method\":\"ping\"}", "{\"method\":\"tools/list\"}",
           bom + ping("8"), "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"x\xff\"}", "nonsense"}) {
    ServerProcess server;
    ASSERT_NE(server.handshake(), "");
    // The line ends the session though the input stays open: the ping
    // after it is never read.
    server.send(ping("1") + "\n" + line + "\n" + ping("2") + "\n");
    EXPECT_EQ(server.read_line(), pong("1")) << line;
    EXPECT_EQ(server.read_line(), std::nullopt) << line;
    // Status 0, although the same kind of line before the handshake gives status 1 and an error
    // report.
    EXPECT_EQ(server.wait_exit(), 0) << line;
    EXPECT_EQ(server.stderr_text(), kBanner);
  }
}

TEST_F(Session, GoesOnWhenRepliesCannotBeWritten) {
  // After the handshake a failed write is neither fatal nor reported; during it, the same failure
  // ends the process with status 1.
  server_.close_stdout();
  server_.send_line(ping("1"));
  server_.send_line(ping("2"));
  server_.close_stdin();
  EXPECT_EQ(server_.wait_exit(), 0);
  EXPECT_EQ(server_.stderr_text(), kBanner);
}

TEST_F(Session, AnswersManyRequestsSentAtOnce) {
  // More requests than the reply queue holds, while nobody reads the replies.
  std::string burst;
  // The ids run from 0 to 499 because they serve as indexes into `answered` below.
  for (int id = 0; id < 500; ++id) burst += ping(std::to_string(id)) + "\n";
  server_.send(burst);
  // Closed before the replies are read, so the loop below ends when the server has drained its
  // queue and exited.
  server_.close_stdin();
  std::vector<bool> answered(500);
  while (auto line = server_.read_line()) {
    const auto id = json::parse(*line)["id"].get<std::size_t>();
    // Catches a second reply to one id; together with the count of 500 after the loop, each
    // request is answered exactly once.
    EXPECT_FALSE(answered[id]) << id;
    answered[id] = true;
  }
  EXPECT_EQ(std::count(answered.begin(), answered.end(), true), 500);
  expect_normal_end();
}

}  // namespace
}  // namespace tarnevo::test
