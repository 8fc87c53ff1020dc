#pragma once
// Argument records of the tools for storyboard, style and voice: shots, the work's style and the characters'
// look and voice.
#include "records/record.hpp"

namespace tarnevo::records {

extern const Record AiGenerateStoryboardArgs;
extern const Record AiGenerateCharacterPromptArgs;
extern const Record SaveStoryboardFromDraftArgs;
extern const Record CreateStoryboardShotArgs;
extern const Record UpdateStoryboardShotArgs;
extern const Record ReorderShotsArgs;
extern const Record SetProjectArtStyleArgs;
extern const Record SetProjectStylePromptArgs;
extern const Record SetCharacterImagePromptArgs;
extern const Record SetCharacterVoiceArgs;
extern const Record SetCharacterVoiceStyleArgs;

}  // namespace tarnevo::records
