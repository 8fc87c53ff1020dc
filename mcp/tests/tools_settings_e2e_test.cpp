// The settings-collection tools over the real binary: what each call sends to
// the studio, and which arguments are refused before anything is sent.
#include <gtest/gtest.h>

#include <vector>

#include "support/tool_rows.hpp"

namespace tarnevo::test {
namespace {

TEST(SettingsTools, EveryFieldReachesTheStudio) {
  const std::vector<ToolRow> rows = {
      {"create_character",
       R"({"project_id":-4,"name":"林\"夜\"","role":"主角","one_liner":"持断剑的少年","appearance":"","personality":"冷静\n果断","relations":"师从 \\ 白鹤","traits":["剑术","夜视",""],"notes":"备注"})",
       R"({"appearance":"","name":"林\"夜\"","notes":"备注","oneLiner":"持断剑的少年","personality":"冷静\n果断","projectId":-4,"relations":"师从 \\ 白鹤","role":"主角","traits":["剑术","夜视",""]})"},
      {"create_worldbuilding",
       R"({"project_id":2,"term":"灵脉","category":"地理","description":"贯穿\t大陆"})",
       R"({"category":"地理","description":"贯穿\t大陆","projectId":2,"term":"灵脉"})"},
      {"list_characters", R"({"project_id":-6})", R"({"projectId":-6})"},
      {"list_worldbuilding", R"({"project_id":0})", R"({"projectId":0})"},
      {"list_timeline", R"({"project_id":9223372036854775807})", R"({"projectId":9223372036854775807})"},
      {"update_character",
       R"({"id":-1,"project_id":0,"name":"n","role":"r","one_liner":"o","appearance":"a","personality":"p","relations":"rel","traits":["b","a"],"notes":""})",
       R"({"appearance":"a","id":-1,"name":"n","notes":"","oneLiner":"o","personality":"p","projectId":0,"relations":"rel","role":"r","traits":["b","a"]})"},
      {"delete_character", R"({"id":-7})", R"({"id":-7})"},
      {"update_worldbuilding", R"({"id":3,"project_id":-3,"category":"","term":"术","description":"说明"})",
       R"({"category":"","description":"说明","id":3,"projectId":-3,"term":"术"})"},
      {"delete_worldbuilding", R"({"id":0})", R"({"id":0})"},
      {"create_timeline",
       R"({"project_id":1,"time_label":"开篇前十年","event":"大战","related_chapter_id":-9,"order_index":0})",
       R"({"event":"大战","orderIndex":0,"projectId":1,"relatedChapterId":-9,"timeLabel":"开篇前十年"})"},
      {"update_timeline",
       R"({"id":10,"project_id":11,"time_label":"","event":"e","related_chapter_id":0,"order_index":-1})",
       R"({"event":"e","id":10,"orderIndex":-1,"projectId":11,"relatedChapterId":0,"timeLabel":""})"},
      {"delete_timeline", R"({"id":-9223372036854775808})", R"({"id":-9223372036854775808})"},
  };
  expect_rows_reach_studio(rows);
}

// The update tools overlay: only the entry's id and its work's id are needed,
// and fields left out or null send no key, while an empty list is still sent.
TEST(SettingsTools, OnlyGivenFieldsAreSent) {
  const std::vector<ToolRow> rows = {
      {"update_character", R"({"id":5,"project_id":6})", R"({"id":5,"projectId":6})"},
      {"update_character", R"({"id":5,"project_id":6,"traits":null,"role":null,"projectId":1})",
       R"({"id":5,"projectId":6})"},
      {"update_worldbuilding", R"({"id":5,"project_id":6,"description":null})", R"({"id":5,"projectId":6})"},
      {"update_timeline", R"({"id":5,"project_id":6,"related_chapter_id":null})",
       R"({"id":5,"projectId":6})"},
      {"create_character", R"({"project_id":1,"name":"","traits":[]})",
       R"({"name":"","projectId":1,"traits":[]})"},
      {"create_timeline", R"({"project_id":1,"time_label":"","event":""})",
       R"({"event":"","projectId":1,"timeLabel":""})"},
  };
  expect_rows_reach_studio(rows);
}

TEST(SettingsTools, UnreadableArgumentsNeverReachTheStudio) {
  const std::vector<RefusedRow> rows = {
      {"create_timeline", "", "failed to deserialize parameters: missing field `project_id`"},
      {"create_timeline", R"({"project_id":1})",
       "failed to deserialize parameters: missing field `time_label`"},
      {"create_timeline", R"({"project_id":1,"time_label":"t"})",
       "failed to deserialize parameters: missing field `event`"},
      {"create_timeline", R"({"project_id":1,"time_label":2,"event":1})",
       "failed to deserialize parameters: invalid type: integer `1`, expected a string"},
      {"update_timeline", R"({})", "failed to deserialize parameters: missing field `id`"},
      {"update_worldbuilding", R"({"id":1})", "failed to deserialize parameters: missing field `project_id`"},
      {"create_character", R"({"projectId":1,"name":"x"})",
       "failed to deserialize parameters: missing field `project_id`"},
      {"update_character", R"({"project_id":1,"name":5})",
       "failed to deserialize parameters: invalid type: integer `5`, expected a string"},
      {"create_character", R"({"project_id":1,"name":"x","traits":"剑术"})",
       R"(failed to deserialize parameters: invalid type: string "剑术", expected a sequence)"},
      {"update_character", R"({"id":1,"project_id":1,"traits":["a",5]})",
       "failed to deserialize parameters: invalid type: integer `5`, expected a string"},
  };
  expect_rows_refused(rows);
}

}  // namespace
}  // namespace tarnevo::test
