// tools/list over the real binary: the 74 definitions as the client sees
// them, and the refusal of task-based calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "catalogue/tool_catalogue.hpp"
#include "support/server_process.hpp"

namespace tarnevo::test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Checks the tool list a client receives and how calls carrying a task are turned away. The helper
// below sends one request and reads one line back, so each reply belongs to the request just sent,
// and handshake must have run on the server before it is used. The list test compares the
// definitions with a catalogue built inside the test process, and the call test compares whole
// error objects. The params text is inserted as raw JSON, and an empty one leaves the key out. If
// no line comes, the result is empty and parsing it throws, which fails the test.
std::string request(ServerProcess& server, int id, const std::string& method, const std::string& params) {
  server.send_line(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + '"' +
                   (params.empty() ? "" : R"(,"params":)" + params) + "}");
  return server.read_line().value_or("");
}

TEST(ToolsList, SeventyFourDefinitionsInNameOrder) {
  ServerProcess server;
  server.handshake();
  const std::string line = request(server, 1, "tools/list", "");
  // Parsed keeping the key order, which the client sees.
  const ordered_json reply = ordered_json::parse(line);
  ASSERT_TRUE(reply.contains("result")) << line;
  const ordered_json& result = reply["result"];
  EXPECT_EQ(result.size(), 1u) << "only \"tools\", no \"nextCursor\"";
  const ordered_json& tools = result["tools"];
  ASSERT_EQ(tools.size(), 74u);

  std::vector<std::string> names;
  for (const auto& tool : tools) names.push_back(tool["name"]);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  const std::vector<std::string> first(names.begin(), names.begin() + 4);
  EXPECT_EQ(first, (std::vector<std::string>{"ai_check_consistency", "ai_extract_settings",
                                             "ai_generate_character", "ai_generate_character_prompt"}));
  EXPECT_EQ(names.back(), "update_worldbuilding");

  // Each definition is exactly what the catalogue holds, with its three keys in order.
  const catalogue::ToolCatalogue& catalogue = catalogue::tool_catalogue();
  std::map<std::string, std::vector<std::string>> tools_by_schema;
  for (const auto& tool : tools) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : tool.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "inputSchema"})) << tool["name"];
    const auto route = catalogue.find(tool["name"].get<std::string>());
    ASSERT_NE(route, catalogue.end()) << tool["name"];
    EXPECT_EQ(tool["description"], route->second.definition.description);
    EXPECT_EQ(json::parse(tool["inputSchema"].dump()), route->second.definition.input_schema);
    tools_by_schema[tool["inputSchema"]["title"]].push_back(tool["inputSchema"].dump());
  }

  // The 26 tools of the six shared records show one schema per record.
  const std::pair<const char*, std::size_t> shared[] = {{"NoArgs", 3},        {"GetChapterArgs", 8},
                                                        {"ProjectIdArgs", 5}, {"VersionIdArgs", 2},
                                                        {"IdArgs", 5},        {"ShotIdArgs", 3}};
  for (const auto& [record, count] : shared) {
    const auto& schemas = tools_by_schema[record];
    EXPECT_EQ(schemas.size(), count) << record;
    EXPECT_EQ(std::count(schemas.begin(), schemas.end(), schemas.front()), static_cast<long>(count))
        << record;
  }

  // A cursor changes nothing: the same page, byte for byte.
  const ordered_json again = ordered_json::parse(request(server, 2, "tools/list", R"({"cursor":"abc"})"));
  EXPECT_EQ(again["id"], 2);
  EXPECT_EQ(again["result"].dump(), result.dump());
}

TEST(ToolsList, TaskBasedCallsAreRefused) {
  ServerProcess server;
  server.handshake();
  const json known =
      json::parse(request(server, 1, "tools/call", R"({"name":"list_projects","arguments":{},"task":{}})"));
  EXPECT_EQ(known["error"],
            json({{"code", -32602}, {"message", "Tool does not support task-based invocation"}}));
  const json unknown = json::parse(request(server, 2, "tools/call", R"({"name":"no_such_tool","task":{}})"));
  EXPECT_EQ(unknown["error"], json({{"code", -32603}, {"message", "Task processing not implemented"}}));
  const json near_miss = json::parse(request(server, 3, "tools/call", R"({"name":"List_projects"})"));
  EXPECT_EQ(near_miss["error"], json({{"code", -32602}, {"message", "tool not found"}}));
}

}  // namespace
}  // namespace tarnevo::test
