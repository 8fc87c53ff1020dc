// The AI writing tools over the real binary: what each call sends to the
// studio, and which arguments are refused before anything is sent.
#include <gtest/gtest.h>

#include <vector>

#include "support/tool_rows.hpp"

namespace tarnevo::test {
namespace {

TEST(AiWritingTools, EveryFieldReachesTheStudio) {
  const std::vector<ToolRow> rows = {
      {"ai_review_chapter", R"({"project_id":-1,"chapter_id":2,"provider_id":-3})",
       R"({"chapterId":2,"projectId":-1,"providerId":-3})"},
      {"ai_summarize_chapter", R"({"chapter_id":5,"provider_id":0})", R"({"chapterId":5,"providerId":0})"},
      {"ai_suggest_topics",
       R"({"provider_id":7,"idea":"赛博\"修仙\"","genre":"玄幻","audience":"男频","length":"长篇","market":"差异化蓝海","count":4294967295})",
       R"({"audience":"男频","count":4294967295,"genre":"玄幻","idea":"赛博\"修仙\"","length":"长篇","market":"差异化蓝海","providerId":7})"},
      {"ai_generate_character", R"({"provider_id":-2,"project_id":4,"name":"","hint":"持断剑的夜行少年"})",
       R"({"hint":"持断剑的夜行少年","name":"","projectId":4,"providerId":-2})"},
      {"ai_suggest_settings",
       R"({"provider_id":1,"project_id":-5,"premise":"一句话\n设定","genre":"悬疑","kinds":["timeline","character"]})",
       R"({"genre":"悬疑","kinds":["timeline","character"],"premise":"一句话\n设定","projectId":-5,"providerId":1})"},
      {"ai_generate_worldbuilding", R"({"provider_id":3,"project_id":0,"term":"灵脉","hint":"h\\"})",
       R"({"hint":"h\\","projectId":0,"providerId":3,"term":"灵脉"})"},
      {"ai_generate_timeline_event",
       R"({"provider_id":-9223372036854775808,"project_id":2,"label":"序章","hint":""})",
       R"({"hint":"","label":"序章","projectId":2,"providerId":-9223372036854775808})"},
      {"ai_check_consistency", R"({"project_id":8,"chapter_id":-8,"provider_id":1})",
       R"({"chapterId":-8,"projectId":8,"providerId":1})"},
      {"ai_extract_settings",
       R"({"provider_id":2,"project_id":3,"text":"他拔剑。\t","kinds":["worldbuilding"]})",
       R"({"kinds":["worldbuilding"],"projectId":3,"providerId":2,"text":"他拔剑。\t"})"},
      {"ai_suggest_blurb", R"({"project_id":-11,"provider_id":12})", R"({"projectId":-11,"providerId":12})"},
      {"ai_generate_outline",
       R"({"premise":"废柴逆袭","provider_id":-1,"genre":"都市","length":"中篇","perspective":"第一人称","tone":"热血","chapter_count":0})",
       R"({"chapterCount":0,"genre":"都市","length":"中篇","perspective":"第一人称","premise":"废柴逆袭","providerId":-1,"tone":"热血"})"},
  };
  expect_rows_reach_studio(rows);
}

// Nothing is filled in: no default count, no provider, no kinds; counts are
// sent as given, outside the range the studio suggests included.
TEST(AiWritingTools, OnlyGivenFieldsAreSent) {
  const std::vector<ToolRow> rows = {
      {"ai_suggest_topics", "", R"({})"},
      {"ai_suggest_topics", R"({})", R"({})"},
      {"ai_generate_timeline_event", "", R"({})"},
      {"ai_suggest_topics", R"({"count":9})", R"({"count":9})"},
      {"ai_suggest_topics", R"({"count":0,"provider_id":null})", R"({"count":0})"},
      {"ai_generate_outline", R"({"premise":"p","chapter_count":12})",
       R"({"chapterCount":12,"premise":"p"})"},
      {"ai_suggest_settings", R"({"premise":"p","kinds":[]})", R"({"kinds":[],"premise":"p"})"},
      {"ai_suggest_settings", R"({"premise":"p","kinds":null})", R"({"premise":"p"})"},
      {"ai_extract_settings", R"({"text":""})", R"({"text":""})"},
      {"ai_summarize_chapter", R"({"chapter_id":5})", R"({"chapterId":5})"},
      {"ai_suggest_blurb", R"({"project_id":5,"providerId":1})", R"({"projectId":5})"},
  };
  expect_rows_reach_studio(rows);
}

// Covers missing fields, wrong types and numbers out of range. For count, 4294967296 is one past
// the largest value accepted above, and 4.0 is refused for being a floating point number although
// it is whole.
TEST(AiWritingTools, UnreadableArgumentsNeverReachTheStudio) {
  // Messages are compared whole, so a row with two faults also fixes which one is reported:
  // chapter_id "2" without project_id gives the type error, not the missing field. With projectId
  // and chapterId both fields count as missing, and project_id is the one named.
  const std::vector<RefusedRow> rows = {
      {"ai_review_chapter", "", "failed to deserialize parameters: missing field `project_id`"},
      {"ai_review_chapter", R"({"chapter_id":"2"})",
       R"(failed to deserialize parameters: invalid type: string "2", expected i64)"},
      {"ai_check_consistency", R"({"projectId":1,"chapterId":2})",
       "failed to deserialize parameters: missing field `project_id`"},
      {"ai_suggest_topics", R"({"count":-1})",
       "failed to deserialize parameters: invalid value: integer `-1`, expected u32"},
      {"ai_suggest_topics", R"({"count":4294967296})",
       "failed to deserialize parameters: invalid value: integer `4294967296`, expected u32"},
      {"ai_suggest_topics", R"({"count":4.0})",
       "failed to deserialize parameters: invalid type: floating point `4.0`, expected u32"},
      {"ai_suggest_topics", R"({"count":"4"})",
       R"(failed to deserialize parameters: invalid type: string "4", expected u32)"},
      {"ai_generate_outline", R"({"premise":"p","chapter_count":true})",
       "failed to deserialize parameters: invalid type: boolean `true`, expected u32"},
      {"ai_suggest_settings", R"({"premise":"p","kinds":"character"})",
       R"(failed to deserialize parameters: invalid type: string "character", expected a sequence)"},
      {"ai_extract_settings", R"({"text":"t","kinds":[1]})",
       "failed to deserialize parameters: invalid type: integer `1`, expected a string"},
      {"ai_generate_character", R"({"hint":"h"})", "failed to deserialize parameters: missing field `name`"},
  };
  // The studio's request count is checked once, after the server has exited with status 0, so a
  // stray request fails the table without naming its row.
  expect_rows_refused(rows);
}

}  // namespace
}  // namespace tarnevo::test
