// Tool calls over the real binary: what reaches the studio, what is refused
// before it, and what a call answers when no studio is running.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/recording_studio.hpp"
#include "support/server_process.hpp"
#include "support/tool_rows.hpp"

namespace tarnevo::test {
namespace {

using nlohmann::json;

// Sends tool calls through the server and checks what becomes of their arguments. Two tests are
// tables, pairing a tool and its argument text with either the parameters the studio should get or
// the refusal text, and shared helpers walk the rows. The third speaks JSON-RPC itself, because it
// needs an endpoint file whose studio has already stopped. The constant is a draft with nothing
// filled in, spliced into an expected text below.
constexpr const char* kEmptyDraft =
    R"({"action":"","characters":[],"dialogue":"","emotion":"","image_prompt":"","narration":"","negative_prompt":"","scene":"","shot_type":""})";

TEST(ToolsGeneric, RowsReachTheStudio) {
  const ToolRow rows[] = {
      // Required fields only; records without fields send the empty object.
      {"list_projects", "", "{}"},
      {"list_projects", "{}", "{}"},
      {"ffmpeg_status", R"({"x":1,"chapter_id":2})", "{}"},
      {"get_chapter", R"({"chapter_id":7})", R"({"id":7})"},
      {"list_chapter_versions", R"({"chapter_id":7})", R"({"chapterId":7})"},
      {"get_project", R"({"project_id":3})", R"({"id":3})"},
      {"list_chapters", R"({"project_id":3})", R"({"projectId":3})"},
      {"delete_chapter", R"({"id":-1})", R"({"id":-1})"},
      {"generate_shot_audio", R"({"shot_id":9223372036854775807})", R"({"shotId":9223372036854775807})"},
      {"set_project_art_style", R"({"project_id":1})", R"({"artStyle":"","projectId":1})"},
      // Optional fields given null are not sent; given values are.
      {"create_chapter", R"({"project_id":1,"title":"T","volume":"V","outline":null})",
       R"({"projectId":1,"title":"T","volume":"V"})"},
      {"build_story_context",
       R"({"project_id":1,"chapter_id":null,"include_preceding":false,"settings_budget":4294967295})",
       R"({"includePreceding":false,"projectId":1,"settingsBudget":4294967295})"},
      // Unknown and camelCase keys are skipped; texts arrive unchanged.
      {"create_chapter", R"({"projectId":5,"project_id":1,"title":"漫剧 \"引\"\n\t\\","extra":{"a":[1,2]}})",
       R"({"projectId":1,"title":"漫剧 \"引\"\n\t\\"})"},
      {"update_chapter_content", R"({"chapter_id":2,"content":"","chapterId":3})",
       R"({"content":"","id":2})"},
      // Drafts go as objects with all nine snake_case keys.
      {"save_storyboard_from_draft", R"({"project_id":1,"chapter_id":2,"drafts":[{}]})",
       std::string(R"({"chapterId":2,"drafts":[)") + kEmptyDraft + R"(],"projectId":1})"},
      {"save_storyboard_from_draft", R"({"project_id":1,"chapter_id":2,"drafts":[["远景"]],"replace":false})",
       R"({"chapterId":2,"drafts":[{"action":"","characters":[],"dialogue":"","emotion":"","image_prompt":"","narration":"","negative_prompt":"","scene":"远景","shot_type":""}],"projectId":1,"replace":false})"},
      {"reorder_storyboard_shots", R"({"chapter_id":2,"ids":[3,1,3]})", R"({"chapterId":2,"ids":[3,1,3]})"},
  };
  expect_rows_reach_studio(rows);
}

TEST(ToolsGeneric, RowsThatDoNotReadAreRefused) {
  const std::string prefix = "failed to deserialize parameters: ";
  const RefusedRow rows[] = {
      {"get_chapter", "", prefix + "missing field `chapter_id`"},
      {"get_chapter", R"({"chapterId":1})", prefix + "missing field `chapter_id`"},
      {"get_chapter", R"({"chapter_id":null})", prefix + "invalid type: null, expected i64"},
      {"get_chapter", R"({"chapter_id":12.5})", prefix + "invalid type: floating point `12.5`, expected i64"},
      {"get_chapter", R"({"chapter_id":"12"})", prefix + "invalid type: string \"12\", expected i64"},
      {"get_chapter", R"({"chapter_id":9223372036854775808})",
       prefix + "invalid value: integer `9223372036854775808`, expected i64"},
      {"build_story_context", R"({"project_id":1,"settings_budget":-1})",
       prefix + "invalid value: integer `-1`, expected u32"},
      {"build_story_context", R"({"project_id":1,"settings_budget":4294967296})",
       prefix + "invalid value: integer `4294967296`, expected u32"},
      {"create_chapter", R"({"volume":6,"title":5})",
       prefix + "invalid type: integer `5`, expected a string"},
      {"create_chapter", R"({"project_id":1})", prefix + "missing field `title`"},
      {"set_project_art_style", R"({"project_id":1,"art_style":null})",
       prefix + "invalid type: null, expected a string"},
      {"save_storyboard_from_draft", R"({"project_id":1,"chapter_id":2})", prefix + "missing field `drafts`"},
      {"save_storyboard_from_draft", R"({"project_id":1,"chapter_id":2,"drafts":["x"]})",
       prefix + "invalid type: string \"x\", expected struct ShotDraftArg"},
      {"save_storyboard_from_draft",
       R"({"project_id":1,"chapter_id":2,"drafts":[["1","2","3","4","5","6","7","8","9","10"]]})",
       prefix + "invalid length 10, expected fewer elements in array"},
      {"reorder_storyboard_shots", R"({"chapter_id":2,"ids":[1,true]})",
       prefix + "invalid type: boolean `true`, expected i64"},
      {"reorder_storyboard_shots", R"({"chapter_id":2,"ids":{}})",
       prefix + "invalid type: map, expected a sequence"},
  };
  expect_rows_refused(rows);
}

TEST(ToolsGeneric, WithoutARunningStudioTheCallAsksToOpenIt) {
  const auto dir = std::filesystem::temp_directory_path() / ("tools-generic-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string endpoint = (dir / "mcp-rpc.json").string();
  std::string url;
  {
    RecordingStudio gone;  // its port is closed again when it goes
    gone.write_endpoint_file(endpoint);
    url = gone.url();
  }
  const std::string expected = "无法连接 TarnevoAI漫剧创作 主应用（error sending request for url (" + url +
                               ")）。请确认 TarnevoAI漫剧创作 桌面端正在运行。";

  ServerProcess server({{"TARNEVOCOMIC_RPC_ENDPOINT", endpoint}});
  server.handshake();
  const char* calls[] = {
      R"({"name":"list_projects"})",
      R"({"name":"get_chapter","arguments":{"chapter_id":1}})",
      R"({"name":"save_storyboard_from_draft","arguments":{"project_id":1,"chapter_id":2,"drafts":[]}})",
  };
  int id = 0;
  for (const char* params : calls) {
    SCOPED_TRACE(params);
    server.send_line(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) +
                     R"(,"method":"tools/call","params":)" + params + "}");
    const auto line = server.read_line();
    ASSERT_TRUE(line.has_value());
    const json reply = json::parse(*line);
    EXPECT_EQ(reply["id"], id);
    EXPECT_FALSE(reply.contains("error"));
    const json expected_result = {{"content", json::array({{{"type", "text"}, {"text", expected}}})},
                                  {"isError", true}};
    EXPECT_EQ(reply["result"], expected_result);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarnevo::test
