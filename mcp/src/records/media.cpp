/*
 * Declares the arguments for media generation as constant field tables, each wrapped in a Record
 * that the shared reader and schema builder interpret. Nothing runs here; a changed row changes
 * both what a call may send and what the client's model is told.
 */
#include "records/media.hpp"

namespace tarnevo::records {
namespace {

using enum Type;
using enum Presence;

// The fields as tables, one a row.
// clang-format off
constexpr Field kListMediaTasksForShotFields[] = {
    {"shot_id", integer, required, "分镜 id。"},
    {"kind", text, required, "任务类型：video（图生视频）/ tts（配音）。"},
};

// A null prompt_override reads the same as an absent one, but an empty string counts as given and
// fills values[1].
constexpr Field kGenerateCharacterRefImageFields[] = {
    {"character_id", integer, required, "角色 id。"},
    {"prompt_override", text, optional, "可选：直接用这段提示词原样出图；不传则按角色卡 + 作品画风组装。"},
};

constexpr Field kImportShotVideoFields[] = {
    {"shot_id", integer, required, "分镜 id。"},
    {"src_path", text, required, "外部已生成视频的本地绝对路径（在即梦等平台手动产出后回传）。"},
};

constexpr Field kGenerateChapterAudiosFields[] = {
    {"chapter_id", integer, required, "章节 id。"},
    {"allow_unconfigured", boolean, optional, "未配置 TTS 供应商时是否仍尝试（默认 false）。"},
};

// Both ids are required, so a call without arguments fails with "missing field `project_id`", the
// first row.
constexpr Field kGenerateChapterFilmFields[] = {
    {"project_id", integer, required, "作品 id。"},
    {"chapter_id", integer, required, "章节 id。"},
};

constexpr Field kCharacterIdFields[] = {
    {"character_id", integer, required, "角色 id。"},
};

}  // namespace

const Record ListMediaTasksForShotArgs{"ListMediaTasksForShotArgs", nullptr, kListMediaTasksForShotFields};
const Record GenerateCharacterRefImageArgs{"GenerateCharacterRefImageArgs", nullptr, kGenerateCharacterRefImageFields};
const Record ImportShotVideoArgs{"ImportShotVideoArgs", nullptr, kImportShotVideoFields};
const Record GenerateChapterAudiosArgs{"GenerateChapterAudiosArgs", nullptr, kGenerateChapterAudiosFields};
const Record GenerateChapterFilmArgs{"GenerateChapterFilmArgs", nullptr, kGenerateChapterFilmFields};
// Unlike the records above, this one has a container description, which becomes the "description"
// at the schema's root.
const Record CharacterIdArgs{"CharacterIdArgs", "仅角色 id（recommend_character_voice 复用）。", kCharacterIdFields};
// clang-format on

}  // namespace tarnevo::records
