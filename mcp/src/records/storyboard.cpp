/*
 * Declares the arguments for drafting, saving and ordering storyboard shots and for setting
 * styles, prompts and voices. The tables use two kinds of omission: an optional field left out
 * gives an empty slot, while a default_empty_text field left out gives an empty string. The shared
 * reader checks the given values first and looks for missing fields only afterwards, so a wrong
 * type is reported before an absent required field.
 */
#include "records/storyboard.hpp"

namespace tarnevo::records {
namespace {

using enum Type;
using enum Presence;

// The fields as tables, one a row.
// clang-format off
constexpr Field kAiGenerateStoryboardFields[] = {
    {"project_id", integer, required, "作品 id（必填，取设定/画风做一致性对照）。"},
    {"chapter_id", integer, required, "章节 id（必填，取本章正文 + 章纲 + 前文）。"},
    {"provider_id", integer, optional},
    {"instruction", text, optional, "补充要求（可空，如「突出打斗张力」）。"},
};

constexpr Field kAiGenerateCharacterPromptFields[] = {
    {"name", text, required, "角色名（必填）。"},
    {"provider_id", integer, optional},
    {"project_id", integer, optional},
    {"appearance", text, optional, "外貌描写（可空，建议传角色卡 appearance）。"},
    {"traits", text_list, optional, "特征标签（可空，建议传角色卡 traits）。"},
};

// Each draft may be an object or an array filled by position: ["夜景"] sets scene and leaves the
// other draft fields at their defaults. The draft_list type also makes the schema builder add the
// ShotDraftArg definition under "$defs". An omitted replace arrives as an empty slot, not as true.
constexpr Field kSaveStoryboardFromDraftFields[] = {
    {"project_id", integer, required, "作品 id。"},
    {"chapter_id", integer, required, "章节 id。"},
    {"drafts", draft_list, required, "分镜草稿数组（通常来自 ai_generate_storyboard 的返回，或你自行编排）。"},
    {"replace", boolean, optional, "true（默认）先清空本章再写；false 追加到末尾。"},
};

constexpr Field kCreateStoryboardShotFields[] = {
    {"project_id", integer, required},
    {"chapter_id", integer, required},
    {"shot_no", integer, optional},
    {"order_index", integer, optional},
    {"scene", text, optional},
    {"shot_type", text, optional, "景别：远景/全景/中景/近景/特写。"},
    {"characters", text_list, optional},
    {"action", text, optional},
    {"dialogue", text, optional},
    {"narration", text, optional},
    {"emotion", text, optional},
    {"image_prompt", text, optional},
    {"negative_prompt", text, optional},
    {"notes", text, optional},
};

// From shot_no on, the rows match the create table slot for slot; only the first differs, id
// instead of project_id.
constexpr Field kUpdateStoryboardShotFields[] = {
    {"id", integer, required, "分镜 id。"},
    {"chapter_id", integer, required, "所属章节 id（定位现有分镜用，必填）。"},
    {"shot_no", integer, optional},
    {"order_index", integer, optional},
    {"scene", text, optional},
    {"shot_type", text, optional},
    {"characters", text_list, optional},
    {"action", text, optional},
    {"dialogue", text, optional},
    {"narration", text, optional},
    {"emotion", text, optional},
    {"image_prompt", text, optional},
    {"negative_prompt", text, optional},
    {"notes", text, optional},
};

// The list keeps the order in which the ids were sent. One bad element rejects the whole call: [3,
// "x"] fails with "invalid type: string "x", expected i64". Empty lists and repeated ids pass the
// reader.
constexpr Field kReorderShotsFields[] = {
    {"chapter_id", integer, required, "章节 id。"},
    {"ids", int_list, required, "分镜 id 按目标顺序排列。"},
};

// Omitting art_style reads the same as sending an empty string, which the description defines as
// clearing: {"project_id": 3} gives the values 3 and "".
constexpr Field kSetProjectArtStyleFields[] = {
    {"project_id", integer, required, "作品 id。"},
    {"art_style", text, default_empty_text, "画风令牌（空串 = 清除）。"},
};

constexpr Field kSetProjectStylePromptFields[] = {
    {"project_id", integer, required, "作品 id。"},
    {"style_prompt", text, default_empty_text, "写作风格提示词（空串 = 清除）。"},
};

constexpr Field kSetCharacterImagePromptFields[] = {
    {"character_id", integer, required, "角色 id。"},
    {"image_prompt", text, default_empty_text, "出图提示词（空串 = 清除）。"},
};

// An explicit null is not an omission for a defaulted text: voice_id null fails with "invalid
// type: null, expected a string".
constexpr Field kSetCharacterVoiceFields[] = {
    {"character_id", integer, required, "角色 id。"},
    {"voice_id", text, default_empty_text, "配音音色 id（空串 = 走全局默认音色）。"},
};

constexpr Field kSetCharacterVoiceStyleFields[] = {
    {"character_id", integer, required, "角色 id。"},
    {"voice_style", text, default_empty_text, "配音演绎风格（自由文本，如「傲娇 / 气声 / 播音腔」；空串 = 清除。叠加到分镜自动情感之上，仅 CosyVoice 生效）。"},
};

}  // namespace

// The name string reaches clients as the schema's title and in errors: an array sent as the
// arguments gives "invalid type: sequence, expected struct AiGenerateStoryboardArgs".
const Record AiGenerateStoryboardArgs{"AiGenerateStoryboardArgs", nullptr, kAiGenerateStoryboardFields};
const Record AiGenerateCharacterPromptArgs{"AiGenerateCharacterPromptArgs", nullptr, kAiGenerateCharacterPromptFields};
const Record SaveStoryboardFromDraftArgs{"SaveStoryboardFromDraftArgs", nullptr, kSaveStoryboardFromDraftFields};
const Record CreateStoryboardShotArgs{"CreateStoryboardShotArgs", nullptr, kCreateStoryboardShotFields};
const Record UpdateStoryboardShotArgs{"UpdateStoryboardShotArgs", nullptr, kUpdateStoryboardShotFields};
const Record ReorderShotsArgs{"ReorderShotsArgs", nullptr, kReorderShotsFields};
const Record SetProjectArtStyleArgs{"SetProjectArtStyleArgs", nullptr, kSetProjectArtStyleFields};
const Record SetProjectStylePromptArgs{"SetProjectStylePromptArgs", nullptr, kSetProjectStylePromptFields};
const Record SetCharacterImagePromptArgs{"SetCharacterImagePromptArgs", nullptr, kSetCharacterImagePromptFields};
const Record SetCharacterVoiceArgs{"SetCharacterVoiceArgs", nullptr, kSetCharacterVoiceFields};
const Record SetCharacterVoiceStyleArgs{"SetCharacterVoiceStyleArgs", nullptr, kSetCharacterVoiceStyleFields};
// clang-format on

}  // namespace tarnevo::records
