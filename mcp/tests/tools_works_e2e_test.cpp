// The works-and-chapters tools over the real binary: what each call sends to
// the studio, and which arguments are refused before anything is sent.
#include <gtest/gtest.h>

#include <vector>

#include "support/tool_rows.hpp"

namespace tarnevo::test {
namespace {

TEST(WorksTools, EveryFieldReachesTheStudio) {
  const std::vector<ToolRow> rows = {
      {"list_projects", R"({"x":1,"projectId":5})", R"({})"},
      {"get_chapter", R"({"chapter_id":-12})", R"({"id":-12})"},
      {"build_story_context",
       R"({"project_id":-1,"chapter_id":-9223372036854775808,"include_preceding":false,"settings_budget":4294967295})",
       R"({"chapterId":-9223372036854775808,"includePreceding":false,"projectId":-1,"settingsBudget":4294967295})"},
      {"create_chapter",
       R"({"project_id":3,"title":"第一章 \"雨夜\"","volume":"卷一\t上","content":"正文\n第二行\\","outline":"章纲"})",
       R"({"content":"正文\n第二行\\","outline":"章纲","projectId":3,"title":"第一章 \"雨夜\"","volume":"卷一\t上"})"},
      {"update_chapter_content", R"({"chapter_id":42,"content":"新的正文…"})",
       R"({"content":"新的正文…","id":42})"},
      {"create_chapters_from_outline",
       R"({"project_id":9223372036854775807,"outline":"# 卷一\n1. 开端 | 相遇"})",
       R"({"outline":"# 卷一\n1. 开端 | 相遇","projectId":9223372036854775807})"},
      {"get_project", R"({"project_id":3})", R"({"id":3})"},
      {"list_chapters", R"({"project_id":-3})", R"({"projectId":-3})"},
      {"list_chapter_versions", R"({"chapter_id":-12})", R"({"chapterId":-12})"},
      {"get_chapter_version", R"({"version_id":-5})", R"({"versionId":-5})"},
      {"create_project",
       R"({"title":"星河","genre":"科幻","summary":"一句话\/简介","word_goal":-100000,"status":"连载中","art_style":"","style_prompt":"冷峻 \ud83c\udf0c"})",
       R"({"artStyle":"","genre":"科幻","status":"连载中","stylePrompt":"冷峻 🌌","summary":"一句话/简介","title":"星河","wordGoal":-100000})"},
      {"update_project",
       R"({"id":-8,"title":"","genre":"g","summary":"s","word_goal":0,"status":"已完结","art_style":"水墨","style_prompt":"p"})",
       R"({"artStyle":"水墨","genre":"g","id":-8,"status":"已完结","stylePrompt":"p","summary":"s","title":"","wordGoal":0})"},
      {"update_chapter", R"({"id":77,"volume":"卷二","title":"转折","outline":"纲","order_index":-2})",
       R"({"id":77,"orderIndex":-2,"outline":"纲","title":"转折","volume":"卷二"})"},
      {"delete_chapter", R"({"id":-1})", R"({"id":-1})"},
      {"restore_chapter_version", R"({"version_id":123})", R"({"versionId":123})"},
  };
  expect_rows_reach_studio(rows);
}

// Optional fields left out or null send no key; unknown and camelCase keys are
// dropped; a given empty text is still sent.
TEST(WorksTools, OnlyGivenFieldsAreSent) {
  const std::vector<ToolRow> rows = {
      {"list_projects", "", R"({})"},
      {"build_story_context", R"({"project_id":7})", R"({"projectId":7})"},
      {"build_story_context", R"({"project_id":7,"include_preceding":null,"settings_budget":0})",
       R"({"projectId":7,"settingsBudget":0})"},
      {"build_story_context",
       R"({"project_id":7,"chapter_id":null,"include_preceding":true,"settingsBudget":3})",
       R"({"includePreceding":true,"projectId":7})"},
      {"create_chapter", R"({"project_id":1,"title":"T","volume":"V","outline":null})",
       R"({"projectId":1,"title":"T","volume":"V"})"},
      {"create_chapter", R"({"project_id":1,"title":"","projectId":99,"extra":[1,{"a":null}]})",
       R"({"projectId":1,"title":""})"},
      {"update_chapter_content", R"({"chapter_id":-3,"content":""})", R"({"content":"","id":-3})"},
      {"update_project", R"({"id":8})", R"({"id":8})"},
      {"update_project", R"({"id":8,"title":"","genre":null})", R"({"id":8,"title":""})"},
      {"update_chapter", R"({"id":1,"order_index":0})", R"({"id":1,"orderIndex":0})"},
      {"create_project", R"({"title":"书"})", R"({"title":"书"})"},
  };
  expect_rows_reach_studio(rows);
}

TEST(WorksTools, UnreadableArgumentsNeverReachTheStudio) {
  const std::vector<RefusedRow> rows = {
      {"create_chapter", "", "failed to deserialize parameters: missing field `project_id`"},
      {"create_chapter", R"({"project_id":1})", "failed to deserialize parameters: missing field `title`"},
      {"create_chapters_from_outline", R"({"projectId":1,"outline":"x"})",
       "failed to deserialize parameters: missing field `project_id`"},
      {"create_chapter", R"({"project_id":"5","title":"t"})",
       R"(failed to deserialize parameters: invalid type: string "5", expected i64)"},
      {"create_chapter", R"({"project_id":1,"title":5,"volume":6})",
       "failed to deserialize parameters: invalid type: integer `5`, expected a string"},
      {"update_chapter_content", R"({"content":""})",
       "failed to deserialize parameters: missing field `chapter_id`"},
      {"update_chapter_content", R"({"chapter_id":1})",
       "failed to deserialize parameters: missing field `content`"},
      {"build_story_context", R"({"project_id":1,"settings_budget":-1})",
       "failed to deserialize parameters: invalid value: integer `-1`, expected u32"},
      {"build_story_context", R"({"project_id":1,"settings_budget":4294967296})",
       "failed to deserialize parameters: invalid value: integer `4294967296`, expected u32"},
      {"build_story_context", R"({"project_id":1,"include_preceding":"true"})",
       R"(failed to deserialize parameters: invalid type: string "true", expected a boolean)"},
      {"update_chapter", R"({"id":1,"order_index":1.5})",
       "failed to deserialize parameters: invalid type: floating point `1.5`, expected i64"},
  };
  expect_rows_refused(rows);
}

}  // namespace
}  // namespace tarnevo::test
