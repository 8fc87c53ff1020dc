#pragma once
// Argument records of the tools for import and export of novels, project packages and media products.
#include "records/record.hpp"

namespace tarnevo::records {

extern const Record ExportMediaFileArgs;
extern const Record ExportChapterFilmArgs;
extern const Record ImportSplitPreviewArgs;
extern const Record ImportNovelArgs;
extern const Record ExportNovelArgs;
extern const Record ExportProjectPackageArgs;
extern const Record ImportProjectPackageArgs;

}  // namespace tarnevo::records
