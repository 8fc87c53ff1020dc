/*
 * Ties the media tools to argument records, several of which serve more than one tool, and gives
 * the rows out as a span.
 */
#include "records/media.hpp"
#include "records/shared.hpp"
#include "tools/call_adapter.hpp"

namespace tarnevo::tools {
namespace {

// A new field in GetChapterArgs reaches every row that names it, here and in the other tables. For
// a NoArgs tool called without arguments, adapt_call passes a null json to read_record.
const ToolRow kTools[] = {
    {"list_media_tasks_for_shot", records::ListMediaTasksForShotArgs},
    {"list_chapter_media_tasks", records::GetChapterArgs},
    {"list_film_tasks", records::GetChapterArgs},
    {"ffmpeg_status", records::NoArgs},
    {"list_tts_voices", records::NoArgs},
    {"generate_shot_image", records::ShotIdArgs},
    {"generate_character_ref_image", records::GenerateCharacterRefImageArgs},
    {"import_shot_video", records::ImportShotVideoArgs},
    {"generate_chapter_images", records::GetChapterArgs},
    {"generate_shot_video", records::ShotIdArgs},
    {"generate_chapter_videos", records::GetChapterArgs},
    {"generate_shot_audio", records::ShotIdArgs},
    {"generate_chapter_audios", records::GenerateChapterAudiosArgs},
    {"generate_chapter_film", records::GenerateChapterFilmArgs},
    {"recommend_character_voice", records::CharacterIdArgs},
};

}  // namespace

std::span<const ToolRow> media_tools() { return kTools; }

}  // namespace tarnevo::tools
