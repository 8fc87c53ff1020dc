// Tool rows over the real binary: one server process and one fake studio per
// table, the rows called one after another so that each studio request
// belongs to exactly one row.
#include "support/tool_rows.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/recording_studio.hpp"
#include "support/server_process.hpp"

namespace tarnevo::test {
namespace {

using nlohmann::json;

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tool-rows-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// A studio, its endpoint file and a server that has completed the handshake.
struct StudioAndServer {
  TempDir dir;
  RecordingStudio studio;
  std::optional<ServerProcess> server;

  StudioAndServer() {
    const std::string endpoint = (dir.path / "mcp-rpc.json").string();
    studio.write_endpoint_file(endpoint);
    server.emplace(EnvChanges{{"TARNEVOCOMIC_RPC_ENDPOINT", endpoint}});
    server->handshake();
    server->send_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }

  // Calls `tool` with the raw arguments text and gives the parsed reply.
  std::optional<json> call(int id, const std::string& tool, const std::string& arguments) {
    std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                       R"(,"method":"tools/call","params":{"name":)" + json(tool).dump();
    if (!arguments.empty()) line += R"(,"arguments":)" + arguments;
    line += "}}";
    server->send_line(line);
    const auto reply = server->read_line();
    if (!reply) {
      ADD_FAILURE() << "no reply; stderr: " << server->stderr_text();
      return std::nullopt;
    }
    json parsed = json::parse(*reply, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || parsed.value("id", json()) != id) {
      ADD_FAILURE() << "not the reply of request " << id << ": " << *reply;
      return std::nullopt;
    }
    return parsed;
  }
};

std::string trace(const std::string& tool, const std::string& arguments) {
  return tool + " " + (arguments.empty() ? "(no arguments)" : arguments);
}

}  // namespace

void expect_rows_reach_studio(std::span<const ToolRow> rows) {
  StudioAndServer session;
  int id = 0;
  for (const ToolRow& row : rows) {
    SCOPED_TRACE(trace(row.tool, row.arguments));
    const std::size_t before = session.studio.request_count();
    const auto reply = session.call(++id, row.tool, row.arguments);
    if (!reply) return;  // the session is out of step; later rows would mislead

    const auto requests = session.studio.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().method, "POST");
    const std::string body = R"({"args":)" + row.expected_args + R"x(,"source":"Claude (sidecar)","tool":)x" +
                             json(row.tool).dump() + "}";
    EXPECT_EQ(requests.back().body, body);

    // The fake studio answers with the args as data: they come back pretty-printed.
    const json expected_result = {
        {"content", json::array({{{"type", "text"}, {"text", json::parse(row.expected_args).dump(2)}}})},
        {"isError", false}};
    EXPECT_EQ(reply->value("result", json()), expected_result) << reply->dump();
  }
}

void expect_rows_refused(std::span<const RefusedRow> rows) {
  StudioAndServer session;
  int id = 0;
  for (const RefusedRow& row : rows) {
    SCOPED_TRACE(trace(row.tool, row.arguments));
    const auto reply = session.call(++id, row.tool, row.arguments);
    if (!reply) return;
    const json expected_error = {{"code", -32602}, {"message", row.message}};
    EXPECT_EQ(reply->value("error", json()), expected_error) << reply->dump();
    EXPECT_FALSE(reply->contains("result"));
  }
  // A refused call never reaches the studio, not even later.
  session.server->close_stdin();
  EXPECT_EQ(session.server->wait_exit(), 0);
  EXPECT_EQ(session.studio.request_count(), 0u);
}

}  // namespace tarnevo::test
