#pragma once
// Argument records of the tools for the studio's built-in AI writing functions.
#include "records/record.hpp"

namespace tarnevo::records {

extern const Record AiReviewChapterArgs;
extern const Record AiSummarizeChapterArgs;
extern const Record AiSuggestTopicsArgs;
extern const Record AiGenerateCharacterArgs;
extern const Record AiSuggestSettingsArgs;
extern const Record AiGenerateWorldbuildingArgs;
extern const Record AiGenerateTimelineEventArgs;
extern const Record AiCheckConsistencyArgs;
extern const Record AiExtractSettingsArgs;
extern const Record AiSuggestBlurbArgs;
extern const Record AiGenerateOutlineArgs;

}  // namespace tarnevo::records
