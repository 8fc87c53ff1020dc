// The real binary against replies at the size limit of 64 MiB: one of
// exactly that size is answered whole without the memory peak growing past a
// few times the body, its memory is given back once it is out, and one byte
// more fails that call alone.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/scripted_studio.hpp"
#include "support/studio_calls.hpp"

namespace tarnevo::test {
namespace {

using nlohmann::json;
using Kind = StudioAct::Kind;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kLimit = 64 * kMiB;

int project_of(const ScriptedRequest& request) {
  return json::parse(request.body)["args"]["id"].get<int>();
}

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
      // Keys out of order in every object.
      {"large objects",
       [&](int i) { return R"({"z":")" + filler + R"(","a":)" + std::to_string(i) + R"(,"m":[true,null,1.5]})"; }},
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
    std::cout << shape.what << ": body " << reply.body.size() << " bytes, peak resident " << handshake.peak / 1024
              << " kB after the handshake, " << peak / 1024 << " kB after the reply\n";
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
