/*
 * Describes, purely as constant data, the arguments of the AI writing calls: reviews, summaries,
 * topics, characters, settings, outlines and the like. Each Field row gives a key, its type,
 * whether it is required and, in many rows, a description in Chinese. The tables are private to
 * the unnamed namespace, so other code reaches them through the Record objects at the end, each of
 * which pairs one table with its name as a string.
 */
#include "records/ai_writing.hpp"

namespace tarnevo::records {
namespace {

using enum Type;
using enum Presence;

// The fields as tables, one a row.
// clang-format off
constexpr Field kAiReviewChapterFields[] = {
    {"project_id", integer, required, "作品 id。"},
    {"chapter_id", integer, required, "待审校章节 id。"},
    {"provider_id", integer, optional, "可选：指定 AI 供应商 id，不传用默认。"},
};

constexpr Field kAiSummarizeChapterFields[] = {
    {"chapter_id", integer, required, "章节 id。"},
    {"provider_id", integer, optional, "可选：指定 AI 供应商 id，不传用默认。"},
};

// No row is required, so an empty set of arguments fits this table. The range 1-8 and the default
// 4 for count stand only in the description; the row itself states just u32.
constexpr Field kAiSuggestTopicsFields[] = {
    {"provider_id", integer, optional},
    {"idea", text, optional, "灵感（可空，空则让 AI 全自动推荐）。"},
    {"genre", text, optional},
    {"audience", text, optional, "目标读者（男频 / 女频）。"},
    {"length", text, optional},
    {"market", text, optional, "市场倾向（追热门赛道 / 差异化蓝海 / 稳健中庸）。"},
    {"count", u32, optional, "方案数（默认 4，1-8）。"},
};

constexpr Field kAiGenerateCharacterFields[] = {
    {"provider_id", integer, optional},
    {"project_id", integer, optional, "作品 id（可选，带入作品调性保持风格统一）。"},
    {"name", text, required, "角色名（必填）。"},
    {"hint", text, optional, "一句定位提示（可空，如「持断剑的夜行少年」）。"},
};

// The permitted kinds are named only in the description, since the type is a plain list of texts;
// an empty list means all three.
constexpr Field kAiSuggestSettingsFields[] = {
    {"provider_id", integer, optional},
    {"project_id", integer, optional},
    {"premise", text, required, "一句话设定 / 大纲摘要（产出设定的依据，必填）。"},
    {"genre", text, optional},
    {"kinds", text_list, optional, "只生成哪几类：character / worldbuilding / timeline；空 = 全部。"},
};

constexpr Field kAiGenerateWorldbuildingFields[] = {
    {"provider_id", integer, optional},
    {"project_id", integer, optional},
    {"term", text, required, "词条名（必填，AI 围绕它补全分类 + 说明）。"},
    {"hint", text, optional},
};

constexpr Field kAiGenerateTimelineEventFields[] = {
    {"provider_id", integer, optional},
    {"project_id", integer, optional},
    {"label", text, optional, "时间点 / 阶段标签（可空，如「序章」「第一卷中期」）。"},
    {"hint", text, optional},
};

constexpr Field kAiCheckConsistencyFields[] = {
    {"project_id", integer, required, "作品 id。"},
    {"chapter_id", integer, required, "待检查章节 id。"},
    {"provider_id", integer, optional},
};

// In the third row the first "text" is the key and the second is the type from the Type enum.
constexpr Field kAiExtractSettingsFields[] = {
    {"provider_id", integer, optional},
    {"project_id", integer, optional},
    {"text", text, required, "待提取的正文（过长会自动截断节选）。"},
    {"kinds", text_list, optional, "只提取哪几类：character / worldbuilding / timeline；空 = 全部。"},
};

// Only the project is required, because the excerpt, genre and title are taken from the work it
// names.
constexpr Field kAiSuggestBlurbFields[] = {
    {"project_id", integer, required, "作品 id（必填，取正文节选 + 现有题材/书名）。"},
    {"provider_id", integer, optional},
};

constexpr Field kAiGenerateOutlineFields[] = {
    {"premise", text, required, "一句话设定（产出大纲的依据，必填）。"},
    {"provider_id", integer, optional},
    {"genre", text, optional},
    {"length", text, optional, "篇幅（如 短篇 / 中篇 / 长篇）。"},
    {"perspective", text, optional, "叙事视角（如 第一人称 / 第三人称）。"},
    {"tone", text, optional, "基调（如 热血 / 冷峻 / 轻松）。"},
    {"chapter_count", u32, optional, "期望章节数（约束大纲规模）。"},
};

}  // namespace

// Nothing here checks that a record is given its own table: all tables share the element type
// Field, so a swapped pair would still compile. A new record needs its variable, name string and
// table changed together.
const Record AiReviewChapterArgs{"AiReviewChapterArgs", nullptr, kAiReviewChapterFields};
const Record AiSummarizeChapterArgs{"AiSummarizeChapterArgs", nullptr, kAiSummarizeChapterFields};
const Record AiSuggestTopicsArgs{"AiSuggestTopicsArgs", nullptr, kAiSuggestTopicsFields};
const Record AiGenerateCharacterArgs{"AiGenerateCharacterArgs", nullptr, kAiGenerateCharacterFields};
const Record AiSuggestSettingsArgs{"AiSuggestSettingsArgs", nullptr, kAiSuggestSettingsFields};
const Record AiGenerateWorldbuildingArgs{"AiGenerateWorldbuildingArgs", nullptr, kAiGenerateWorldbuildingFields};
const Record AiGenerateTimelineEventArgs{"AiGenerateTimelineEventArgs", nullptr, kAiGenerateTimelineEventFields};
const Record AiCheckConsistencyArgs{"AiCheckConsistencyArgs", nullptr, kAiCheckConsistencyFields};
const Record AiExtractSettingsArgs{"AiExtractSettingsArgs", nullptr, kAiExtractSettingsFields};
const Record AiSuggestBlurbArgs{"AiSuggestBlurbArgs", nullptr, kAiSuggestBlurbFields};
const Record AiGenerateOutlineArgs{"AiGenerateOutlineArgs", nullptr, kAiGenerateOutlineFields};
// clang-format on

}  // namespace tarnevo::records
