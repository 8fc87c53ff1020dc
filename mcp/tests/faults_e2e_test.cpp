// The real binary against a studio that misbehaves and a client that goes
// away: every call gets its own result, and no fault holds up, loses or
// mixes up the replies of other calls.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/scripted_studio.hpp"
#include "support/studio_calls.hpp"

namespace tarnevo::test {
namespace {

using nlohmann::json;
using Kind = StudioAct::Kind;
using Clock = std::chrono::steady_clock;

int project_of(const ScriptedRequest& request) { return json::parse(request.body)["args"]["id"].get<int>(); }

std::string get_project(const json& id, int project) {
  return tool_call_line(id, "get_project", {{"project_id", project}}) + "\n";
}

// Waits, boundedly, until the studio has received `count` requests.
bool wait_for_requests(const ScriptedStudio& studio, std::size_t count) {
  const auto deadline = Clock::now() + 30s;
  while (studio.request_count() < count) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The data of a reply a little under 64 MiB, the most a reply may have:
// many objects whose keys the studio sends out of order.
std::string huge_data() {
  const std::size_t room = (std::size_t{64} << 20) - ok_body("[]").size();
  std::string data = "[";
  const std::string filler(1000, 'y');
  for (int i = 0;; ++i) {
    const std::string item =
        R"({"z":")" + filler + R"(","a":)" + std::to_string(i) + R"(,"m":[true,null,1.5]})";
    if (data.size() + item.size() + 2 > room) break;
    if (i > 0) data += ',';
    data += item;
  }
  return data + "]";
}

TEST(StudioFaults, EachGetsItsOwnResultWhileTheOtherCallsAreAnswered) {
  struct Fault {
    Fault(const char* name, Kind kind, std::string body, std::string result_text = "",
          bool result_is_error = true)
        : what(name), act{kind, std::move(body)}, text(std::move(result_text)), is_error(result_is_error) {}
    const char* what;
    StudioAct act;
    std::string text;  // the result's text
    bool is_error;
  };
  const std::string huge = huge_data();
  const std::string cut_body = ok_body(R"({"cut":")" + std::string(4096, 'c') + R"("})");
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  std::vector<Fault> faults;
  faults.emplace_back("never answers", Kind::kNeverAnswer, "");
  faults.emplace_back("closes before answering", Kind::kCloseBeforeAnswer, "");  // the text names the URL
  faults.emplace_back("closes inside the body", Kind::kCloseInBody, cut_body, kUnreadableText);
  faults.emplace_back("resets inside the body", Kind::kResetInBody, cut_body, kUnreadableText);
  faults.emplace_back("answers 64 MiB", Kind::kAnswer, ok_body(huge), json::parse(huge).dump(2), false);
  faults.emplace_back("answers invalid UTF-8", Kind::kAnswer, ok_body("\"bad \xff\xfe bytes\""),
                      kUnreadableText);
  faults.emplace_back("answers JSON nested a million deep", Kind::kAnswer, ok_body(deep), kUnreadableText);
  faults.emplace_back("answers an empty body", Kind::kAnswer, "", kUnreadableText);
  // A head cut short is an exchange that failed, however much of it came.
  const std::string status_line = "HTTP/1.1 200 OK\r\n";
  faults.emplace_back("closes after the status line", Kind::kWriteAndClose, status_line);
  faults.emplace_back("closes inside a header", Kind::kWriteAndClose, status_line + "Content-Type: appl");
  // A body whose length is given twice is read only when both agree; the
  // body here would pass with either.
  const std::string framed = ok_body("1") + "  ";
  const std::string size = std::to_string(framed.size());
  const std::string shorter = std::to_string(framed.size() - 2);
  faults.emplace_back(
      "gives two lengths that differ", Kind::kWrite,
      status_line + "Content-Length: " + size + "\r\nContent-Length: " + shorter + "\r\n\r\n" + framed,
      kUnreadableText);
  faults.emplace_back("gives its length twice", Kind::kWrite,
                      status_line + "Content-Length: " + size + "\r\ncontent-length: " + size + ", " + size +
                          "\r\n\r\n" + framed,
                      "1", false);
  // Project n meets fault n while there is one; every other project is
  // echoed after a short delay.
  const auto echoed = [](int project) { return json{{"project", project}}; };
  ScriptedStudio studio(ScriptedStudio::acting([&](const ScriptedRequest& request) {
    const int project = project_of(request);
    if (project < static_cast<int>(faults.size())) return faults[static_cast<std::size_t>(project)].act;
    return StudioAct{Kind::kAnswer, ok_body(echoed(project).dump()), 1ms * (project % 5)};
  }));
  for (Fault& fault : faults) {
    const bool unanswered = fault.act.kind == Kind::kNeverAnswer;
    if (fault.text.empty() && !unanswered) fault.text = unreachable_text(studio.url());
  }
  LinkedServer server(studio.url());

  std::map<int, std::pair<std::string, std::string>> expected;  // id -> what, the reply line
  std::string burst;
  for (int project = 0; project < static_cast<int>(faults.size()); ++project) {
    burst += get_project(project, project);
    const Fault& fault = faults[static_cast<std::size_t>(project)];
    if (fault.act.kind != Kind::kNeverAnswer) {
      expected[project] = {fault.what, tool_reply_line(project, fault.text, fault.is_error)};
    }
  }
  for (int project = 100; project < 140; ++project) {
    burst += get_project(project, project);
    expected[project] = {"an ordinary call", tool_reply_line(project, echoed(project).dump(2), false)};
  }
  server.process.send(burst);
  while (!expected.empty()) {
    const auto line = server.process.read_line(60s);
    ASSERT_TRUE(line) << expected.size() << " replies missing, the first: " << expected.begin()->second.first;
    const int id = json::parse(*line)["id"].get<int>();
    const auto found = expected.find(id);
    ASSERT_NE(found, expected.end()) << "unexpected reply: " << line->substr(0, 300);
    // Not EXPECT_EQ: the texts may be 64 MiB long.
    EXPECT_TRUE(*line == found->second.second) << found->second.first << ": " << line->substr(0, 300);
    expected.erase(found);
  }
  // The call that the studio never answers is still waiting, and the server
  // still answers new calls after all of this. At the end of input it gives
  // up on that call and ends normally.
  server.process.send(get_project(200, 200));
  EXPECT_EQ(server.process.read_line(), tool_reply_line(200, echoed(200).dump(2), false));
  server.process.close_stdin();
  EXPECT_EQ(server.process.read_line(30s), std::nullopt);
  EXPECT_EQ(server.process.wait_exit(30s), 0);
}

TEST(StudioFaults, ACallWhoseConnectionDiesIsNotSentAgain) {
  // Each fault hits a request on a connection that an earlier call used,
  // where an HTTP client is most tempted to try again on a fresh one. The
  // studio may well have acted on the request before its connection died:
  // sent again, a call that creates or generates something would do so twice.
  for (const Kind fault : {Kind::kCloseBeforeAnswer, Kind::kResetInBody}) {
    ScriptedStudio studio(ScriptedStudio::acting([&](const ScriptedRequest& request) {
      if (project_of(request) == 2) return StudioAct{fault, ok_body("1")};
      return StudioAct{Kind::kAnswer, ok_body("1")};
    }));
    LinkedServer server(studio.url());
    server.process.send(get_project(1, 1));
    EXPECT_EQ(server.process.read_line(), tool_reply_line(1, "1", false));
    server.process.send(get_project(2, 2));
    EXPECT_EQ(server.process.read_line(),
              tool_reply_line(
                  2, fault == Kind::kResetInBody ? kUnreadableText : unreachable_text(studio.url()), true));
    EXPECT_EQ(studio.request_count(), 2u)
        << "fault " << static_cast<int>(fault) << ", " << studio.connection_count() << " connections";
  }
}

TEST(StudioFaults, AHeadWithTwoLengthsThatDifferEndsItsConnection) {
  // RFC 9112 leaves no way to find where such a body ends: what follows it
  // on the connection cannot be read either. The shorter length would give
  // a body that reads well, the blanks after it left on the connection.
  const std::string body = ok_body("1");
  const std::string bad = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size() + 2) +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body + "  ";
  ScriptedStudio studio(ScriptedStudio::acting([&](const ScriptedRequest& request) {
    if (project_of(request) == 2) return StudioAct{Kind::kWrite, bad};
    return StudioAct{Kind::kAnswer, body};
  }));
  LinkedServer server(studio.url());
  server.process.send(get_project(1, 1));
  EXPECT_EQ(server.process.read_line(), tool_reply_line(1, "1", false));
  server.process.send(get_project(2, 2));
  EXPECT_EQ(server.process.read_line(), tool_reply_line(2, kUnreadableText, true));
  // The connection that carried it is closed; the next call succeeds.
  const auto deadline = Clock::now() + 10s;
  while (studio.open_connection_count() + 1 > studio.connection_count() && Clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(studio.open_connection_count() + 1, studio.connection_count());
  server.process.send(get_project(3, 3));
  EXPECT_EQ(server.process.read_line(), tool_reply_line(3, "1", false));
  EXPECT_EQ(studio.request_count(), 3u);
}

// Answers the request for `project` that a studio without a script holds.
void release(ScriptedStudio& studio, int project, std::string body) {
  const auto requests = studio.requests();
  for (std::size_t n = 0; n < requests.size(); ++n) {
    if (project_of(requests[n]) == project) {
      studio.respond(n, StudioAct{Kind::kAnswer, std::move(body)});
      return;
    }
  }
  ADD_FAILURE() << "the studio holds no request for project " << project;
}

TEST(ClientFaults, OutputClosedWhileRepliesArePending) {
  ScriptedStudio held;
  LinkedServer server(held.url());
  for (int project = 1; project <= 4; ++project) server.process.send(get_project(project, project));
  ASSERT_TRUE(wait_for_requests(held, 4));
  // A reply far larger than the pipe: the server is still writing it when
  // the client stops reading.
  release(held, 1, ok_body(json(std::string(8 << 20, 'r')).dump()));
  std::this_thread::sleep_for(100ms);
  server.process.close_stdout();
  release(held, 2, ok_body("2"));
  // The server goes on reading and calling the studio.
  server.process.send(get_project(5, 5));
  ASSERT_TRUE(wait_for_requests(held, 5));
  const auto closed = Clock::now();
  server.process.close_stdin();
  release(held, 3, ok_body("3"));
  // Calls 4 and 5 are never answered: the drain gives up on them.
  EXPECT_EQ(server.process.wait_exit(30s), 0);
  EXPECT_LT(Clock::now() - closed, 15s);
  EXPECT_EQ(server.process.stderr_text(), "tarnevo-comic-mcp: 启动 (source=Claude (sidecar))\n");
}

TEST(ClientFaults, InputClosedInTheMiddleOfALine) {
  struct Case {
    const char* what;
    std::string tail;  // the bytes after the last line feed
    bool answered;
  };
  const std::string call = tool_call_line(2, "get_project", {{"project_id", 2}});
  const Case cases[] = {
      {"a whole message", call, true},
      {"a whole message and a carriage return", call + "\r", true},
      {"half a message", call.substr(0, call.size() / 2), false},
  };
  for (const Case& c : cases) {
    ScriptedStudio studio(ScriptedStudio::acting([](const ScriptedRequest& request) {
      return StudioAct{Kind::kAnswer, ok_body(std::to_string(project_of(request))), 200ms};
    }));
    LinkedServer server(studio.url());
    server.process.send(get_project(1, 1) + c.tail);
    server.process.close_stdin();
    std::set<std::string> replies;
    while (auto line = server.process.read_line()) replies.insert(*line);
    std::set<std::string> expected = {tool_reply_line(1, "1", false)};
    if (c.answered) expected.insert(tool_reply_line(2, "2", false));
    EXPECT_EQ(replies, expected) << c.what;
    EXPECT_EQ(server.process.wait_exit(), 0) << c.what;
    EXPECT_EQ(studio.request_count(), expected.size()) << c.what;
  }
}

TEST(ClientFaults, EndpointFileRewrittenWhileCallsRun) {
  // Studio a keeps its calls until released; studio b answers at once.
  ScriptedStudio a;
  ScriptedStudio b(ScriptedStudio::acting([](const ScriptedRequest& request) {
    return StudioAct{Kind::kAnswer,
                     ok_body(R"({"studio":"b","project":)" + std::to_string(project_of(request)) + "}")};
  }));
  const auto from_a = [](int project) {
    return ok_body(R"({"studio":"a","project":)" + std::to_string(project) + "}");
  };
  const auto text_of = [](const std::string& studio, int project) {
    return json{{"studio", studio}, {"project", project}}.dump(2);
  };
  LinkedServer server(a.url(), "token-a");
  server.process.send(get_project(1, 1) + get_project(2, 2));
  ASSERT_TRUE(wait_for_requests(a, 2));

  server.point_at(b.url(), "token-b");
  server.process.send(get_project(3, 3));
  EXPECT_EQ(server.process.read_line(), tool_reply_line(3, text_of("b", 3), false));

  server.point_at(a.url(), "token-a2");
  server.process.send(get_project(4, 4));
  ASSERT_TRUE(wait_for_requests(a, 3));
  for (int project : {2, 4, 1}) {
    release(a, project, from_a(project));
    EXPECT_EQ(server.process.read_line(), tool_reply_line(project, text_of("a", project), false));
  }
  server.process.close_stdin();
  EXPECT_EQ(server.process.wait_exit(), 0);

  // The bearer token of each request, in the order of arrival.
  const auto tokens = [](const ScriptedStudio& studio) {
    const std::string name = "\r\nAuthorization: Bearer ";
    std::vector<std::string> seen;
    for (const auto& request : studio.requests()) {
      const auto begin = request.head.find(name) + name.size();
      seen.push_back(request.head.substr(begin, request.head.find("\r\n", begin) - begin));
    }
    return seen;
  };
  EXPECT_EQ(tokens(a), (std::vector<std::string>{"token-a", "token-a", "token-a2"}));
  EXPECT_EQ(tokens(b), (std::vector<std::string>{"token-b"}));
}

}  // namespace
}  // namespace tarnevo::test
