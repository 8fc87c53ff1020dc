/*
 * Holds the table of the tools that make images, video, speech and films for shots and chapters,
 * and of those that list the resulting tasks. By their descriptions, the video, speech and film
 * generators return while the task still runs, and the client then polls a listing tool from this
 * same table: generate_shot_video, for instance, sends it to list_media_tasks_for_shot with
 * kind=video. The image generators instead return the finished result. The client learns this
 * protocol from the description text alone, so a change to a tool's name or result must be carried
 * into it.
 */
#include "catalogue/tool_catalogue.hpp"
#include "records/media.hpp"
#include "records/shared.hpp"

namespace tarnevo::catalogue {
namespace {

// One tool a row: {name, description, record, renamings}.
// clang-format off
const tools::ToolRow kTools[] = {
    {"list_media_tasks_for_shot", "列出某分镜的某类媒体任务（kind=video 图生视频 / tts 配音，新→旧）。含 status 与产物绝对路径 result_absolute_path。", records::ListMediaTasksForShotArgs},
    {"list_chapter_media_tasks", "列出某章全部媒体任务（视频+配音）。轮询异步任务进度/产物用，含 result_absolute_path。", records::GetChapterArgs},
    {"list_film_tasks", "列出某章成片任务（新→旧）。轮询成片进度/产物用，含 result_absolute_path。", records::GetChapterArgs},
    {"ffmpeg_status", "查 ffmpeg 安装状态（bundled / system / none）。成片前置检查。", records::NoArgs},
    {"list_tts_voices", "列出可用 TTS 音色目录（音色 id / 中文气质标签 / 性别）。供 set_character_voice 选 voiceId。", records::NoArgs},
    {"generate_shot_image", "给单个分镜文生图（落盘→回写），返回更新后的分镜 + 图绝对路径 image_absolute_path。消耗用户生图额度，写操作。", records::ShotIdArgs},
    {"generate_character_ref_image", "AI 生成角色参考图（立绘），返回相对路径 + 绝对路径。promptOverride 非空=原样出图。消耗用户生图额度，写操作。", records::GenerateCharacterRefImageArgs},
    {"import_shot_video", "导入外部已生成的视频（即梦等手动产出回传），建 done 任务，返回任务 + 绝对路径。写操作。", records::ImportShotVideoArgs},
    {"generate_chapter_images", "全章逐镜文生图，返回刷新后的分镜列表 + 各图绝对路径。消耗用户生图额度，写操作（耗时较长）。", records::GetChapterArgs},
    {"generate_shot_video", "给单个分镜图生视频（异步）。提交后即返回 running 任务，用 list_media_tasks_for_shot(kind=video) 轮询到 status=done 取 result_absolute_path。消耗用户视频额度，写操作。", records::ShotIdArgs},
    {"generate_chapter_videos", "全章批量图生视频（对已出图分镜逐个提交，异步）。用 list_chapter_media_tasks 轮询。消耗用户视频额度，写操作。", records::GetChapterArgs},
    {"generate_shot_audio", "给单个分镜配音 TTS（异步）。提交后即返回 running 任务，用 list_media_tasks_for_shot(kind=tts) 轮询取 result_absolute_path。消耗用户 TTS 额度，写操作。", records::ShotIdArgs},
    {"generate_chapter_audios", "全章批量配音（对有对白/旁白的分镜逐个 TTS，异步）。allowUnconfigured 默认 false。用 list_chapter_media_tasks 轮询。消耗用户 TTS 额度，写操作。", records::GenerateChapterAudiosArgs},
    {"generate_chapter_film", "全章成片（ffmpeg 逐镜合段→竖屏 mp4，异步）。提交后即返回 running 成片任务，用 list_film_tasks 轮询取 result_absolute_path。首次会按需下载 ffmpeg。写操作。", records::GenerateChapterFilmArgs},
    {"recommend_character_voice", "AI 按角色卡推荐配音音色，返回音色 id（可用 set_character_voice 落库）。消耗用户 AI 额度，写操作。", records::CharacterIdArgs},
};
// clang-format on

}  // namespace

// Rows may share a record: four here use GetChapterArgs and three ShotIdArgs. A field added to
// such a record changes the input schema of every tool that uses it, the storyboard group's
// included.
std::span<const tools::ToolRow> media_tools() { return kTools; }

}  // namespace tarnevo::catalogue
