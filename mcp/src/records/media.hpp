#pragma once
// Argument records of the tools for media generation: images, videos, voice-overs, films and their tasks.
#include "records/record.hpp"

namespace tarnevo::records {

extern const Record ListMediaTasksForShotArgs;
extern const Record GenerateCharacterRefImageArgs;
extern const Record ImportShotVideoArgs;
extern const Record GenerateChapterAudiosArgs;
extern const Record GenerateChapterFilmArgs;
extern const Record CharacterIdArgs;

}  // namespace tarnevo::records
