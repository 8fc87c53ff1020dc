/*
 * Holds the table of the AI writing tools, from chapter review to drafts of topics, settings and
 * outlines, and hands it out as a span. The ToolCatalogue constructor walks it once, after the
 * works and settings tables, deriving an input schema from each row's record. Several descriptions
 * name the tool that stores a draft, such as create_character in the settings table. Those names
 * are plain text, so renaming a tool means editing them too.
 */
#include "catalogue/tool_catalogue.hpp"
#include "records/ai_writing.hpp"

namespace tarnevo::catalogue {
namespace {

// One tool a row: {name, description, record, renamings}.
// clang-format off
const tools::ToolRow kTools[] = {
    {"ai_review_chapter", "用 TarnevoAI漫剧创作 内置 AI 审校某章：对照设定集 + 前文，返回结构化问题清单（冲突/衔接/润色）。消耗用户配置的 AI 额度，需可写权限。", records::AiReviewChapterArgs},
    {"ai_summarize_chapter", "用 TarnevoAI漫剧创作 内置 AI 生成某章摘要并回写（供前文脉络索引）。消耗用户 AI 额度 + 写回 summary，需可写权限。", records::AiSummarizeChapterArgs},
    {"ai_suggest_topics", "用 TarnevoAI漫剧创作 内置 AI 出多个选题方案（书名/题材/目标读者/卖点/金手指/差异化）。返回草稿，AI 选定后可用 create_project 建作品。消耗用户 AI 额度。", records::AiSuggestTopicsArgs},
    {"ai_generate_character", "用 AI 生成角色卡草稿（定位/外貌/性格/关系/特征）。返回草稿，可用 create_character 落库。消耗用户 AI 额度。", records::AiGenerateCharacterArgs},
    {"ai_suggest_settings", "用 AI 据一句话设定/大纲产出设定集草稿（角色+世界观+时间线，可用 kinds 限类）。返回草稿，可用 create_* 批量落库。消耗用户 AI 额度。", records::AiSuggestSettingsArgs},
    {"ai_generate_worldbuilding", "用 AI 生成单条世界观词条草稿（分类 + 说明）。返回草稿，可用 create_worldbuilding 落库。消耗用户 AI 额度。", records::AiGenerateWorldbuildingArgs},
    {"ai_generate_timeline_event", "用 AI 生成单条时间线/大事记草稿（时间标签 + 事件）。返回草稿，可用 create_timeline 落库。消耗用户 AI 额度。", records::AiGenerateTimelineEventArgs},
    {"ai_check_consistency", "用 AI 查某章正文与设定集的硬冲突，返回结构化清单（违反了哪条设定 + 位置 + 修正建议）。消耗用户 AI 额度。", records::AiCheckConsistencyArgs},
    {"ai_extract_settings", "用 AI 从一段正文抽取设定集草稿（角色/世界观/时间线，可用 kinds 限类）。返回草稿，可用 create_* 落库。消耗用户 AI 额度。", records::AiExtractSettingsArgs},
    {"ai_suggest_blurb", "用 AI 据正文产出 题材 + 一句话简介 + 书名建议草稿。返回草稿，可用 update_project 落库。消耗用户 AI 额度。", records::AiSuggestBlurbArgs},
    {"ai_generate_outline", "用 AI 据一句话设定生成分卷大纲（`# 卷名` + `序号. 标题 | 章纲`）。返回完整大纲文本，可直接喂 create_chapters_from_outline 批量建章。消耗用户 AI 额度，需可写权限。", records::AiGenerateOutlineArgs},
};
// clang-format on

}  // namespace

// The span takes its length from the array, so a new row needs no count changed. Routes keep
// pointers to these rows, which therefore need static storage.
std::span<const tools::ToolRow> ai_writing_tools() { return kTools; }

}  // namespace tarnevo::catalogue
