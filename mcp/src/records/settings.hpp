#pragma once
// Argument records of the tools for the settings collection: character cards, worldbuilding entries, timeline
// events.
#include "records/record.hpp"

namespace tarnevo::records {

extern const Record CreateCharacterArgs;
extern const Record CreateWorldbuildingArgs;
extern const Record UpdateCharacterArgs;
extern const Record UpdateWorldbuildingArgs;
extern const Record CreateTimelineArgs;
extern const Record UpdateTimelineArgs;

}  // namespace tarnevo::records
