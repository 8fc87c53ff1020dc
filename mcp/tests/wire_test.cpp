// The server's messages as JSON text: the envelope of a reply, each kind of
// result, the error object, and the tool definitions of tools/list.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "session/wire.hpp"

namespace tarnevo::session {
namespace {

using nlohmann::json;

// The "tools" array that the reply to a tools/list with `definitions` holds.
std::string listed(std::vector<catalogue::ToolDefinition> definitions) {
  const std::string line = reply_line(1, ToolList{std::move(definitions)}).str();
  const std::string head = R"({"jsonrpc":"2.0","id":1,"result":{"tools":)";
  EXPECT_TRUE(line.starts_with(head)) << line;
  return line.substr(head.size(), line.size() - head.size() - 2);
}

TEST(Wire, TheReplyKeepsItsIdAndItsKeysInTheirOrder) {
  EXPECT_EQ(reply_line(7, FixedResult{"{}"}).str(), R"({"jsonrpc":"2.0","id":7,"result":{}})");
  EXPECT_EQ(reply_line("7", FixedResult{"{}"}).str(), R"({"jsonrpc":"2.0","id":"7","result":{}})");
  EXPECT_EQ(reply_line(-3, RpcError{kMethodNotFound, "foo/\"bar\""}).str(),
            R"({"jsonrpc":"2.0","id":-3,"error":{"code":-32601,"message":"foo/\"bar\""}})");
  EXPECT_EQ(reply_line(1, host::ToolResult::of_text("a\nb", true)).str(),
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"a\nb"}],"isError":true}})");
  EXPECT_EQ(reply_line(1, host::ToolResult::of_text("", false)).str(),
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":""}],"isError":false}})");
  EXPECT_EQ(reply_line(2, ServerInformation{"2025-06-18"}).str(),
            R"({"jsonrpc":"2.0","id":2,"result":)" + server_information_json("2025-06-18") + "}");
}

TEST(Wire, ADefinitionIsWrittenWithItsThreeKeysInOrder) {
  const auto schema = std::make_shared<const json>(json::parse(R"({"type":"object","$schema":"s"})"));
  EXPECT_EQ(listed({{"a_tool", "说明 \"引号\"", schema}}),
            R"([{"name":"a_tool","description":"说明 \"引号\"","inputSchema":{"$schema":"s","type":"object"}}])");

  const catalogue::ToolCatalogue catalogue = catalogue::build_tool_catalogue();
  for (const auto& [name, route] : catalogue) {
    std::string text = listed({route.definition});
    text = text.substr(1, text.size() - 2);
    const json definition = json::parse(text);
    EXPECT_EQ(definition.size(), 3u) << name;
    EXPECT_EQ(definition["name"], name);
    EXPECT_EQ(definition["description"], route.definition.description);
    EXPECT_EQ(definition["inputSchema"], *route.definition.input_schema);
    EXPECT_EQ(text.find(R"({"name":)"), 0u);
    EXPECT_LT(text.find(R"(,"description":)"), text.find(R"(,"inputSchema":)"));
  }
}

}  // namespace
}  // namespace tarnevo::session
