// The real binary against clients that push it: one that stops reading its
// replies, one that sends a line of hundreds of megabytes, and one that ends
// its input while standard output is blocked. What the server holds stays
// bounded, what it freed goes back to the system, and it still ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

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
  std::size_t sent = static_cast<std::size_t>(std::count(flood.begin(), flood.begin() + taken, '\n'));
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
      << "resident " << after.resident / kMiB << " MiB, " << before.resident / kMiB << " MiB after the handshake";
}
#endif

}  // namespace
}  // namespace tarnevo::test
