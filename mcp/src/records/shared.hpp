#pragma once
// The six records that several tools take, and the nested draft record.
#include "records/record.hpp"

namespace tarnevo::records {

extern const Record NoArgs;
extern const Record GetChapterArgs;
extern const Record ProjectIdArgs;
extern const Record VersionIdArgs;
extern const Record IdArgs;
extern const Record ShotIdArgs;
extern const Record ShotDraftArg;

}  // namespace tarnevo::records
