/*
 * Holds the table of the storyboard tools, along with those that set the art style, writing style,
 * image prompts and voices. The catalogue takes each row's name and description as they stand and
 * builds the input schema from its record. The descriptions lay out a path for the client:
 * ai_generate_storyboard returns a draft, and save_storyboard_from_draft stores it, clearing the
 * chapter's shots first unless replace is false.
 */
#include "catalogue/tool_catalogue.hpp"
#include "records/shared.hpp"
#include "records/storyboard.hpp"

namespace tarnevo::catalogue {
namespace {

// One tool a row: {name, description, record, renamings}.
// clang-format off
const tools::ToolRow kTools[] = {
    {"list_storyboard_shots", "列出某章节的分镜脚本（镜号/场景/景别/出场角色/动作/对白/旁白/情感/出图提示词）。漫剧出图前先用它看分镜。", records::GetChapterArgs},
    {"ai_generate_storyboard", "用 AI 把章节正文拆成分镜草稿数组（场景/景别/角色/动作/对白/旁白/情感/出图提示词）。返回草稿，可用 save_storyboard_from_draft 落库。消耗用户 AI 额度，需可写权限。", records::AiGenerateStoryboardArgs},
    {"ai_generate_character_prompt", "用 AI 据角色名/外貌/特征生成云出图风格的角色出图提示词（一致性锚点）。返回提示词，可用 set_character_image_prompt 落库。消耗用户 AI 额度。", records::AiGenerateCharacterPromptArgs},
    {"save_storyboard_from_draft", "把分镜草稿数组批量落库。replace=true（默认）先清空本章再写，false 追加。返回存入条数。写操作。", records::SaveStoryboardFromDraftArgs},
    {"create_storyboard_shot", "新建单个分镜，返回新 id。写操作。", records::CreateStoryboardShotArgs},
    {"update_storyboard_shot", "更新单个分镜（overlay）。需传 chapterId 定位。写操作。", records::UpdateStoryboardShotArgs},
    {"delete_storyboard_shot", "软删除单个分镜。写操作。", records::IdArgs},
    {"reorder_storyboard_shots", "按给定的 id 顺序重排某章分镜。写操作。", records::ReorderShotsArgs},
    {"clear_chapter_storyboard", "清空某章全部分镜（重新生成前清场），返回清掉条数。写操作。", records::GetChapterArgs},
    {"set_project_art_style", "设置作品级画风令牌（注入分镜/角色出图提示词）。空串=清除。写操作。", records::SetProjectArtStyleArgs},
    {"set_project_style_prompt", "设置作品级写作风格提示词（文风，注入续写/整章写作）。空串=清除。写操作。", records::SetProjectStylePromptArgs},
    {"set_character_image_prompt", "设置角色出图提示词（一致性锚点）。空串=清除。写操作。", records::SetCharacterImagePromptArgs},
    {"set_character_voice", "设置角色配音音色 id（同角色同音色）。空串=走全局默认音色。写操作。", records::SetCharacterVoiceArgs},
    {"set_character_voice_style", "设置角色配音演绎风格（自由文本，如「傲娇/气声/播音腔」，叠加到分镜自动情感之上；空串=清除。仅 CosyVoice 生效）。写操作。", records::SetCharacterVoiceStyleArgs},
};
// clang-format on

}  // namespace

// Names must be unique across all six groups. For a repeated name the catalogue keeps the first
// position, so find() would give the earlier row while iteration still showed both.
std::span<const tools::ToolRow> storyboard_tools() { return kTools; }

}  // namespace tarnevo::catalogue
