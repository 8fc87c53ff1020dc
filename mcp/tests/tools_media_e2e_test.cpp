// The media generation tools over the real binary: what the studio receives
// for each tool, and the calls refused before anything is sent.
#include <gtest/gtest.h>

#include <vector>

#include "support/tool_rows.hpp"

namespace tarnevo::test {
namespace {

TEST(MediaTools, EveryFieldReachesTheStudio) {
  const std::vector<ToolRow> rows = {
      {"list_media_tasks_for_shot", R"({"shot_id":-20,"kind":"VIDEO"})", R"({"kind":"VIDEO","shotId":-20})"},
      {"list_chapter_media_tasks", R"({"chapter_id":21})", R"({"chapterId":21})"},
      {"list_film_tasks", R"({"chapter_id":-22})", R"({"chapterId":-22})"},
      {"ffmpeg_status", R"({"x":1})", "{}"},
      {"list_tts_voices", R"({"voice":[1,"a"]})", "{}"},
      {"generate_shot_image", R"({"shot_id":23})", R"({"shotId":23})"},
      {"generate_character_ref_image", R"({"character_id":24,"prompt_override":"原样\"出图\"\n"})",
       R"({"characterId":24,"promptOverride":"原样\"出图\"\n"})"},
      {"import_shot_video", R"({"shot_id":25,"src_path":"C:\\视频\\即梦 1.mp4"})",
       R"({"shotId":25,"srcPath":"C:\\视频\\即梦 1.mp4"})"},
      {"generate_chapter_images", R"({"chapter_id":9223372036854775807})",
       R"({"chapterId":9223372036854775807})"},
      {"generate_shot_video", R"({"shot_id":-27})", R"({"shotId":-27})"},
      {"generate_chapter_videos", R"({"chapter_id":28})", R"({"chapterId":28})"},
      {"generate_shot_audio", R"({"shot_id":-1})", R"({"shotId":-1})"},
      {"generate_chapter_audios", R"({"chapter_id":12,"allow_unconfigured":false})",
       R"({"allowUnconfigured":false,"chapterId":12})"},
      {"generate_chapter_film", R"({"project_id":3,"chapter_id":40})", R"({"chapterId":40,"projectId":3})"},
      {"recommend_character_voice", R"({"character_id":-9223372036854775808})",
       R"({"characterId":-9223372036854775808})"},
  };
  expect_rows_reach_studio(rows);
}

// Here null and false part ways: allow_unconfigured null sends no key, while a given true or false
// is sent. An empty prompt_override or src_path is a value and is passed on. The kind is neither
// checked nor changed in case, so image arrives here in small letters and VIDEO in the first table
// in capitals.
TEST(MediaTools, OmittedFieldsAndValuesPassedAsGiven) {
  const std::vector<ToolRow> rows = {
      {"ffmpeg_status", "", "{}"},
      {"list_tts_voices", "{}", "{}"},
      {"generate_chapter_audios", R"({"chapter_id":12})", R"({"chapterId":12})"},
      {"generate_chapter_audios", R"({"chapter_id":12,"allow_unconfigured":null})", R"({"chapterId":12})"},
      {"generate_chapter_audios", R"({"chapter_id":12,"allow_unconfigured":true})",
       R"({"allowUnconfigured":true,"chapterId":12})"},
      {"generate_character_ref_image", R"({"character_id":5,"prompt_override":""})",
       R"({"characterId":5,"promptOverride":""})"},
      // The camelCase key the description names is not a field.
      {"generate_character_ref_image", R"({"character_id":4,"promptOverride":"x"})", R"({"characterId":4})"},
      {"list_media_tasks_for_shot", R"({"shot_id":7,"kind":"image"})", R"({"kind":"image","shotId":7})"},
      {"import_shot_video", R"({"shot_id":1,"src_path":""})", R"({"shotId":1,"srcPath":""})"},
      {"recommend_character_voice", R"({"character_id":9,"extra":1})", R"({"characterId":9})"},
  };
  expect_rows_reach_studio(rows);
}

// Without arguments generate_chapter_film names project_id, not chapter_id, because missing fields
// follow the record's order and not the alphabet. The text "false" is not taken for a boolean, and
// a required src_path may be empty but not null.
TEST(MediaTools, RefusedBeforeTheStudio) {
  const std::string p = "failed to deserialize parameters: ";
  // The expected texts are complete messages, prefix included, so a change of wording in the
  // reader shows up here.
  const std::vector<RefusedRow> rows = {
      {"list_media_tasks_for_shot", R"({"shot_id":7})", p + "missing field `kind`"},
      {"list_media_tasks_for_shot", R"({"kind":"video"})", p + "missing field `shot_id`"},
      {"list_film_tasks", R"({"chapter_id":true})", p + "invalid type: boolean `true`, expected i64"},
      {"generate_chapter_film", "", p + "missing field `project_id`"},
      {"import_shot_video", R"({"shot_id":1,"src_path":null})", p + "invalid type: null, expected a string"},
      {"generate_chapter_audios", R"({"chapter_id":1,"allow_unconfigured":"false"})",
       p + R"(invalid type: string "false", expected a boolean)"},
  };
  expect_rows_refused(rows);
}

}  // namespace
}  // namespace tarnevo::test
