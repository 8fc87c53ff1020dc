// The storyboard, style and voice tools over the real binary: what the studio
// receives for each tool, and the calls refused before anything is sent.
#include <gtest/gtest.h>

#include <vector>

#include "support/tool_rows.hpp"

namespace tarnevo::test {
namespace {

// Checks the arguments of the storyboard, art style, prompt and voice tools. Three tables feed
// shared helpers: fields filled in, then defaults and omissions, then refusals. The main thing to
// keep apart is the two spellings of a shot: a single shot is sent with camelCase keys such as
// imagePrompt, while the drafts inside save_storyboard_from_draft keep snake_case keys such as
// image_prompt. Drafts may be written as objects or as lists, and both forms reach the studio as
// complete objects.
TEST(StoryboardTools, EveryFieldReachesTheStudio) {
  // The second draft is a list, read by position: 街头 is the scene, 特写 the shot type, 丙 the one
  // character and 回头 the action. The five fields after them are filled with empty texts, so the
  // studio still gets nine keys. Long rows are split into raw strings that the compiler joins; no
  // comma may stand between the pieces, or they would become separate fields of the row. The ids
  // 3, 1, 2, -1, 3 show that a reorder keeps order, duplicates and negative numbers.
  const std::vector<ToolRow> rows = {
      {"list_storyboard_shots", R"({"chapter_id":-7})", R"({"chapterId":-7})"},
      {"ai_generate_storyboard",
       R"({"project_id":-1,"chapter_id":2,"provider_id":0,"instruction":"突出\"打斗\"张力\n"})",
       R"({"chapterId":2,"instruction":"突出\"打斗\"张力\n","projectId":-1,"providerId":0})"},
      {"ai_generate_character_prompt",
       R"({"name":"林\\夜","provider_id":9223372036854775807,"project_id":-9223372036854775808,"appearance":"银发","traits":["冷静","a\"b"]})",
       R"({"appearance":"银发","name":"林\\夜","projectId":-9223372036854775808,"providerId":9223372036854775807,"traits":["冷静","a\"b"]})"},
      {"save_storyboard_from_draft",
       R"({"project_id":3,"chapter_id":-4,"replace":false,"drafts":[)"
       R"({"scene":"雨夜","shot_type":"远景","characters":["甲","乙"],"action":"奔跑","dialogue":"“站住”","narration":"旁\t白","emotion":"紧张…","image_prompt":"rain \"neon\"","negative_prompt":"blur"},)"
       R"(["街头","特写",["丙"],"回头"]]})",
       R"({"chapterId":-4,"drafts":[)"
       R"({"action":"奔跑","characters":["甲","乙"],"dialogue":"“站住”","emotion":"紧张…","image_prompt":"rain \"neon\"","narration":"旁\t白","negative_prompt":"blur","scene":"雨夜","shot_type":"远景"},)"
       R"({"action":"回头","characters":["丙"],"dialogue":"","emotion":"","image_prompt":"","narration":"","negative_prompt":"","scene":"街头","shot_type":"特写"}],)"
       R"("projectId":3,"replace":false})"},
      {"create_storyboard_shot",
       R"({"project_id":5,"chapter_id":6,"shot_no":-8,"order_index":0,"scene":"夜·街头","shot_type":"特写","characters":["甲","乙"],"action":"a\tb","dialogue":"“你好”","narration":"旁白","emotion":"平静…","image_prompt":"prompt \"x\"","negative_prompt":"","notes":"备注\\"})",
       R"({"action":"a\tb","chapterId":6,"characters":["甲","乙"],"dialogue":"“你好”","emotion":"平静…","imagePrompt":"prompt \"x\"","narration":"旁白","negativePrompt":"","notes":"备注\\","orderIndex":0,"projectId":5,"scene":"夜·街头","shotNo":-8,"shotType":"特写"})"},
      {"update_storyboard_shot",
       R"({"id":11,"chapter_id":-12,"shot_no":3,"order_index":-9,"scene":"屋顶","shot_type":"近景","characters":[],"action":"跳","dialogue":"走\n吧","narration":"","emotion":"愤怒","image_prompt":"roof","negative_prompt":"low \"quality\"","notes":"n"})",
       R"({"action":"跳","chapterId":-12,"characters":[],"dialogue":"走\n吧","emotion":"愤怒","id":11,"imagePrompt":"roof","narration":"","negativePrompt":"low \"quality\"","notes":"n","orderIndex":-9,"scene":"屋顶","shotNo":3,"shotType":"近景"})"},
      {"delete_storyboard_shot", R"({"id":-13})", R"({"id":-13})"},
      {"reorder_storyboard_shots", R"({"chapter_id":14,"ids":[3,1,2,-1,3]})",
       R"({"chapterId":14,"ids":[3,1,2,-1,3]})"},
      {"clear_chapter_storyboard", R"({"chapter_id":0})", R"({"chapterId":0})"},
      {"set_project_art_style", R"({"project_id":15,"art_style":"赛博\"朋克\""})",
       R"({"artStyle":"赛博\"朋克\"","projectId":15})"},
      {"set_project_style_prompt", R"({"project_id":-16,"style_prompt":"冷峻\n短句"})",
       R"({"projectId":-16,"stylePrompt":"冷峻\n短句"})"},
      {"set_character_image_prompt", R"({"character_id":17,"image_prompt":"银发少女, \\anchor"})",
       R"({"characterId":17,"imagePrompt":"银发少女, \\anchor"})"},
      {"set_character_voice", R"({"character_id":18,"voice_id":"zh_female_01"})",
       R"({"characterId":18,"voiceId":"zh_female_01"})"},
      {"set_character_voice_style", R"({"character_id":-19,"voice_style":"傲娇 / 气声"})",
       R"({"characterId":-19,"voiceStyle":"傲娇 / 气声"})"},
  };
  expect_rows_reach_studio(rows);
}

TEST(StoryboardTools, DefaultsDraftsAndOmittedFields) {
  const std::vector<ToolRow> rows = {
      // The five settings always send their text, empty when not given.
      {"set_project_art_style", R"({"project_id":5})", R"({"artStyle":"","projectId":5})"},
      {"set_project_style_prompt", R"({"project_id":5})", R"({"projectId":5,"stylePrompt":""})"},
      {"set_character_image_prompt", R"({"character_id":6})", R"({"characterId":6,"imagePrompt":""})"},
      {"set_character_voice", R"({"character_id":7})", R"({"characterId":7,"voiceId":""})"},
      {"set_character_voice_style", R"({"character_id":8})", R"({"characterId":8,"voiceStyle":""})"},
      // Drafts: empty list, replace true/null, object with an unknown key, short positional form, empty
      // object.
      {"save_storyboard_from_draft", R"({"project_id":1,"chapter_id":2,"drafts":[]})",
       R"({"chapterId":2,"drafts":[],"projectId":1})"},
      {"save_storyboard_from_draft", R"({"project_id":1,"chapter_id":2,"drafts":[],"replace":true})",
       R"({"chapterId":2,"drafts":[],"projectId":1,"replace":true})"},
      {"save_storyboard_from_draft",
       R"({"project_id":1,"chapter_id":2,"replace":null,"drafts":[{"scene":"码头","extra":{"a":1}},["远景"],{}]})",
       R"({"chapterId":2,"drafts":[)"
       R"({"action":"","characters":[],"dialogue":"","emotion":"","image_prompt":"","narration":"","negative_prompt":"","scene":"码头","shot_type":""},)"
       R"({"action":"","characters":[],"dialogue":"","emotion":"","image_prompt":"","narration":"","negative_prompt":"","scene":"远景","shot_type":""},)"
       R"({"action":"","characters":[],"dialogue":"","emotion":"","image_prompt":"","narration":"","negative_prompt":"","scene":"","shot_type":""}],)"
       R"("projectId":1})"},
      // Optional fields: null and absent send nothing; an empty list is sent.
      {"create_storyboard_shot", R"({"project_id":1,"chapter_id":2})", R"({"chapterId":2,"projectId":1})"},
      {"create_storyboard_shot",
       R"({"project_id":1,"chapter_id":2,"shot_no":null,"characters":[],"extra":"x"})",
       R"({"chapterId":2,"characters":[],"projectId":1})"},
      // The camelCase key the description names is not a field.
      {"update_storyboard_shot", R"({"id":3,"chapter_id":4,"chapterId":99,"notes":null})",
       R"({"chapterId":4,"id":3})"},
      {"reorder_storyboard_shots", R"({"chapter_id":4,"ids":[]})", R"({"chapterId":4,"ids":[]})"},
      {"ai_generate_character_prompt", R"({"name":""})", R"({"name":""})"},
      {"ai_generate_storyboard", R"({"project_id":1,"chapter_id":2,"instruction":null})",
       R"({"chapterId":2,"projectId":1})"},
  };
  expect_rows_reach_studio(rows);
}

TEST(StoryboardTools, RefusedBeforeTheStudio) {
  const std::string p = "failed to deserialize parameters: ";
  const std::vector<RefusedRow> rows = {
      {"set_project_art_style", "", p + "missing field `project_id`"},
      {"save_storyboard_from_draft", R"({"project_id":1,"chapter_id":2})", p + "missing field `drafts`"},
      {"set_character_voice", R"({"character_id":1,"voice_id":null})",
       p + "invalid type: null, expected a string"},
      {"update_storyboard_shot", R"({"id":1,"chapterId":2})", p + "missing field `chapter_id`"},
      {"reorder_storyboard_shots", R"({"chapter_id":1,"ids":{}})",
       p + "invalid type: map, expected a sequence"},
      {"reorder_storyboard_shots", R"({"chapter_id":1,"ids":[1,true]})",
       p + "invalid type: boolean `true`, expected i64"},
      {"save_storyboard_from_draft", R"({"project_id":1,"chapter_id":2,"drafts":[],"replace":"true"})",
       p + R"(invalid type: string "true", expected a boolean)"},
      {"save_storyboard_from_draft", R"({"project_id":1,"chapter_id":2,"drafts":null})",
       p + "invalid type: null, expected a sequence"},
      {"save_storyboard_from_draft",
       R"({"project_id":1,"chapter_id":2,"drafts":[{},["a","b",[],"c","d","e","f","g","h","i"]]})",
       p + "invalid length 10, expected fewer elements in array"},
      {"save_storyboard_from_draft", R"({"project_id":1,"chapter_id":2,"drafts":[{"scene":null}]})",
       p + "invalid type: null, expected a string"},
      // A wrong value is found before the missing project_id is looked for.
      {"save_storyboard_from_draft", R"({"chapter_id":2,"drafts":[5]})",
       p + "invalid type: integer `5`, expected struct ShotDraftArg"},
  };
  expect_rows_refused(rows);
}

}  // namespace
}  // namespace tarnevo::test
