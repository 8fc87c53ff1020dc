// The real binary against clients that push it: one that stops reading its
// replies, one that sends a line of hundreds of megabytes, one that ends its
// input while standard output is blocked, and one whose burst of calls a
// studio holds. What the server holds stays bounded, what it freed goes
// back to the system, and it still ends.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/scripted_studio.hpp"
#include "support/studio_calls.hpp"

namespace tarnevo::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kMiB = std::size_t{1} << 20;

// Resident memory is not the server's own under a sanitizer: its shadow
// memory and quarantine count too.
#ifdef TARNEVO_SANITIZED
constexpr bool kMemoryIsMeasured = false;
#else
constexpr bool kMemoryIsMeasured = true;
#endif

std::string tools_list(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/list"})" + "\n";
}

TEST(UnreadOutput, WhatWaitsForTheClientStaysBoundedAndEveryRequestIsAnsweredOnce) {
  constexpr int kRequests = 20'000;
  ServerProcess server;
  server.handshake();
  const auto before = server.memory();
  std::string flood;
  for (int id = 1; id <= kRequests; ++id) flood += tools_list(id);

  // Each answer is some 47 KB: without a bound the server would hold about
  // a gigabyte of them for a client that does not read.
  const std::size_t taken = server.send_unread(flood);
  std::this_thread::sleep_for(500ms);
  if (kMemoryIsMeasured) {
    const auto held = server.memory();
    EXPECT_LE(held.resident, before.resident + 64 * kMiB)
        << "resident " << held.resident / kMiB << " MiB with " << taken << " of " << flood.size()
        << " bytes taken";
  }

  // Reading again, the rest of the requests go in and every one is answered.
  std::set<int> answered;
  const auto read_replies = [&](std::size_t until) {
    while (answered.size() < until) {
      const auto line = server.read_line(30s);
      ASSERT_TRUE(line) << answered.size() << " answered";
      // Each reply begins {"jsonrpc":"2.0","id":<id>,"result": and is too
      // long to parse whole twenty thousand times.
      ASSERT_TRUE(line->starts_with(R"({"jsonrpc":"2.0","id":)")) << line->substr(0, 100);
      const int id = std::stoi(line->substr(22));
      EXPECT_TRUE(line->find(R"(,"result":{"tools":[{"name":"ai_check_consistency")") != std::string::npos);
      EXPECT_TRUE(answered.insert(id).second) << "answered twice: " << id;
    }
  };
  std::size_t sent = static_cast<std::size_t>(
      std::count(flood.begin(), flood.begin() + static_cast<std::ptrdiff_t>(taken), '\n'));
  read_replies(sent);
  for (std::size_t at = taken; at < flood.size();) {
    // A hundred lines at a time, their answers read before the next ones go.
    std::size_t end = at;
    for (int n = 0; n < 100 && end < flood.size(); ++n) end = flood.find('\n', end) + 1;
    server.send(std::string_view(flood).substr(at, end - at));
    sent += 100;
    at = end;
    read_replies(std::min<std::size_t>(sent, kRequests));
  }
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kRequests));
  server.close_stdin();
  EXPECT_EQ(server.wait_exit(), 0);
}

TEST(UnreadOutput, TheProcessEndsAfterItsDrainWhateverWriteIsBlocked) {
  // The call never gets an answer, so the drain runs its full 5 s while the
  // replies before it are stuck in a pipe nobody reads.
  ScriptedStudio studio(ScriptedStudio::acting([](const ScriptedRequest&) {
    return StudioAct{StudioAct::Kind::kNeverAnswer, ""};
  }));
  LinkedServer server(studio.url());
  std::string lines;
  for (int id = 1; id <= 4; ++id) lines += tools_list(id);  // more than the pipe holds
  lines += tool_call_line(9, "list_projects", json::object()) + "\n";
  ASSERT_EQ(server.process.send_unread(lines), lines.size());
  const auto deadline = Clock::now() + 10s;
  while (studio.request_count() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(studio.request_count(), 1u);

  const auto input_end = Clock::now();
  server.process.close_stdin();
  EXPECT_EQ(server.process.wait_exit(7s, /*read_output=*/false), 0);
  EXPECT_LT(Clock::now() - input_end, 7s);
}

// The studio here accepts every connection the server opens, more than the
// 1,024 descriptors a test may be started with.
void raise_own_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

TEST(Descriptors, AfterABurstOfHeldCallsAtMost64ConnectionsStayIdleAndTheNextCallSucceeds) {
  struct Case {
    const char* what;
    int calls;
    std::optional<DescriptorLimit> limit;
  };
  const Case cases[] = {
#ifndef TARNEVO_UNDEFINED_SANITIZED
      // Each call holds a connection until the studio answers: the server
      // runs out of descriptors, and the calls beyond fail at once.
      {"more calls than 1,024 descriptors allow", 3000, DescriptorLimit{1024, 1024}},
#endif
      {"as many descriptors as this session allows", 300, std::nullopt},
  };
  raise_own_descriptor_limit();
  const std::string answer = ok_body(R"({"held":true})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mutex mutex;
    bool holding = true;
    std::vector<ScriptedStudio::Respond> held;
    ScriptedStudio studio([&](const ScriptedRequest&, ScriptedStudio::Respond respond) {
      std::lock_guard lock(mutex);
      if (holding) {
        held.push_back(std::move(respond));
      } else {
        respond(StudioAct{StudioAct::Kind::kAnswer, answer});
      }
    });
    LinkedServer server(studio.url(), "test-token", {}, c.limit);
    const std::string succeeded = json{{"held", true}}.dump(2);
    const std::string unreachable = unreachable_text(studio.url());
    const std::string no_endpoint_file = "读不到 TarnevoAI漫剧创作 MCP 端点文件 ";

    std::map<int, int> answers;  // call id -> replies
    int successes = 0;
    std::set<std::string> others;  // the ids of ping and tools/list answered
    const auto read_reply = [&](std::chrono::milliseconds wait) {
      const auto line = server.process.read_line(wait);
      if (!line) return false;
      const json reply = json::parse(*line);
      if (reply["id"].is_string()) {
        others.insert(reply["id"].get<std::string>());
        return true;
      }
      const int id = reply["id"].get<int>();
      ++answers[id];
      const std::string text = reply["result"]["content"][0]["text"].get<std::string>();
      if (!reply["result"]["isError"].get<bool>()) {
        EXPECT_EQ(text, succeeded) << id;
        ++successes;
      } else {
        EXPECT_TRUE(text == unreachable || text.starts_with(no_endpoint_file)) << id << ": " << text;
      }
      return true;
    };

    std::string burst;
    for (int id = 1; id <= c.calls; ++id) {
      burst += tool_call_line(id, "get_project", {{"project_id", id}}) + "\n";
    }
    server.process.send(burst);
    // Every call is either held by the studio or has failed.
    const auto settled = [&] {
      std::lock_guard lock(mutex);
      return held.size() + answers.size() == static_cast<std::size_t>(c.calls);
    };
    for (const auto deadline = Clock::now() + 60s; !settled() && Clock::now() < deadline;) read_reply(10ms);
    ASSERT_TRUE(settled()) << held.size() << " held, " << answers.size() << " answered; standard error:\n"
                           << server.process.stderr_text();
    // The server still answers at once whatever does not need the studio.
    server.process.send_line(R"({"jsonrpc":"2.0","id":"ping","method":"ping"})");
    server.process.send_line(R"({"jsonrpc":"2.0","id":"list","method":"tools/list"})");
    for (const auto deadline = Clock::now() + 10s; others.size() < 2 && Clock::now() < deadline;) {
      read_reply(10ms);
    }
    EXPECT_EQ(others, (std::set<std::string>{"list", "ping"}));

    // The studio answers them all: each call has exactly one reply.
    std::size_t held_calls = 0;
    {
      std::lock_guard lock(mutex);
      holding = false;
      held_calls = held.size();
      for (const auto& respond : held) respond(StudioAct{StudioAct::Kind::kAnswer, answer});
    }
    for (const auto deadline = Clock::now() + 60s;
         answers.size() < static_cast<std::size_t>(c.calls) && Clock::now() < deadline;) {
      read_reply(100ms);
    }
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(c.calls));
    const auto once = [](const auto& replies) { return replies.second == 1; };
    EXPECT_TRUE(std::all_of(answers.begin(), answers.end(), once));
    EXPECT_EQ(static_cast<std::size_t>(successes), held_calls);
    EXPECT_GE(successes, std::min(c.calls, 500));

    // A call right after finds a descriptor, and an idle connection or a new one.
    server.process.send(tool_call_line(c.calls + 1, "get_project", {{"project_id", 1}}) + "\n");
    EXPECT_EQ(server.process.read_line(), tool_reply_line(c.calls + 1, succeeded, false));
    // Idle connections beyond 64 go within a second of the burst's end, far
    // sooner than their idle limit.
    const auto give_up = Clock::now() + 10s;
    while (studio.open_connection_count() > 64 && Clock::now() < give_up) std::this_thread::sleep_for(10ms);
    EXPECT_LE(studio.open_connection_count(), 64u) << studio.connection_count() << " opened";
  }
}

#ifndef TARNEVO_SANITIZED
// Hundreds of megabytes: the Release suite only.
TEST(LongLine, ItsPeakStaysWithinThreeTimesItsSizeAndItsMemoryIsGivenBack) {
  constexpr std::size_t kContent = 256 * kMiB;
  ScriptedStudio studio(ScriptedStudio::acting([](const ScriptedRequest&) {
    return StudioAct{StudioAct::Kind::kAnswer, ok_body(R"({"saved":true})")};
  }));
  LinkedServer server(studio.url());
  const auto before = server.process.memory();

  std::string line = tool_call_line(1, "update_chapter_content", {{"chapter_id", 3}, {"content", ""}});
  line.insert(line.find(R"("content":"")") + 11, std::string(kContent, 'x'));
  server.process.send_line(line);
  line = {};
  EXPECT_EQ(server.process.read_line(60s), tool_reply_line(1, "{\n  \"saved\": true\n}", false));
  ASSERT_EQ(studio.request_count(), 1u);

  const auto peak = server.process.memory().peak;
  EXPECT_LE(peak, before.resident + 3 * kContent) << "peak " << peak / kMiB << " MiB";
  // The memory goes back once the reply is out.
  const auto after = server.process.memory_once_resident_at_most(before.resident + 64 * kMiB);
  EXPECT_LE(after.resident, before.resident + 64 * kMiB)
      << "resident " << after.resident / kMiB << " MiB, " << before.resident / kMiB
      << " MiB after the handshake";
}
#endif

// A value nested `depth` levels deep: arrays, or objects of one member.
std::string nested(std::size_t depth, bool objects) {
  if (!objects) return std::string(depth, '[') + std::string(depth, ']');
  std::string text;
  text.reserve(6 * depth + 1);
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  return text + '1' + std::string(depth, '}');
}

constexpr std::size_t kDeep = 1'000'000;

// The library's values take some twenty to thirty times the text of levels
// this small (an array of 24 bytes holding one element of 16 for each "[",
// a map of 48 bytes with a node of 80 for each {"a":); a copy of the value
// on the way, or any rendering that grows faster than the text, passes this.
constexpr std::size_t kValueCost = 40;

TEST(DeepLine, AValueOfAnyDepthAnywhereIsAnsweredAndSoIsTheNextLine) {
  ScriptedStudio studio(ScriptedStudio::acting([](const ScriptedRequest&) {
    return StudioAct{StudioAct::Kind::kAnswer, ok_body("1")};
  }));
  LinkedServer server(studio.url());
  const auto handshake = server.process.memory();
  const auto call = [](const std::string& params) {
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)" + params + "}";
  };
  const auto error = [](int code, const std::string& message) {
    return R"({"jsonrpc":"2.0","id":1,"error":{"code":)" + std::to_string(code) + R"(,"message":)" +
           json(message).dump() + "}}";
  };
  const std::string pong = R"({"jsonrpc":"2.0","id":1,"result":{}})";
  const std::string answered = tool_reply_line(1, "1", false);
  // The arrays first: the peak only grows, and each case is held to its own line.
  for (const bool objects : {false, true}) {
    const std::string deep = nested(kDeep, objects);
    const std::string found = objects ? "map" : "sequence";
    const struct {
      const char* what;
      std::string line;
      std::optional<std::string> reply;  // none for a line that is no request
    } cases[] = {
        {"under an unknown argument",
         call(R"({"name":"get_project","arguments":{"project_id":1,"x":)" + deep + "}}"), answered},
        {"as a known integer field",
         call(R"({"name":"get_project","arguments":{"project_id":)" + deep + "}}"),
         error(-32602, "failed to deserialize parameters: invalid type: " + found + ", expected i64")},
        {"under _meta",
         call(R"({"_meta":)" + deep + R"(,"name":"get_project","arguments":{"project_id":1}})"), answered},
        // Only an object is a ping's params.
        {"as a ping's params", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + deep + "}",
         objects ? pong : error(-32601, "ping")},
        {"as the id of a cancellation",
         R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + deep + "}}",
         std::nullopt},
        {"in a response of the client", R"({"jsonrpc":"2.0","id":1,"result":)" + deep + "}", std::nullopt},
    };
    for (const auto& c : cases) {
      const std::string what = std::string(c.what) + (objects ? ", objects" : ", arrays");
      server.process.send_line(c.line);
      if (c.reply) {
        EXPECT_EQ(server.process.read_line(60s), *c.reply) << what;
      }
      server.process.send_line(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
      EXPECT_EQ(server.process.read_line(60s), R"({"jsonrpc":"2.0","id":2,"result":{}})") << what;
      if (kMemoryIsMeasured) {
        const auto peak = server.process.memory().peak;
        std::cout << what << ": a line of " << c.line.size() << " bytes, peak resident "
                  << handshake.peak / 1024 << " kB after the handshake, " << peak / 1024
                  << " kB after the next line\n";
        EXPECT_LE(peak, handshake.peak + kValueCost * c.line.size()) << what;
      }
    }
  }
  EXPECT_EQ(studio.request_count(), 4u);
  server.process.close_stdin();
  EXPECT_EQ(server.process.wait_exit(), 0);
}

TEST(DeepLine, BeforeInitializeAPingIsAnsweredAndAnyOtherMessageIsReportedWhole) {
  const std::string banner = "tarnevo-comic-mcp: 启动 (source=Claude (sidecar))\n";
  const std::string failed = "Error: 启动 MCP stdio server 失败\n\nCaused by:\n    ";
  for (const bool objects : {false, true}) {
    const std::string deep = nested(kDeep, objects);
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + deep + "}";
    const std::string call =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":)" + deep + "}}";
    // A ping whose params are an object is answered, and the handshake goes on.
    std::vector<std::pair<std::string, std::string>> reported = {
        {call, R"(request {"id":1,"method":"tools/call","params":{"arguments":)" + deep + R"(,"name":"x"}})"},
    };
    if (objects) {
      ServerProcess server;
      server.send_line(ping);
      EXPECT_EQ(server.read_line(60s), R"({"jsonrpc":"2.0","id":1,"result":{}})");
      EXPECT_NE(server.handshake(), "");
      server.close_stdin();
      EXPECT_EQ(server.wait_exit(), 0);
    } else {
      reported.emplace_back(ping, R"(request {"id":1,"method":"ping","params":)" + deep + "}");
    }
    for (const auto& [line, received] : reported) {
      ServerProcess server;
      server.send_line(R"({"jsonrpc":"2.0","id":0,"method":"ping"})");
      EXPECT_EQ(server.read_line(), R"({"jsonrpc":"2.0","id":0,"result":{}})");
      const auto started = server.memory();
      server.send_line(line);
      EXPECT_EQ(server.wait_exit(60s), 1);
      EXPECT_TRUE(server.stderr_text() ==
                  banner + failed + "expect initialized request, but received: " + received + "\n")
          << server.stderr_text().substr(0, 300);
      EXPECT_EQ(server.read_line(), std::nullopt);
      if (kMemoryIsMeasured) {
        const auto peak = server.peak_at_exit();
        std::cout << received.substr(0, 40) << "…: a line of " << line.size() << " bytes, peak resident "
                  << started.peak / 1024 << " kB before it, " << peak / 1024 << " kB at the exit\n";
        EXPECT_LE(peak, started.peak + kValueCost * line.size()) << received.substr(0, 40);
      }
    }
  }
}

}  // namespace
}  // namespace tarnevo::test
