/*
 * Ties the storyboard tools, and those that set a project's style or a character's image prompt
 * and voice, to their argument records. The rows are static data that adapt_call can work from
 * without further set-up.
 */
#include "records/shared.hpp"
#include "records/storyboard.hpp"
#include "tools/call_adapter.hpp"

namespace tarnevo::tools {
namespace {

// GetChapterArgs stays without renamings here, so chapter_id 3 goes out as {"chapterId":3};
// get_chapter sends the same field as "id".
const ToolRow kTools[] = {
    {"list_storyboard_shots", records::GetChapterArgs},
    {"ai_generate_storyboard", records::AiGenerateStoryboardArgs},
    {"ai_generate_character_prompt", records::AiGenerateCharacterPromptArgs},
    {"save_storyboard_from_draft", records::SaveStoryboardFromDraftArgs},
    {"create_storyboard_shot", records::CreateStoryboardShotArgs},
    {"update_storyboard_shot", records::UpdateStoryboardShotArgs},
    {"delete_storyboard_shot", records::IdArgs},
    {"reorder_storyboard_shots", records::ReorderShotsArgs},
    {"clear_chapter_storyboard", records::GetChapterArgs},
    {"set_project_art_style", records::SetProjectArtStyleArgs},
    {"set_project_style_prompt", records::SetProjectStylePromptArgs},
    {"set_character_image_prompt", records::SetCharacterImagePromptArgs},
    {"set_character_voice", records::SetCharacterVoiceArgs},
    {"set_character_voice_style", records::SetCharacterVoiceStyleArgs},
};

}  // namespace

std::span<const ToolRow> storyboard_tools() { return kTools; }

}  // namespace tarnevo::tools
