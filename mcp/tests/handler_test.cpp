// The request handler: which requests it serves, the exact text of every
// answer, the server information and the refusals of tools/call.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "session/handler.hpp"
#include "session/instructions.hpp"
#include "session/wire.hpp"

namespace tarnevo::session {
namespace {

using nlohmann::json;
using protocol::kProtocolVersion;
using protocol::Request;
using protocol::served_method;

// A null pointer means the request has no "params" at all, which differs from the JSON text
// "null": that text is parsed into a value that is present. The ping rows depend on the
// difference, as a ping without params is served and one with "null" is not.
constexpr const char* kNoParams = nullptr;

// The answer to one request as compact JSON text: the result, or the error
// object. `params` is JSON text, or kNoParams for a request without "params".
std::string answer(std::string method, const char* params) {
  // Stays empty for kNoParams, so that absent params reach served_method and the request as absent
  // and not as a JSON null.
  std::optional<json> decoded;
  if (params != kNoParams) decoded = json::parse(params);
  // The method and params are copied, not moved: braced initializers are evaluated from left to
  // right, so a move into the earlier members would leave served_method looking at emptied values.
  // The id 7 has to match the one given to reply_line and written in the head below.
  Request request{7, method, decoded, served_method(method, decoded)};
  asio::io_context io;
  auto future = asio::co_spawn(io, handle_request(std::make_shared<const ComicServer>(), std::move(request)),
                               asio::use_future);
  // The coroutine makes progress only inside run(), on this thread, and run() returns once no work
  // is left. Calling get() before it would wait forever. An exception thrown by the handler is
  // kept in the future and comes out of get().
  io.run();
  // The reply line without its envelope {"jsonrpc":"2.0","id":7,"result":…}.
  const std::string line = reply_line(7, future.get()).str();
  // Only the length of this text is used, to start the search behind the colons of "jsonrpc" and
  // "id". The next colon is then the one after "result" or "error", whichever the reply has.
  const std::string head = R"({"jsonrpc":"2.0","id":7,)";
  const std::size_t colon = line.find(':', head.size());
  // Drops everything up to that colon and the envelope's closing brace. For
  // {"jsonrpc":"2.0","id":7,"result":{}} the line has 36 characters and the colon is at 32, so the
  // two characters from 33 on remain: {}.
  return line.substr(colon + 1, line.size() - colon - 2);
}

// Lives as long as the program, so the case tables can keep its c_str() pointer.
const std::string kInitialize =
    R"({"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"c","version":"1"}})";

// Calls the lookup directly, without running a handler. A null result stands both for a name that
// is not served and for params of the wrong form; the lookup does not tell the two apart.
TEST(ServedMethod, ParamsMustHaveTheFormOfTheirMethod) {
  struct Case {
    const char* method;
    const char* params;
    bool known;
  };
  // Most refused rows differ from an accepted one in a single point, so a failure names the rule
  // that changed. Any string will do as protocolVersion and extra members are allowed, but a
  // missing or wrongly typed required member is refused. For tools/call, "arguments" may be
  // absent, null or an object, but not a string or an array. Method names are case-sensitive.
  const Case cases[] = {
      {"initialize", kInitialize.c_str(), true},
      {"initialize",
       R"({"protocolVersion":"1.0","capabilities":{"x":1},"clientInfo":{"name":"c","version":"1","title":"t"},"extra":[]})",
       true},
      {"initialize", kNoParams, false},
      {"initialize", R"({"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"c"}})",
       false},
      {"initialize",
       R"({"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"c","version":1}})", false},
      {"initialize", R"({"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":"c"})", false},
      {"initialize", R"({"protocolVersion":"2025-11-25","clientInfo":{"name":"c","version":"1"}})", false},
      {"initialize",
       R"({"protocolVersion":20251125,"capabilities":{},"clientInfo":{"name":"c","version":"1"}})", false},
      {"initialize", R"({"capabilities":{},"clientInfo":{"name":"c","version":"1"}})", false},
      {"ping", kNoParams, true},
      {"ping", "{}", true},
      {"ping", R"({"_meta":{"progressToken":1}})", true},
      {"ping", R"("x")", false},
      {"ping", "null", false},
      {"ping", "[]", false},
      {"tools/list", R"({"cursor":"c"})", true},
      {"tools/list", "7", false},
      {"tools/call", R"({"name":"t"})", true},
      {"tools/call", R"({"name":"t","arguments":{},"task":{},"_meta":{}})", true},
      {"tools/call", R"({"name":"t","arguments":null})", true},
      {"tools/call", R"({"arguments":{}})", false},
      {"tools/call", R"({"name":5})", false},
      {"tools/call", R"({"name":"t","arguments":"x"})", false},
      {"tools/call", R"({"name":"t","arguments":[]})", false},
      {"tools/call", kNoParams, false},
      {"completion/complete",
       R"({"ref":{"type":"ref/prompt","name":"p"},"argument":{"name":"a","value":"v"}})", true},
      {"completion/complete", R"({"argument":{}})", false},
      {"prompts/list", kNoParams, true},
      {"resources/list", "{}", true},
      {"resources/templates/list", kNoParams, true},
      {"roots/list", kNoParams, false},
      {"Ping", kNoParams, false},
      {"foo/bar", "{}", false},
      {"", kNoParams, false},
  };
  for (const auto& c : cases) {
    // Declared inside the loop, so that a row without params does not inherit those of the row
    // before.
    std::optional<json> params;
    if (c.params != kNoParams) params = json::parse(c.params);
    EXPECT_EQ(served_method(c.method, params) != nullptr, c.known)
        << c.method << " " << (c.params ? c.params : "(none)");
  }
}

// Compares whole texts, so the order of keys and the spacing count as well as the values. Each row
// gets its own io_context and ComicServer through answer(), so no row depends on an earlier one.
TEST(HandleRequest, EveryRowOfTheDispatchTable) {
  struct Case {
    const char* method;
    const char* params;
    std::string expected;
  };
  // The error rows carry -32601, JSON-RPC's "method not found", with the method's name as the
  // message. Known methods with malformed params get the same code, not -32602: tools/call with
  // "arguments":"x" is answered as if tools/call did not exist.
  const Case cases[] = {
      {"initialize", kInitialize.c_str(), server_information_json(kProtocolVersion)},
      // A later initialize gets the server's own version whatever it asks for.
      {"initialize",
       R"({"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"c","version":"1"}})",
       server_information_json(kProtocolVersion)},
      {"ping", kNoParams, "{}"},
      {"ping", R"({"_meta":{}})", "{}"},
      {"completion/complete",
       R"({"ref":{"type":"ref/prompt","name":"p"},"argument":{"name":"a","value":"v"}})",
       R"({"completion":{"values":[]}})"},
      {"prompts/list", kNoParams, R"({"prompts":[]})"},
      {"prompts/list", R"({"cursor":"x"})", R"({"prompts":[]})"},
      {"resources/list", kNoParams, R"({"resources":[]})"},
      {"resources/templates/list", "{}", R"({"resourceTemplates":[]})"},
      {"logging/setLevel", R"({"level":"debug"})", R"({"code":-32601,"message":"logging/setLevel"})"},
      {"prompts/get", R"({"name":"p"})", R"({"code":-32601,"message":"prompts/get"})"},
      {"resources/read", R"({"uri":"u"})", R"({"code":-32601,"message":"resources/read"})"},
      {"resources/subscribe", R"({"uri":"u"})", R"({"code":-32601,"message":"resources/subscribe"})"},
      {"resources/unsubscribe", R"({"uri":"u"})", R"({"code":-32601,"message":"resources/unsubscribe"})"},
      {"tasks/get", R"({"taskId":"t"})", R"({"code":-32601,"message":"tasks/get"})"},
      {"tasks/list", kNoParams, R"({"code":-32601,"message":"tasks/list"})"},
      {"tasks/result", R"({"taskId":"t"})", R"({"code":-32601,"message":"tasks/result"})"},
      {"tasks/cancel", R"({"taskId":"t"})", R"({"code":-32601,"message":"tasks/cancel"})"},
      // A refused method is refused whatever its params.
      {"logging/setLevel", "{}", R"({"code":-32601,"message":"logging/setLevel"})"},
      {"prompts/get", kNoParams, R"({"code":-32601,"message":"prompts/get"})"},
      {"resources/read", R"({"uri":1})", R"({"code":-32601,"message":"resources/read"})"},
      {"resources/subscribe", "[]", R"({"code":-32601,"message":"resources/subscribe"})"},
      {"tasks/get", R"({"taskId":1})", R"({"code":-32601,"message":"tasks/get"})"},
      {"tasks/cancel", "{}", R"({"code":-32601,"message":"tasks/cancel"})"},
      {"foo/bar", R"({"a":1})", R"({"code":-32601,"message":"foo/bar"})"},
      {"工具/列表", kNoParams, R"({"code":-32601,"message":"工具/列表"})"},
      // Known methods whose params do not have their form.
      {"tools/call", R"({"arguments":{}})", R"({"code":-32601,"message":"tools/call"})"},
      {"tools/call", R"({"name":"list_projects","arguments":"x"})",
       R"({"code":-32601,"message":"tools/call"})"},
      {"initialize", R"({"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"c"}})",
       R"({"code":-32601,"message":"initialize"})"},
      {"ping", R"("x")", R"({"code":-32601,"message":"ping"})"},
      {"tools/list", "[]", R"({"code":-32601,"message":"tools/list"})"},
      {"completion/complete", "{}", R"({"code":-32601,"message":"completion/complete"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer(c.method, c.params), c.expected) << c.method << " " << (c.params ? c.params : "(none)");
  }
}

TEST(HandleRequest, ToolCallRefusals) {
  // The rows fix which refusal wins when several apply. The form of the params comes first: a
  // string as "arguments" gives -32601 even with a task present. A task then changes the answer
  // for an unknown tool from "tool not found" to -32603, while "task":null counts as no task. Tool
  // names must match exactly, without trimming or case folding.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name":"LIST_PROJECTS"})", R"({"code":-32602,"message":"tool not found"})"},
      {R"({"name":" list_projects"})", R"({"code":-32602,"message":"tool not found"})"},
      {R"({"name":"list_projects "})", R"({"code":-32602,"message":"tool not found"})"},
      {R"({"name":"","arguments":{}})", R"({"code":-32602,"message":"tool not found"})"},
      {R"({"name":"no_such_tool"})", R"({"code":-32602,"message":"tool not found"})"},
      {R"({"name":"no_such_tool","task":null})", R"({"code":-32602,"message":"tool not found"})"},
      {R"({"name":"no_such_tool","task":{}})",
       R"({"code":-32603,"message":"Task processing not implemented"})"},
      {R"({"name":"list_projects","task":{}})",
       R"({"code":-32602,"message":"Tool does not support task-based invocation"})"},
      {R"({"name":"get_project","task":{"ttl":1000},"arguments":"x"})",
       R"({"code":-32601,"message":"tools/call"})"},
      {R"({"name":"get_project","task":{"ttl":1000},"arguments":{}})",
       R"({"code":-32602,"message":"Tool does not support task-based invocation"})"},
  };
  for (const auto& [params, expected] : cases) EXPECT_EQ(answer("tools/call", params), expected) << params;
}

TEST(HandleRequest, ToolsListGivesEveryDefinitionInBytewiseNameOrder) {
  const std::string listed = answer("tools/list", kNoParams);
  // A cursor is accepted but has no effect: the whole list is one page.
  EXPECT_EQ(answer("tools/list", R"({"cursor":"abc"})"), listed);
  // Checked on the raw text because json objects sort their keys: once parsed, "description" would
  // come before "name" and the order sent would be lost.
  ASSERT_TRUE(listed.starts_with(R"({"tools":[{"name":"ai_check_consistency","description":")"))
      << listed.substr(0, 80);

  const json tools = json::parse(listed).at("tools");
  // Has to stop the test on a mismatch, since names.begin() + 4 below would run past the end of a
  // shorter list. The number changes with every tool added or removed.
  ASSERT_EQ(tools.size(), 74u);
  std::vector<std::string> names;
  for (const auto& tool : tools) names.push_back(tool.at("name"));
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"ai_check_consistency", "ai_extract_settings", "ai_generate_character",
                                      "ai_generate_character_prompt"}));
  EXPECT_EQ(names.back(), "update_worldbuilding");
  // Looks for a neighbouring pair whose left name is greater than or equal to the right one.
  // Finding none proves strictly ascending order, so a duplicate name fails here too.
  EXPECT_TRUE(std::adjacent_find(names.begin(), names.end(), std::greater_equal<>()) == names.end());
  EXPECT_EQ(listed.find(R"("nextCursor")"), std::string::npos);
}

TEST(ServerInfo, ExactText) {
  // The version macro must be a string literal, as it is joined to its neighbours at compile time.
  // dump() quotes the instructions and escapes their line feeds as the reply does.
  const std::string rest =
      R"(,"capabilities":{"tools":{}},"serverInfo":{"name":"tarnevo-comic-mcp","version":")" TARNEVO_VERSION
      R"("},"instructions":)" +
      json(kInstructions).dump() + "}";
  EXPECT_EQ(server_information_json(kProtocolVersion), R"({"protocolVersion":"2025-11-25")" + rest);
  EXPECT_EQ(server_information_json("2025-06-18"), R"({"protocolVersion":"2025-06-18")" + rest);
  // The version is inserted as given, even when empty, and is only escaped: a"b comes out as a\"b.
  EXPECT_EQ(server_information_json(""), R"({"protocolVersion":"")" + rest);
  EXPECT_EQ(server_information_json("a\"b"), R"({"protocolVersion":"a\"b")" + rest);
}

TEST(ServerInfo, InstructionsAreFortyOneLinesOfMarkdown) {
  const std::string text(kInstructions);
  // Needs its own check, because getline returns a last line without a line feed just the same and
  // the count would still be 41.
  ASSERT_TRUE(text.ends_with("\n"));
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Stops the test on a mismatch, as lines[40] is read below.
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_EQ(lines[0], "# TarnevoAI漫剧创作 MCP — 你的小说 + 漫剧创作真相源");
  EXPECT_EQ(
      lines[15],
      "   遍历目录用 `list_chapters`；读设定集用 `list_characters` / `list_worldbuilding` / `list_timeline`。");
  EXPECT_EQ(
      lines[40],
      "- 主应用没运行时工具返回「无法连接主应用」，提示用户打开 TarnevoAI漫剧创作 桌面端即可，别反复重试。");
  // n counts lines from 1, so n == 16 checks lines[15], the indented line compared above. Both
  // checks work in both directions: a line not listed must be neither indented by three spaces nor
  // empty. Inserting a line shifts every later number in the two lists.
  for (std::size_t n = 1; n <= lines.size(); ++n) {
    const bool continuation = n == 16 || n == 18 || n == 20 || n == 27 || n == 31;
    const bool empty =
        n == 2 || n == 7 || n == 9 || n == 12 || n == 14 || n == 23 || n == 25 || n == 33 || n == 35;
    EXPECT_EQ(lines[n - 1].starts_with("   "), continuation) << n;
    EXPECT_EQ(lines[n - 1].empty(), empty) << n;
  }
}

}  // namespace
}  // namespace tarnevo::session
