// The server's messages as JSON text: the envelope of a reply, each kind of
// result, the error object, and the tool definitions of tools/list.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "session/wire.hpp"

namespace tarnevo::session {
namespace {

using nlohmann::json;

TEST(Wire, TheReplyKeepsItsIdAndItsKeysInTheirOrder) {
  EXPECT_EQ(reply_line(7, FixedResult{"{}"}).str(), R"({"jsonrpc":"2.0","id":7,"result":{}})");
  EXPECT_EQ(reply_line("7", FixedResult{"{}"}).str(), R"({"jsonrpc":"2.0","id":"7","result":{}})");
  EXPECT_EQ(reply_line(-3, RpcError{kMethodNotFound, "foo/\"bar\""}).str(),
            R"({"jsonrpc":"2.0","id":-3,"error":{"code":-32601,"message":"foo/\"bar\""}})");
  EXPECT_EQ(
      reply_line(1, host::ToolResult::of_text("a\nb", true)).str(),
      R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"a\nb"}],"isError":true}})");
  EXPECT_EQ(reply_line(1, host::ToolResult::of_text("", false)).str(),
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":""}],"isError":false}})");
  EXPECT_EQ(reply_line(2, ServerInformation{"2025-06-18"}).str(),
            R"({"jsonrpc":"2.0","id":2,"result":)" + server_information_json("2025-06-18") + "}");
}

TEST(Wire, ADefinitionIsWrittenWithItsThreeKeysInOrder) {
  const json schema = json::parse(R"({"type":"object","$schema":"s"})");
  EXPECT_EQ(
      definition_json({"a_tool", "说明 \"引号\"", schema}),
      R"({"name":"a_tool","description":"说明 \"引号\"","inputSchema":{"$schema":"s","type":"object"}})");

  const catalogue::ToolCatalogue& catalogue = catalogue::tool_catalogue();
  for (const auto& [name, route] : catalogue) {
    const std::string text = definition_json(route.definition);
    const json definition = json::parse(text);
    EXPECT_EQ(definition.size(), 3u) << name;
    EXPECT_EQ(definition["name"], name);
    EXPECT_EQ(definition["description"], route.definition.description);
    EXPECT_EQ(definition["inputSchema"], route.definition.input_schema);
    EXPECT_EQ(text.find(R"({"name":)"), 0u);
    EXPECT_LT(text.find(R"(,"description":)"), text.find(R"(,"inputSchema":)"));
  }
}

TEST(Wire, TheToolListHoldsEveryDefinitionOnceInBytewiseNameOrder) {
  const json tools = json::parse(tool_list_json()).at("tools");
  ASSERT_EQ(tools.size(), catalogue::tool_catalogue().size());
  std::string text = R"({"tools":[)";
  std::vector<std::string> names;
  for (const auto& tool : tools) names.push_back(tool.at("name"));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (const auto& name : names) {
    if (text.back() != '[') text += ',';
    text += definition_json(catalogue::tool_catalogue().find(name)->second.definition);
  }
  EXPECT_EQ(tool_list_json(), text + "]}");
}

}  // namespace
}  // namespace tarnevo::session
