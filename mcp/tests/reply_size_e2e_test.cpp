// The real binary against replies at the size limit of 64 MiB: one of
// exactly that size is answered whole without the memory peak growing past a
// few times the body, its memory is given back once it is out, and one byte
// more fails that call alone. Many large replies at once hold no more than
// the reply budget and one reply, and every call is still answered.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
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

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kLimit = 64 * kMiB;

int project_of(const ScriptedRequest& request) { return json::parse(request.body)["args"]["id"].get<int>(); }

// A success of exactly `limit` bytes whose data is an array of the objects
// that `element` gives, as many as fit, with blanks after it; and the result
// text that the reply must give: each element pretty-printed on its own by
// the JSON library.
struct ArrayReply {
  std::string body;
  std::string text;
};

template <class Element>
ArrayReply array_reply(std::size_t limit, Element element) {
  ArrayReply reply{R"({"ok":true,"data":[)", "[\n"};
  for (int i = 0;; ++i) {
    const std::string item = element(i);
    if (reply.body.size() + item.size() + 3 > limit) break;
    if (i > 0) {
      reply.body += ',';
      reply.text += ",\n";
    }
    reply.body += item;
    const std::string alone = json::array({json::parse(item)}).dump(2);  // "[\n" + element + "\n]"
    reply.text.append(alone, 2, alone.size() - 4);
  }
  reply.body += ']';
  reply.body.append(limit - reply.body.size() - 1, ' ');
  reply.body += '}';
  reply.text += "\n]";
  return reply;
}

TEST(LargeReplies, AtTheLimitIsAnsweredWithinFourTimesTheBodyOfMemory) {
#ifdef TARNEVO_SANITIZED
  GTEST_SKIP() << "memory figures mean nothing under a sanitizer";
#endif
  struct Shape {
    const char* what;
    std::function<std::string(int)> element;
  };
  const std::string filler(1000, 'y');
  const Shape shapes[] = {
      {"small objects", [](int) { return std::string(R"({"id":12345,"name":"abc","tags":["x","y"]})"); }},
      // Some 163 MiB of text, well over twice the body, within its limit.
      {"small objects with much indentation", [](int) { return std::string(R"({"a":1,"b":[true,null]})"); }},
      // Keys out of order in every object.
      {"large objects",
       [&](int i) {
         return R"({"z":")" + filler + R"(","a":)" + std::to_string(i) + R"(,"m":[true,null,1.5]})";
       }},
  };
  for (const Shape& shape : shapes) {
    const ArrayReply reply = array_reply(kLimit, shape.element);
    ASSERT_EQ(reply.body.size(), kLimit);
    ScriptedStudio studio(ScriptedStudio::acting([&](const ScriptedRequest& request) {
      return StudioAct{Kind::kAnswer, project_of(request) == 1 ? reply.body : ok_body("2")};
    }));
    LinkedServer server(studio.url());
    const auto handshake = server.process.memory();
    server.process.send(tool_call_line(1, "get_project", {{"project_id", 1}}) + "\n");
    const auto line = server.process.read_line(120s);
    ASSERT_TRUE(line) << shape.what;
    const std::size_t peak = server.process.memory().peak;
    std::cout << shape.what << ": body " << reply.body.size() << " bytes, peak resident "
              << handshake.peak / 1024 << " kB after the handshake, " << peak / 1024
              << " kB after the reply\n";
    // Not EXPECT_EQ: the lines are hundreds of megabytes long.
    EXPECT_TRUE(*line == tool_reply_line(1, reply.text, false)) << shape.what << ": " << line->substr(0, 300);
    EXPECT_LE(peak, handshake.peak + 4 * reply.body.size()) << shape.what;
    // Once the reply is out, its memory goes back to the system.
    const auto after = server.process.memory_once_resident_at_most(handshake.resident + 64 * kMiB);
    EXPECT_LE(after.resident, handshake.resident + 64 * kMiB)
        << shape.what << ": resident " << after.resident / kMiB << " MiB, " << handshake.resident / kMiB
        << " MiB after the handshake";
    server.process.send(tool_call_line(2, "get_project", {{"project_id", 2}}) + "\n");
    EXPECT_EQ(server.process.read_line(), tool_reply_line(2, "2", false)) << shape.what;
  }
}

// A success whose data is `element` over and over, about `size` bytes; and
// its result text.
ArrayReply repeated_reply(std::size_t size, const std::string& element) {
  const std::string alone = json::array({json::parse(element)}).dump(2);
  const std::string pretty = alone.substr(2, alone.size() - 4);
  ArrayReply reply{R"({"ok":true,"data":[)", "[\n"};
  const std::size_t count = size / (element.size() + 1);
  reply.body.reserve(size + 32);
  reply.text.reserve(count * (pretty.size() + 2) + 2);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      reply.body += ',';
      reply.text += ",\n";
    }
    reply.body += element;
    reply.text += pretty;
  }
  reply.body += "]}";
  reply.text += "\n]";
  return reply;
}

TEST(ManyLargeReplies, AnsweredAtOnceTheyHoldNoMoreThanTheBudgetAndEveryCallIsAnsweredOnce) {
#ifdef TARNEVO_SANITIZED
  GTEST_SKIP() << "memory figures mean nothing under a sanitizer";
#endif
  using Clock = std::chrono::steady_clock;
  constexpr int kCalls = 64;
  // Smaller than the limit, to keep the test short, yet together several
  // times the budget of 512 MiB: each result text is three times its body.
  struct Case {
    const char* what;
    std::size_t body;
    std::size_t read_rate;  // bytes per second, 0 for as fast as they come
    bool ping;              // a ping sent during the burst is answered within a second
  };
  const Case cases[] = {
      {"read at once", 8 * kMiB, 0, true},
      {"read at 50 MiB/s", 8 * kMiB, 50 * kMiB, false},
  };
  for (const Case& c : cases) {
    ArrayReply reply = repeated_reply(c.body, R"({"a":1,"b":[true,null]})");
    const auto body = std::make_shared<const std::string>(std::move(reply.body));
    // Every reply line is this after its id.
    const std::string before_id = R"({"jsonrpc":"2.0","id":)";
    const std::string after_id = tool_reply_line(0, reply.text, false).substr(before_id.size() + 1);
    reply.text = {};
    // The studio holds the calls until all have come, then answers them all at once.
    std::vector<ScriptedStudio::Respond> held;
    ScriptedStudio studio([&](const ScriptedRequest&, ScriptedStudio::Respond respond) {
      held.push_back(std::move(respond));
      if (held.size() < kCalls) return;
      for (auto& answer : held) answer(StudioAct{Kind::kAnswer, "", 0ms, body});
    });
    LinkedServer server(studio.url());
    std::string calls;
    for (int id = 1; id <= kCalls; ++id)
      calls += tool_call_line(id, "get_project", {{"project_id", id}}) + "\n";
    server.process.send(calls);
    const auto deadline = Clock::now() + 30s;
    while (studio.request_count() < kCalls && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(studio.request_count(), static_cast<std::size_t>(kCalls)) << c.what;
    const auto start = Clock::now();
    server.process.pace_output(c.read_rate);
    if (c.ping) {
      std::this_thread::sleep_for(200ms);  // the burst is under way
      server.process.send_line(R"({"jsonrpc":"2.0","id":"ping","method":"ping"})");
    }
    const auto ping_sent = Clock::now();
    std::set<int> answered;
    std::optional<Clock::duration> ping_answered;
    while (answered.size() < kCalls || (c.ping && !ping_answered)) {
      const auto line = server.process.read_line(120s);
      ASSERT_TRUE(line) << c.what << ": " << answered.size() << " answered";
      if (*line == R"({"jsonrpc":"2.0","id":"ping","result":{}})") {
        ping_answered = Clock::now() - ping_sent;
        continue;
      }
      ASSERT_TRUE(line->starts_with(before_id)) << line->substr(0, 100);
      const int id = std::stoi(line->substr(before_id.size()));
      EXPECT_TRUE(answered.insert(id).second) << c.what << ": answered twice: " << id;
      // Not EXPECT_EQ: the lines are tens of megabytes long.
      const std::string id_text = std::to_string(id);
      EXPECT_TRUE(line->size() == before_id.size() + id_text.size() + after_id.size() &&
                  line->compare(before_id.size(), id_text.size(), id_text) == 0 &&
                  line->compare(before_id.size() + id_text.size(), std::string::npos, after_id) == 0)
          << c.what << ": " << id << ": " << line->substr(0, 200);
    }
    const auto took = std::chrono::duration<double>(Clock::now() - start).count();
    const std::size_t peak = server.process.memory().peak;
    std::cout << c.what << ": " << kCalls << " replies of " << body->size() / kMiB << " MiB answered in "
              << took << " s at a peak resident of " << peak / kMiB << " MiB";
    if (ping_answered)
      std::cout << ", a ping in " << std::chrono::duration<double>(*ping_answered).count() << " s";
    std::cout << "\n";
    EXPECT_LT(peak, 1024 * kMiB) << c.what;
    if (c.ping) {
      EXPECT_LT(ping_answered.value_or(Clock::duration::max()), 1s) << c.what;
    }
    server.process.pace_output(0);
    server.process.send(tool_call_line(kCalls + 1, "get_project", {{"project_id", 1}}) + "\n");
    EXPECT_EQ(server.process.read_line(60s)->size(), before_id.size() + 2 + after_id.size()) << c.what;
  }
}

// Nesting makes a text that grows with the square of the depth: its limit is
// found while it is written, long before it has been built whole.
TEST(LargeReplies, PastTheTextLimitOnlyThatCallFails) {
#ifdef TARNEVO_SANITIZED
  GTEST_SKIP() << "memory figures mean nothing under a sanitizer";
#endif
  // Arrays nested 127 deep around zeros: each zero is a line of 254 blanks.
  const auto zeros = [](std::size_t size) {
    std::string body = R"({"ok":true,"data":)" + std::string(127, '[');
    const std::string end = std::string(127, ']') + "}";
    body.reserve(size);
    while (body.size() + 2 + end.size() <= size) body += "0,";
    body.back() = ' ';
    return body + end;
  };
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"a million levels of arrays",
       R"({"ok":true,"data":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}"},
      {"4 MiB of zeros 127 levels deep", zeros(4 * kMiB)},
      {"60 MiB of zeros 127 levels deep", zeros(60 * kMiB)},
  };
  for (const auto& c : cases) {
    ScriptedStudio studio(ScriptedStudio::acting([&](const ScriptedRequest& request) {
      return StudioAct{Kind::kAnswer, project_of(request) == 1 ? c.body : ok_body("2")};
    }));
    LinkedServer server(studio.url());
    const auto handshake = server.process.memory();
    const auto sent = std::chrono::steady_clock::now();
    server.process.send(tool_call_line(1, "get_project", {{"project_id", 1}}) + "\n");
    EXPECT_EQ(server.process.read_line(60s), tool_reply_line(1, kUnreadableText, true)) << c.what;
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    const std::size_t peak = server.process.memory().peak;
    std::cout << c.what << ": body " << c.body.size() << " bytes, unreadable after " << took.count()
              << " ms, peak resident " << handshake.peak / kMiB << " MiB after the handshake, " << peak / kMiB
              << " MiB after the reply\n";
    EXPECT_LT(peak, 1024 * kMiB) << c.what;
    server.process.send(tool_call_line(2, "get_project", {{"project_id", 2}}) + "\n");
    EXPECT_EQ(server.process.read_line(), tool_reply_line(2, "2", false)) << c.what;
  }
}

TEST(LargeReplies, PastTheLimitOnlyThatCallFails) {
  std::string over = ok_body("1");
  over.resize(kLimit + 1, ' ');
  ScriptedStudio studio(ScriptedStudio::acting([&](const ScriptedRequest& request) {
    return StudioAct{Kind::kAnswer, project_of(request) == 1 ? over : ok_body("2")};
  }));
  LinkedServer server(studio.url());
  server.process.send(tool_call_line(1, "get_project", {{"project_id", 1}}) + "\n");
  EXPECT_EQ(server.process.read_line(60s), tool_reply_line(1, kUnreadableText, true));
  server.process.send(tool_call_line(2, "get_project", {{"project_id", 2}}) + "\n");
  EXPECT_EQ(server.process.read_line(), tool_reply_line(2, "2", false));
  server.process.close_stdin();
  EXPECT_EQ(server.process.wait_exit(), 0);
}

}  // namespace
}  // namespace tarnevo::test
