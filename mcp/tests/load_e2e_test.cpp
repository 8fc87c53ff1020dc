// The real binary under load: thousands of tool calls with hundreds waiting
// at once, a line of tens of megabytes, and a thousand lines that need no
// answer in front of one that does.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "support/scripted_studio.hpp"
#include "support/studio_calls.hpp"

namespace tarnevo::test {
namespace {

using nlohmann::json;

// The studio's data for the call that asked for project `k`: its own number
// and a padding whose length depends on it, so that replies differ in size.
json project_data(int k) {
  return {{"project", k}, {"pad", std::string(static_cast<std::size_t>(k * 7919 % 3000), 'x')}};
}

int project_of(const ScriptedRequest& request) { return json::parse(request.body)["args"]["id"].get<int>(); }

TEST(Load, TenThousandCallsWith512InFlightAreEachAnsweredOnceWithTheirOwnResult) {
  constexpr int kCalls = 10'000;
  constexpr int kInFlight = 512;
  // The first kInFlight requests wait until all of them are at the studio at
  // once; after that every request is answered after a random delay.
  std::vector<std::pair<ScriptedStudio::Respond, StudioAct>> held;
  bool released = false;
  std::mt19937 random(20250611);
  ScriptedStudio studio([&](const ScriptedRequest& request, const ScriptedStudio::Respond& respond) {
    StudioAct act{StudioAct::Kind::kAnswer, ok_body(project_data(project_of(request)).dump()),
                  std::chrono::milliseconds(random() % 8)};
    if (released) return respond(std::move(act));
    held.emplace_back(respond, std::move(act));
    if (held.size() < kInFlight) return;
    released = true;
    for (auto& [waiting, waiting_act] : held) waiting(std::move(waiting_act));
    held.clear();
  });
  LinkedServer server(studio.url());

  // Call k has the id k / 2, an integer for even k and a string for odd k,
  // so that the integer 3 and the string "3" are both under way. Every
  // seventh call is cancelled right after it is sent, which stops nothing.
  std::map<std::string, int> outstanding;  // the id's JSON text -> k
  int sent = 0;
  const auto next_call = [&] {
    const json id = sent % 2 == 0 ? json(sent / 2) : json(std::to_string(sent / 2));
    outstanding[id.dump()] = sent;
    std::string lines = tool_call_line(id, "get_project", {{"project_id", sent}}) + "\n";
    if (sent++ % 7 == 0) {
      lines +=
          json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", id}}}}
              .dump() +
          "\n";
    }
    return lines;
  };
  std::string burst;
  while (sent < kInFlight) burst += next_call();
  server.process.send(burst);

  for (int answered = 0; answered < kCalls; ++answered) {
    const auto line = server.process.read_line(60s);
    ASSERT_TRUE(line) << "no reply after " << answered << " replies, " << studio.request_count()
                      << " requests at the studio";
    const json id = json::parse(*line)["id"];
    const auto found = outstanding.find(id.dump());
    ASSERT_NE(found, outstanding.end()) << "a reply for no call under way: " << line->substr(0, 200);
    ASSERT_EQ(*line, tool_reply_line(id, project_data(found->second).dump(2), false));
    outstanding.erase(found);
    if (sent < kCalls) server.process.send(next_call());
  }
  server.process.close_stdin();
  EXPECT_EQ(server.process.read_line(), std::nullopt);
  EXPECT_EQ(server.process.wait_exit(), 0);
  EXPECT_EQ(studio.request_count(), static_cast<std::size_t>(kCalls));
}

// Text of `size` bytes with everything a JSON writer must take care of:
// quotes, backslashes, control characters and multibyte characters.
std::string awkward_text(std::size_t size) {
  const std::string piece = "漫剧第一章「引子」 \"quoted\" back\\slash\ttab\nline\x01\x1f end. ";
  std::string text;
  text.reserve(size + piece.size());
  while (text.size() < size) text += piece;
  return text;
}

TEST(Load, ALineOf64MiBReachesTheStudioIntact) {
  ScriptedStudio studio(ScriptedStudio::acting([](const ScriptedRequest&) {
    return StudioAct{StudioAct::Kind::kAnswer, ok_body(R"({"saved":true})")};
  }));
  LinkedServer server(studio.url());
  const std::string content = awkward_text(std::size_t{64} << 20);
  // The ping behind the long line, in the same write, is answered as well.
  server.process.send(tool_call_line(1, "update_chapter_content", {{"chapter_id", 7}, {"content", content}}) +
                      "\n"
                      R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                      "\n");
  std::vector<std::string> replies;
  for (int i = 0; i < 2; ++i) {
    auto line = server.process.read_line(60s);
    ASSERT_TRUE(line) << "reply " << i;
    replies.push_back(std::move(*line));
  }
  std::sort(replies.begin(), replies.end());
  EXPECT_EQ(replies[0], tool_reply_line(1, "{\n  \"saved\": true\n}", false));
  EXPECT_EQ(replies[1], R"({"jsonrpc":"2.0","id":2,"result":{}})");

  ASSERT_EQ(studio.request_count(), 1u);
  const json expected = {{"args", {{"content", content}, {"id", 7}}},
                         {"source", "Claude (sidecar)"},
                         {"tool", "update_chapter_content"}};
  EXPECT_TRUE(studio.requests()[0].body == expected.dump()) << "the body differs from the compact request";
  server.process.close_stdin();
  EXPECT_EQ(server.process.wait_exit(), 0);
}

TEST(Load, AThousandLinesWithoutAnswerDoNotHoldUpTheRequestBehindThem) {
  ScriptedStudio studio(ScriptedStudio::acting([](const ScriptedRequest& request) {
    return StudioAct{StudioAct::Kind::kAnswer, ok_body(json::parse(request.body)["args"].dump())};
  }));
  LinkedServer server(studio.url());
  // Skipped lines (no "jsonrpc"), notifications known and unknown,
  // cancellations of requests that do not exist, and responses: none of
  // them is answered.
  const std::string quiet[] = {
      R"({"method":"custom/thing","n":1})",
      R"({"method":"notifications/custom","id":4})",
      R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":1,"progress":2}})",
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":99}})",
      R"({"jsonrpc":"2.0","method":"custom/thing"})",
      R"({"jsonrpc":"2.0","id":5,"result":{}})",
  };
  std::string burst;
  for (std::size_t i = 0; i < 1000; ++i) burst += quiet[i % std::size(quiet)] + "\r\n";
  burst += tool_call_line(1, "get_project", {{"project_id", 3}}) + "\n";
  server.process.send(burst);
  // Nothing more is sent: the call must be read from what is buffered.
  EXPECT_EQ(server.process.read_line(), tool_reply_line(1, "{\n  \"id\": 3\n}", false));
  server.process.close_stdin();
  EXPECT_EQ(server.process.read_line(), std::nullopt);
  EXPECT_EQ(server.process.wait_exit(), 0);
  EXPECT_EQ(studio.request_count(), 1u);
}

}  // namespace
}  // namespace tarnevo::test
