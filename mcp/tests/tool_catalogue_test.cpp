// The tool catalogue: the 74 routes in the order of the groups' tables,
// the record each reads, and the schema derived from it.
#include <gtest/gtest.h>

#include <set>

#include "catalogue/tool_catalogue.hpp"
#include "records/record.hpp"

namespace tarnevo::catalogue {
namespace {

// A tool may appear in one row only, but a record may serve several: list_projects, ffmpeg_status
// and list_tts_voices share NoArgs.
struct Expected {
  const char* tool;
  const char* record;
};

// The catalogue in its order: the tool and the record it takes.
constexpr Expected kOrder[] = {
    {"list_projects", "NoArgs"},
    {"get_chapter", "GetChapterArgs"},
    {"build_story_context", "BuildContextArgs"},
    {"create_chapter", "CreateChapterArgs"},
    {"update_chapter_content", "UpdateChapterContentArgs"},
    {"create_chapters_from_outline", "CreateChaptersFromOutlineArgs"},
    {"get_project", "ProjectIdArgs"},
    {"list_chapters", "ProjectIdArgs"},
    {"list_chapter_versions", "GetChapterArgs"},
    {"get_chapter_version", "VersionIdArgs"},
    {"create_project", "CreateProjectArgs"},
    {"update_project", "UpdateProjectArgs"},
    {"update_chapter", "UpdateChapterArgs"},
    {"delete_chapter", "IdArgs"},
    {"restore_chapter_version", "VersionIdArgs"},
    {"create_character", "CreateCharacterArgs"},
    {"create_worldbuilding", "CreateWorldbuildingArgs"},
    {"list_characters", "ProjectIdArgs"},
    {"list_worldbuilding", "ProjectIdArgs"},
    {"list_timeline", "ProjectIdArgs"},
    {"update_character", "UpdateCharacterArgs"},
    {"delete_character", "IdArgs"},
    {"update_worldbuilding", "UpdateWorldbuildingArgs"},
    {"delete_worldbuilding", "IdArgs"},
    {"create_timeline", "CreateTimelineArgs"},
    {"update_timeline", "UpdateTimelineArgs"},
    {"delete_timeline", "IdArgs"},
    {"ai_review_chapter", "AiReviewChapterArgs"},
    {"ai_summarize_chapter", "AiSummarizeChapterArgs"},
    {"ai_suggest_topics", "AiSuggestTopicsArgs"},
    {"ai_generate_character", "AiGenerateCharacterArgs"},
    {"ai_suggest_settings", "AiSuggestSettingsArgs"},
    {"ai_generate_worldbuilding", "AiGenerateWorldbuildingArgs"},
    {"ai_generate_timeline_event", "AiGenerateTimelineEventArgs"},
    {"ai_check_consistency", "AiCheckConsistencyArgs"},
    {"ai_extract_settings", "AiExtractSettingsArgs"},
    {"ai_suggest_blurb", "AiSuggestBlurbArgs"},
    {"ai_generate_outline", "AiGenerateOutlineArgs"},
    {"list_storyboard_shots", "GetChapterArgs"},
    {"ai_generate_storyboard", "AiGenerateStoryboardArgs"},
    {"ai_generate_character_prompt", "AiGenerateCharacterPromptArgs"},
    {"save_storyboard_from_draft", "SaveStoryboardFromDraftArgs"},
    {"create_storyboard_shot", "CreateStoryboardShotArgs"},
    {"update_storyboard_shot", "UpdateStoryboardShotArgs"},
    {"delete_storyboard_shot", "IdArgs"},
    {"reorder_storyboard_shots", "ReorderShotsArgs"},
    {"clear_chapter_storyboard", "GetChapterArgs"},
    {"set_project_art_style", "SetProjectArtStyleArgs"},
    {"set_project_style_prompt", "SetProjectStylePromptArgs"},
    {"set_character_image_prompt", "SetCharacterImagePromptArgs"},
    {"set_character_voice", "SetCharacterVoiceArgs"},
    {"set_character_voice_style", "SetCharacterVoiceStyleArgs"},
    {"list_media_tasks_for_shot", "ListMediaTasksForShotArgs"},
    {"list_chapter_media_tasks", "GetChapterArgs"},
    {"list_film_tasks", "GetChapterArgs"},
    {"ffmpeg_status", "NoArgs"},
    {"list_tts_voices", "NoArgs"},
    {"generate_shot_image", "ShotIdArgs"},
    {"generate_character_ref_image", "GenerateCharacterRefImageArgs"},
    {"import_shot_video", "ImportShotVideoArgs"},
    {"generate_chapter_images", "GetChapterArgs"},
    {"generate_shot_video", "ShotIdArgs"},
    {"generate_chapter_videos", "GetChapterArgs"},
    {"generate_shot_audio", "ShotIdArgs"},
    {"generate_chapter_audios", "GenerateChapterAudiosArgs"},
    {"generate_chapter_film", "GenerateChapterFilmArgs"},
    {"recommend_character_voice", "CharacterIdArgs"},
    {"export_media_file", "ExportMediaFileArgs"},
    {"export_chapter_film", "ExportChapterFilmArgs"},
    {"import_split_preview", "ImportSplitPreviewArgs"},
    {"import_novel", "ImportNovelArgs"},
    {"export_novel", "ExportNovelArgs"},
    {"export_project_package", "ExportProjectPackageArgs"},
    {"import_project_package", "ImportProjectPackageArgs"},
};

// Walks the catalogue and kOrder in step to check the order, and looks each tool up by name to
// check its entry. A tool added, removed or moved in the catalogue needs the same change in
// kOrder, at the same position.
TEST(Catalogue, HoldsTheSeventyFourToolsInTheOrderOfTheirGroups) {
  const ToolCatalogue& catalogue = tool_catalogue();
  // Must stop the test on a mismatch: the loop advances route once per row of kOrder, and a
  // shorter catalogue would take it past the end.
  ASSERT_EQ(catalogue.size(), std::size(kOrder));
  std::set<std::string_view> names;
  auto route = catalogue.begin();
  for (const Expected& tool : kOrder) {
    // A wrong position is reported and the walk goes on, so two swapped neighbours show up as two
    // failures, one for each row.
    EXPECT_EQ(route->first, tool.tool);
    // insert gives false in second for a name already seen. The comparison above cannot notice a
    // repeat on its own: a tool doubled at the same places in both kOrder and the catalogue would
    // match row by row.
    EXPECT_TRUE(names.insert(route->first).second) << "listed twice: " << tool.tool;
    ++route;

    // The walk proves the order only; this proves that the name leads to an entry. It asserts
    // because found is dereferenced next, which end() does not allow.
    const auto found = catalogue.find(tool.tool);
    ASSERT_NE(found, catalogue.end()) << tool.tool;
    const ToolDefinition& definition = found->second.definition;
    // The name is held in three places, the key, the definition and the tool behind it, and all
    // three must agree with the row.
    EXPECT_EQ(definition.name, tool.tool);
    EXPECT_FALSE(definition.description.empty()) << tool.tool;
    // tool is a pointer, so a null one has to end the test before the checks below read through
    // it.
    ASSERT_NE(found->second.tool, nullptr) << tool.tool;
    EXPECT_EQ(found->second.tool->name, tool.tool);
    EXPECT_EQ(found->second.tool->record.name, tool.record) << tool.tool;
    // The expected schema is built afresh from the record the tool points to. A definition that
    // carries the schema of a different record, or one that no longer follows its record's fields,
    // fails here even when the record's name is right.
    EXPECT_EQ(definition.input_schema, records::build_record_schema(found->second.tool->record)) << tool.tool;
  }
  // Names match exactly: a capital letter, a trailing space or an empty name finds nothing,
  // although get_chapter itself is in the catalogue.
  EXPECT_FALSE(catalogue.contains("Get_chapter"));
  EXPECT_FALSE(catalogue.contains("get_chapter "));
  EXPECT_FALSE(catalogue.contains(""));
}

}  // namespace
}  // namespace tarnevo::catalogue
