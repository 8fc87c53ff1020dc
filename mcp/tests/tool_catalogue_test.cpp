// The tool catalogue: the 74 routes in the order of their numbers, their
// records, and schemas shared through the thread's cache.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "records/shared.hpp"
#include "catalogue/tool_catalogue.hpp"

namespace tarnevo::catalogue {
namespace {

struct Expected {
  int n;
  const char* tool;
  const char* record;
};

// The catalogue in the order of its numbers: number, tool and the record it takes.
constexpr Expected kOrder[] = {
      {1, "list_projects", "NoArgs"},
      {2, "get_chapter", "GetChapterArgs"},
      {3, "build_story_context", "BuildContextArgs"},
      {4, "create_chapter", "CreateChapterArgs"},
      {5, "update_chapter_content", "UpdateChapterContentArgs"},
      {6, "create_chapters_from_outline", "CreateChaptersFromOutlineArgs"},
      {7, "create_character", "CreateCharacterArgs"},
      {8, "create_worldbuilding", "CreateWorldbuildingArgs"},
      {9, "ai_review_chapter", "AiReviewChapterArgs"},
      {10, "ai_summarize_chapter", "AiSummarizeChapterArgs"},
      {11, "get_project", "ProjectIdArgs"},
      {12, "list_chapters", "ProjectIdArgs"},
      {13, "list_characters", "ProjectIdArgs"},
      {14, "list_worldbuilding", "ProjectIdArgs"},
      {15, "list_timeline", "ProjectIdArgs"},
      {16, "list_chapter_versions", "GetChapterArgs"},
      {17, "get_chapter_version", "VersionIdArgs"},
      {18, "create_project", "CreateProjectArgs"},
      {19, "update_project", "UpdateProjectArgs"},
      {20, "update_chapter", "UpdateChapterArgs"},
      {21, "delete_chapter", "IdArgs"},
      {22, "restore_chapter_version", "VersionIdArgs"},
      {23, "update_character", "UpdateCharacterArgs"},
      {24, "delete_character", "IdArgs"},
      {25, "update_worldbuilding", "UpdateWorldbuildingArgs"},
      {26, "delete_worldbuilding", "IdArgs"},
      {27, "create_timeline", "CreateTimelineArgs"},
      {28, "update_timeline", "UpdateTimelineArgs"},
      {29, "delete_timeline", "IdArgs"},
      {30, "ai_suggest_topics", "AiSuggestTopicsArgs"},
      {31, "ai_generate_character", "AiGenerateCharacterArgs"},
      {32, "ai_suggest_settings", "AiSuggestSettingsArgs"},
      {33, "ai_generate_worldbuilding", "AiGenerateWorldbuildingArgs"},
      {34, "ai_generate_timeline_event", "AiGenerateTimelineEventArgs"},
      {35, "ai_check_consistency", "AiCheckConsistencyArgs"},
      {36, "ai_extract_settings", "AiExtractSettingsArgs"},
      {37, "ai_suggest_blurb", "AiSuggestBlurbArgs"},
      {38, "list_storyboard_shots", "GetChapterArgs"},
      {39, "ai_generate_storyboard", "AiGenerateStoryboardArgs"},
      {40, "ai_generate_character_prompt", "AiGenerateCharacterPromptArgs"},
      {41, "save_storyboard_from_draft", "SaveStoryboardFromDraftArgs"},
      {42, "create_storyboard_shot", "CreateStoryboardShotArgs"},
      {43, "update_storyboard_shot", "UpdateStoryboardShotArgs"},
      {44, "delete_storyboard_shot", "IdArgs"},
      {45, "reorder_storyboard_shots", "ReorderShotsArgs"},
      {46, "clear_chapter_storyboard", "GetChapterArgs"},
      {47, "set_project_art_style", "SetProjectArtStyleArgs"},
      {48, "set_project_style_prompt", "SetProjectStylePromptArgs"},
      {49, "set_character_image_prompt", "SetCharacterImagePromptArgs"},
      {50, "set_character_voice", "SetCharacterVoiceArgs"},
      {51, "set_character_voice_style", "SetCharacterVoiceStyleArgs"},
      {52, "list_media_tasks_for_shot", "ListMediaTasksForShotArgs"},
      {53, "list_chapter_media_tasks", "GetChapterArgs"},
      {54, "list_film_tasks", "GetChapterArgs"},
      {55, "ffmpeg_status", "NoArgs"},
      {56, "list_tts_voices", "NoArgs"},
      {57, "generate_shot_image", "ShotIdArgs"},
      {58, "generate_character_ref_image", "GenerateCharacterRefImageArgs"},
      {59, "import_shot_video", "ImportShotVideoArgs"},
      {60, "generate_chapter_images", "GetChapterArgs"},
      {61, "generate_shot_video", "ShotIdArgs"},
      {62, "generate_chapter_videos", "GetChapterArgs"},
      {63, "generate_shot_audio", "ShotIdArgs"},
      {64, "generate_chapter_audios", "GenerateChapterAudiosArgs"},
      {65, "generate_chapter_film", "GenerateChapterFilmArgs"},
      {66, "recommend_character_voice", "CharacterIdArgs"},
      {67, "export_media_file", "ExportMediaFileArgs"},
      {68, "export_chapter_film", "ExportChapterFilmArgs"},
      {69, "ai_generate_outline", "AiGenerateOutlineArgs"},
      {70, "import_split_preview", "ImportSplitPreviewArgs"},
      {71, "import_novel", "ImportNovelArgs"},
      {72, "export_novel", "ExportNovelArgs"},
      {73, "export_project_package", "ExportProjectPackageArgs"},
      {74, "import_project_package", "ImportProjectPackageArgs"},
};

std::vector<const ToolEntry*> all_entries() {
  std::vector<const ToolEntry*> entries;
  for (auto group : {works_definitions(), settings_definitions(), ai_writing_definitions(), storyboard_definitions(),
                     media_definitions(), import_export_definitions()}) {
    for (const auto& entry : group) entries.push_back(&entry);
  }
  return entries;
}

TEST(Catalogue, HoldsTheSeventyFourToolsInTheirNumbersOrder) {
  std::map<std::string_view, int> numbers;
  for (const ToolEntry* entry : all_entries()) numbers[entry->name] = entry->n;
  std::map<std::string_view, std::string_view> records;
  for (auto group : {tools::works_tools(), tools::settings_tools(), tools::ai_writing_tools(),
                     tools::storyboard_tools(), tools::media_tools(), tools::import_export_tools()}) {
    for (const auto& row : group) records[row.name] = row.record.name;
  }

  const ToolCatalogue catalogue = build_tool_catalogue();
  EXPECT_EQ(catalogue.size(), 74u);
  EXPECT_EQ(numbers.size(), 74u);
  for (const Expected& tool : kOrder) {
    EXPECT_EQ(numbers[tool.tool], tool.n) << tool.tool;
    EXPECT_EQ(records[tool.tool], tool.record) << tool.tool;
    auto route = catalogue.find(tool.tool);
    ASSERT_NE(route, catalogue.end()) << tool.tool;
    EXPECT_EQ(route->second.definition.name, tool.tool);
    EXPECT_FALSE(route->second.definition.description.empty()) << tool.tool;
    EXPECT_EQ((*route->second.definition.input_schema)["title"], tool.record) << tool.tool;
    ASSERT_NE(route->second.tool, nullptr) << tool.tool;
    EXPECT_EQ(route->second.tool->name, tool.tool);
  }
  EXPECT_FALSE(catalogue.contains("Get_chapter"));
  EXPECT_FALSE(catalogue.contains("get_chapter "));
}

TEST(Catalogue, SchemasComeFromTheThreadsCache) {
  const ToolCatalogue first = build_tool_catalogue();
  const ToolCatalogue second = build_tool_catalogue();
  ASSERT_EQ(first.size(), second.size());
  for (const auto& [name, route] : first) {
    EXPECT_EQ(second.find(name)->second.definition.input_schema.get(), route.definition.input_schema.get()) << name;
    EXPECT_EQ(second.find(name)->second.definition.description.data(), route.definition.description.data()) << name;
  }

  // The 26 tools of the shared records hold the very same schema object.
  const records::Record* shared[] = {&records::NoArgs, &records::GetChapterArgs, &records::ProjectIdArgs,
                                     &records::VersionIdArgs, &records::IdArgs, &records::ShotIdArgs};
  int sharing = 0;
  for (const records::Record* record : shared) {
    for (const Expected& tool : kOrder) {
      if (tool.record != record->name) continue;
      EXPECT_EQ(first.find(tool.tool)->second.definition.input_schema.get(), records::cached_record_schema(*record).get())
          << tool.tool;
      ++sharing;
    }
  }
  EXPECT_EQ(sharing, 26);

  ToolCatalogue elsewhere;
  std::thread([&] { elsewhere = build_tool_catalogue(); }).join();
  ASSERT_EQ(elsewhere.size(), first.size());
  for (const auto& [name, route] : elsewhere) {
    EXPECT_NE(route.definition.input_schema.get(), first.find(name)->second.definition.input_schema.get()) << name;
    EXPECT_EQ(*route.definition.input_schema, *first.find(name)->second.definition.input_schema) << name;
  }
}

}  // namespace
}  // namespace tarnevo::catalogue
