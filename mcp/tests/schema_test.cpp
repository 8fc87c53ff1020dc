// Input schemas: the exact text of a few records' schemas and the form of
// every type and presence.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/tool_catalogue.hpp"
#include "records/record.hpp"
#include "records/shared.hpp"

namespace tarnevo::records {
namespace {

using enum Type;
using enum Presence;

// The record that a tool's row reads, found by tool name, so that the
// schemas of every group are checked as the catalogue uses them.
const Record* record_of(std::string_view tool) {
  const auto& catalogue = catalogue::tool_catalogue();
  const auto route = catalogue.find(tool);
  // An unknown tool name gives null, so callers assert on the pointer before they dereference it.
  // Otherwise it points at the record inside the tool's own row; nothing is copied and the caller
  // owns nothing.
  return route == catalogue.end() ? nullptr : &route->second.tool->record;
}

// Whole dumps are compared, so a changed description, an added key or a different key order fails
// here even if the schema still means the same.
TEST(Schema, SharedRecordsAsWritten) {
  // A record without fields leaves out both "properties" and "required" instead of writing them
  // empty, and without a description of its own it has no "description" key either.
  EXPECT_EQ(
      build_record_schema(NoArgs).dump(),
      R"golden({"$schema":"https://json-schema.org/draft/2020-12/schema","title":"NoArgs","type":"object"})golden");
  EXPECT_EQ(
      build_record_schema(GetChapterArgs).dump(),
      R"golden({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"chapter_id":{"description":"章节 id（从 list_projects → build_story_context 或 get_chapter 列表里拿到的章节主键）。","format":"int64","type":"integer"}},"required":["chapter_id"],"title":"GetChapterArgs","type":"object"})golden");
  // Here the record itself has a description, which stands at the top level beside the one of its
  // field; GetChapterArgs above has only the field's.
  EXPECT_EQ(
      build_record_schema(ProjectIdArgs).dump(),
      R"golden({"$schema":"https://json-schema.org/draft/2020-12/schema","description":"仅作品 id（get_project / list_chapters / list_characters / list_worldbuilding / list_timeline 复用）。","properties":{"project_id":{"description":"作品 id（用 list_projects 拿）。","format":"int64","type":"integer"}},"required":["project_id"],"title":"ProjectIdArgs","type":"object"})golden");
}

TEST(Schema, GroupRecordsAsWritten) {
  const Record* build_context = record_of("build_story_context");
  ASSERT_NE(build_context, nullptr);
  // Three of the four fields are optional: each takes null as a second type and as its default,
  // and stays out of "required", which leaves project_id alone there. The unsigned settings_budget
  // also gets a minimum of 0.
  EXPECT_EQ(
      build_record_schema(*build_context).dump(),
      R"golden({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"chapter_id":{"default":null,"description":"可选：当前正在写的章节 id。给了就会把\"本章之前的前文脉络 + 本章大纲\"一起拼进来。","format":"int64","type":["integer","null"]},"include_preceding":{"default":null,"description":"可选：是否纳入前文（默认 true）。","type":["boolean","null"]},"project_id":{"description":"作品 id（必填）。用 list_projects 拿。","format":"int64","type":"integer"},"settings_budget":{"default":null,"description":"可选：设定集每类条数上限（默认 12）。","format":"uint32","minimum":0,"type":["integer","null"]}},"required":["project_id"],"title":"BuildContextArgs","type":"object"})golden");
  const Record* save_drafts = record_of("save_storyboard_from_draft");
  ASSERT_NE(save_drafts, nullptr);
  // The list's items point by "$ref" to a definition under "$defs" instead of holding the draft's
  // fields in place. The two orders differ: "properties" is sorted by name, with chapter_id first,
  // while "required" is an array that starts with project_id.
  EXPECT_EQ(
      build_record_schema(*save_drafts).dump(),
      R"golden({"$defs":{"ShotDraftArg":{"description":"单条分镜草稿（save_storyboard_from_draft 的 drafts 数组项；字段与 ai_generate_storyboard 返回一致）。","properties":{"action":{"default":"","type":"string"},"characters":{"default":[],"description":"出场角色名。","items":{"type":"string"},"type":"array"},"dialogue":{"default":"","type":"string"},"emotion":{"default":"","description":"情感标签：开心/愤怒/悲伤/惊讶/恐惧/平静…","type":"string"},"image_prompt":{"default":"","description":"出图提示词（云出图 API 风格）。","type":"string"},"narration":{"default":"","type":"string"},"negative_prompt":{"default":"","type":"string"},"scene":{"default":"","type":"string"},"shot_type":{"default":"","description":"景别：远景/全景/中景/近景/特写。","type":"string"}},"type":"object"}},"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"chapter_id":{"description":"章节 id。","format":"int64","type":"integer"},"drafts":{"description":"分镜草稿数组（通常来自 ai_generate_storyboard 的返回，或你自行编排）。","items":{"$ref":"#/$defs/ShotDraftArg"},"type":"array"},"project_id":{"description":"作品 id。","format":"int64","type":"integer"},"replace":{"default":null,"description":"true（默认）先清空本章再写；false 追加到末尾。","type":["boolean","null"]}},"required":["project_id","chapter_id","drafts"],"title":"SaveStoryboardFromDraftArgs","type":"object"})golden");
}

// Every combination of type and presence, the ones no record uses included.
constexpr Field kEvery[] = {
    {"a_int", integer, required},
    {"b_int", integer, optional, "d"},
    {"c_u32", u32, optional},
    {"d_u32", u32, required},
    {"e_bool", boolean, optional},
    {"f_bool", boolean, required},
    {"g_text", text, required},
    {"h_text", text, optional},
    {"i_text", text, default_empty_text},
    {"j_texts", text_list, optional},
    {"k_texts", text_list, default_empty_list},
    {"l_texts", text_list, required},
    {"m_ints", int_list, required},
    {"n_ints", int_list, optional},
    {"o_drafts", draft_list, required},
    {"p_drafts", draft_list, optional},
};
// The second value becomes the description of the whole schema. The letters that begin the field
// names make the order of the table equal to the sorted order, so this record cannot show which of
// the two "required" follows; the drafts record above can.
const Record Every{"Every", "container", kEvery};

// Presence decides three things: a required field has a plain type and no default, an optional one
// adds null to its type and defaults to null, and an empty default keeps the plain type with "" or
// [] as its default.
TEST(Schema, PropertyFormFollowsTypeAndPresence) {
  const json schema = build_record_schema(Every);
  const std::pair<const char*, const char*> expected[] = {
      {"a_int", R"({"format":"int64","type":"integer"})"},
      {"b_int", R"({"default":null,"description":"d","format":"int64","type":["integer","null"]})"},
      {"c_u32", R"({"default":null,"format":"uint32","minimum":0,"type":["integer","null"]})"},
      {"d_u32", R"({"format":"uint32","minimum":0,"type":"integer"})"},
      {"e_bool", R"({"default":null,"type":["boolean","null"]})"},
      {"f_bool", R"({"type":"boolean"})"},
      {"g_text", R"({"type":"string"})"},
      {"h_text", R"({"default":null,"type":["string","null"]})"},
      {"i_text", R"({"default":"","type":"string"})"},
      {"j_texts", R"({"default":null,"items":{"type":"string"},"type":["array","null"]})"},
      {"k_texts", R"({"default":[],"items":{"type":"string"},"type":"array"})"},
      {"l_texts", R"({"items":{"type":"string"},"type":"array"})"},
      {"m_ints", R"({"items":{"format":"int64","type":"integer"},"type":"array"})"},
      {"n_ints", R"({"default":null,"items":{"format":"int64","type":"integer"},"type":["array","null"]})"},
      {"o_drafts", R"({"items":{"$ref":"#/$defs/ShotDraftArg"},"type":"array"})"},
      {"p_drafts", R"({"default":null,"items":{"$ref":"#/$defs/ShotDraftArg"},"type":["array","null"]})"},
  };
  // The loop below looks only at names in the table, so the equal count is what catches a property
  // that the table lacks.
  ASSERT_EQ(schema["properties"].size(), std::size(expected));
  // The schema is const, so indexing inserts nothing: the name must already be among the
  // properties.
  for (const auto& [name, text] : expected) EXPECT_EQ(schema["properties"][name].dump(), text) << name;
  // Seven of the sixteen fields are listed. Those with an empty default, i_text and k_texts, are
  // left out just like the optional ones.
  EXPECT_EQ(schema["required"].dump(),
            R"(["a_int","d_u32","f_bool","g_text","l_texts","m_ints","o_drafts"])");
  EXPECT_EQ(schema["description"], "container");
  // The draft definition appears once, however many draft lists there are.
  ASSERT_EQ(schema["$defs"].size(), 1u);
  EXPECT_EQ(schema["$defs"]["ShotDraftArg"]["properties"].size(), 9u);
  // Each draft field has a default, so no name is left to require and the key is absent, not an
  // empty array.
  EXPECT_FALSE(schema["$defs"]["ShotDraftArg"].contains("required"));
  // The definition's name is its key under "$defs"; only the outer record carries a title.
  EXPECT_FALSE(schema["$defs"]["ShotDraftArg"].contains("title"));
}

TEST(Schema, SharedWrappersGiveTheirRecords) {
  EXPECT_EQ(build_record_schema(NoArgs)["title"], "NoArgs");
  EXPECT_EQ(build_record_schema(GetChapterArgs)["title"], "GetChapterArgs");
  EXPECT_EQ(build_record_schema(ProjectIdArgs)["title"], "ProjectIdArgs");
  // This record and the next two have no full text above, so a mix-up among them would show only
  // in these titles.
  EXPECT_EQ(build_record_schema(VersionIdArgs)["title"], "VersionIdArgs");
  EXPECT_EQ(build_record_schema(IdArgs)["title"], "IdArgs");
  EXPECT_EQ(build_record_schema(ShotIdArgs)["title"], "ShotIdArgs");
  EXPECT_EQ(build_record_schema(ShotIdArgs)["required"].dump(), R"(["shot_id"])");
}

}  // namespace
}  // namespace tarnevo::records
