#pragma once
// Argument records of the tools for works (projects), their chapters and the chapters' version snapshots.
#include "records/record.hpp"

namespace tarnevo::records {

extern const Record BuildContextArgs;
extern const Record CreateChapterArgs;
extern const Record UpdateChapterContentArgs;
extern const Record CreateChaptersFromOutlineArgs;
extern const Record CreateProjectArgs;
extern const Record UpdateProjectArgs;
extern const Record UpdateChapterArgs;

}  // namespace tarnevo::records
