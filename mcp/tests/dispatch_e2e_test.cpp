// Every kind of request over the real binary: the exact reply line of each
// row of the dispatch table, ids kept as given, and the refusals of tools/call.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "protocol/methods.hpp"
#include "session/wire.hpp"
#include "support/server_process.hpp"
#include "support/tool_rows.hpp"

namespace tarnevo::test {
namespace {

using nlohmann::json;

struct Exchange {
  std::string request;  // one line as the client sends it
  std::string reply;    // the exact line the server must answer
};

// `id` is raw JSON text pasted in as it is: "7" makes a number and "\"7\"" a string. The members
// stand in a fixed order because replies are compared as whole lines, not as parsed values.
std::string result(const std::string& id, const std::string& result) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + result + "}";
}

// Unlike the id, the message is plain text, and dump() adds the quotes and escapes it.
std::string error(const std::string& id, int code, const std::string& message) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":)" + std::to_string(code) + R"(,"message":)" +
         json(message).dump() + "}}";
}

// An empty `params` leaves the member out altogether, while "{}" sends an empty object. The text
// is not checked, which lets a case send params of the wrong kind, such as a bare string.
std::string request(const std::string& id, const std::string& method, const std::string& params = "") {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":)" + json(method).dump() +
         (params.empty() ? "" : R"(,"params":)" + params) + "}";
}

// Runs the exchanges one after another on one server after the handshake.
void expect_exchanges(std::span<const Exchange> exchanges) {
  ServerProcess server;
  // The handshake's own reply carries id 0 and is consumed here, before the first exchange reads a
  // line.
  ASSERT_EQ(server.handshake(), result("0", session::server_information_json(protocol::kProtocolVersion)));
  // A notification has no id and gets no reply. If the server did answer it, that line would be
  // read as the reply to the first exchange and each later comparison would be one line behind.
  server.send_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  for (const auto& exchange : exchanges) {
    // Each request waits for its reply before the next is sent, so a mismatch is reported against
    // the request that caused it.
    server.send_line(exchange.request);
    EXPECT_EQ(server.read_line().value_or("(no reply)"), exchange.reply) << exchange.request;
  }
  // The end of input is what tells the server to finish, so it must come before the wait for a
  // clean exit.
  server.close_stdin();
  EXPECT_EQ(server.wait_exit(), 0) << server.stderr_text();
}

// Members without the enclosing braces, to be joined after a protocolVersion inside an object that
// the caller opens and closes.
const std::string kClient = R"("capabilities":{},"clientInfo":{"name":"c","version":"1"})";

TEST(Dispatch, EveryRowOfTheTable) {
  // The ids check that type and digits survive: "7" and 7 stay distinct, and -9223372036854775808
  // is the smallest signed 64-bit integer, which a pass through a double or a narrower type could
  // change. An unknown method is answered with -32601 and its own name as the message. For a call
  // with a task the code depends on the tool: -32603 for an unknown name, -32602 for
  // list_projects.
  const Exchange exchanges[] = {
      {request("1", "ping"), result("1", "{}")},
      {request("\"7\"", "ping", "{}"), result("\"7\"", "{}")},
      {request("7", "ping"), result("7", "{}")},
      {request("-9223372036854775808", "ping"), result("-9223372036854775808", "{}")},
      // A later initialize is answered with the server's own version, whatever it asks for.
      {request("2", "initialize", R"({"protocolVersion":"2024-11-05",)" + kClient + "}"),
       result("2", session::server_information_json(protocol::kProtocolVersion))},
      {request("3", "initialize", R"({"protocolVersion":"2099-01-01",)" + kClient + "}"),
       result("3", session::server_information_json(protocol::kProtocolVersion))},
      {request("4", "completion/complete",
               R"({"ref":{"type":"ref/prompt","name":"p"},"argument":{"name":"a","value":""}})"),
       result("4", R"({"completion":{"values":[]}})")},
      {request("5", "prompts/list"), result("5", R"({"prompts":[]})")},
      {request("6", "resources/list", R"({"cursor":"c"})"), result("6", R"({"resources":[]})")},
      {request("\"t\"", "resources/templates/list"), result("\"t\"", R"({"resourceTemplates":[]})")},
      {request("8", "logging/setLevel", R"({"level":"info"})"), error("8", -32601, "logging/setLevel")},
      {request("9", "prompts/get", R"({"name":"p"})"), error("9", -32601, "prompts/get")},
      {request("10", "resources/read", R"({"uri":"u"})"), error("10", -32601, "resources/read")},
      {request("11", "resources/subscribe", R"({"uri":"u"})"), error("11", -32601, "resources/subscribe")},
      {request("12", "resources/unsubscribe", R"({"uri":"u"})"),
       error("12", -32601, "resources/unsubscribe")},
      {request("13", "tasks/get", R"({"taskId":"x"})"), error("13", -32601, "tasks/get")},
      {request("14", "tasks/list"), error("14", -32601, "tasks/list")},
      {request("15", "tasks/result", R"({"taskId":"x"})"), error("15", -32601, "tasks/result")},
      {request("16", "tasks/cancel", R"({"taskId":"x"})"), error("16", -32601, "tasks/cancel")},
      {request("\"foo\"", "foo/bar"), error("\"foo\"", -32601, "foo/bar")},
      // Known methods whose params lack their form count as unknown methods.
      {request("17", "tools/call", R"({"arguments":{}})"), error("17", -32601, "tools/call")},
      {request("18", "tools/call", R"({"name":"list_projects","arguments":"x"})"),
       error("18", -32601, "tools/call")},
      {request("19", "initialize",
               R"({"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"c"}})"),
       error("19", -32601, "initialize")},
      {request("20", "ping", R"("x")"), error("20", -32601, "ping")},
      // Tool names match byte for byte; a "task" is refused before the name is looked up again.
      {request("21", "tools/call", R"({"name":"LIST_PROJECTS"})"), error("21", -32602, "tool not found")},
      {request("22", "tools/call", R"({"name":" list_projects","arguments":{}})"),
       error("22", -32602, "tool not found")},
      {request("23", "tools/call", R"({"name":""})"), error("23", -32602, "tool not found")},
      {request("24", "tools/call", R"({"name":"no_such_tool","task":{}})"),
       error("24", -32603, "Task processing not implemented")},
      {request("25", "tools/call", R"({"name":"list_projects","task":{}})"),
       error("25", -32602, "Tool does not support task-based invocation")},
  };
  expect_exchanges(exchanges);
}

TEST(Dispatch, ToolsListIsOnePageSortedByName) {
  ServerProcess server;
  server.handshake();
  // Both requests are written before either reply is read. The order of the replies does not
  // matter, since only their results are compared with each other.
  server.send_line(request("1", "tools/list"));
  // The cursor is one the server never handed out. It has to be ignored, giving the full list
  // again and not an error or an empty page.
  server.send_line(request("2", "tools/list", R"({"cursor":"next"})"));
  const auto first = server.read_line();
  const auto second = server.read_line();
  // Guards the dereferences below and prints the server's stderr when a reply is missing.
  ASSERT_TRUE(first && second) << server.stderr_text();
  const json one = json::parse(*first);
  const json two = json::parse(*second);
  // Only the results are compared, because the two replies differ in their ids.
  EXPECT_EQ(one.at("result"), two.at("result"));
  const json& tools = one.at("result").at("tools");
  // Adding or removing a tool means changing this number. It is an ASSERT because front() and
  // back() on an empty array are undefined.
  ASSERT_EQ(tools.size(), 74u);
  EXPECT_EQ(tools.front().at("name"), "ai_check_consistency");
  EXPECT_EQ(tools.back().at("name"), "update_worldbuilding");
  // In MCP a nextCursor announces a further page, so its absence tells the client that the list is
  // complete.
  EXPECT_FALSE(one.at("result").contains("nextCursor"));
}

TEST(Dispatch, ToolCallWithoutArgumentsReachesTheStudio) {
  // The rows differ only in the second string, empty against null, and share the same "{}", so
  // leaving arguments out and sending null must come to the same thing.
  const ToolRow rows[] = {{"list_projects", "", "{}"}, {"list_projects", "null", "{}"}};
  expect_rows_reach_studio(rows);
}

}  // namespace
}  // namespace tarnevo::test
