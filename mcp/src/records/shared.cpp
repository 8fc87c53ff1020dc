// The six records that several tools share and the draft record nested in
// save_storyboard_from_draft. Their descriptions reach the client's model
// through the schemas, so they stay exactly as the studio phrases them.
#include "records/shared.hpp"

namespace tarnevo::records {
namespace {

using enum Type;
using enum Presence;

// The fields as tables, one a row.
// clang-format off
constexpr Field kGetChapterArgsFields[] = {
    {"chapter_id", integer, required, "章节 id（从 list_projects → build_story_context 或 get_chapter 列表里拿到的章节主键）。"},
};

constexpr Field kProjectIdArgsFields[] = {
    {"project_id", integer, required, "作品 id（用 list_projects 拿）。"},
};

constexpr Field kVersionIdArgsFields[] = {
    {"version_id", integer, required, "版本快照 id（用 list_chapter_versions 拿）。"},
};

// The one-integer tables differ only in key and wording, but the key matters: {"project_id": 7}
// does not supply the id required here.
constexpr Field kIdArgsFields[] = {
    {"id", integer, required, "目标实体 id。"},
};

constexpr Field kShotIdArgsFields[] = {
    {"shot_id", integer, required, "分镜 id（用 list_storyboard_shots 拿）。"},
};

// Every row has a default, so a draft may name just what it knows. One that gives only action
// still ends up with all nine keys: characters as an empty list and the other seven as empty text.
// Code that takes a draft can therefore count on each key being present, but can't tell an omitted
// text from an empty one.
constexpr Field kShotDraftArgFields[] = {
    {"scene", text, default_empty_text},
    {"shot_type", text, default_empty_text, "景别：远景/全景/中景/近景/特写。"},
    {"characters", text_list, default_empty_list, "出场角色名。"},
    {"action", text, default_empty_text},
    {"dialogue", text, default_empty_text},
    {"narration", text, default_empty_text},
    {"emotion", text, default_empty_text, "情感标签：开心/愤怒/悲伤/惊讶/恐惧/平静…"},
    {"image_prompt", text, default_empty_text, "出图提示词（云出图 API 风格）。"},
    {"negative_prompt", text, default_empty_text},
};

}  // namespace

// The empty braces make an empty span, so a successful read yields a RecordValue with no values.
const Record NoArgs{"NoArgs", nullptr, {}};
const Record GetChapterArgs{"GetChapterArgs", nullptr, kGetChapterArgsFields};
// The container description lists its tools by hand and nothing ties it to them, so a tool that
// starts or stops using this record needs the text changed as well. The same holds for the records
// below that name their tools.
const Record ProjectIdArgs{"ProjectIdArgs", "仅作品 id（get_project / list_chapters / list_characters / list_worldbuilding / list_timeline 复用）。", kProjectIdArgsFields};
const Record VersionIdArgs{"VersionIdArgs", "仅版本 id（get_chapter_version / restore_chapter_version 复用）。", kVersionIdArgsFields};
const Record IdArgs{"IdArgs", "仅一个实体 id（各 delete_* 复用）。", kIdArgsFields};
const Record ShotIdArgs{"ShotIdArgs", "仅分镜 id（generate_shot_image / generate_shot_video / generate_shot_audio 复用）。", kShotIdArgsFields};
// Has no schema or read function below because it describes one element of a list, not the whole
// arguments of a call.
const Record ShotDraftArg{"ShotDraftArg", "单条分镜草稿（save_storyboard_from_draft 的 drafts 数组项；字段与 ai_generate_storyboard 返回一致）。", kShotDraftArgFields};
// clang-format on

}  // namespace tarnevo::records
