/*
 * Ties the import and export tools to their argument records, one record to each tool, and gives
 * the rows out as a span.
 */
#include "records/import_export.hpp"
#include "tools/call_adapter.hpp"

namespace tarnevo::tools {
namespace {

// The name doubles as the method given to call_host, so changing one changes both.
const ToolRow kTools[] = {
    {"export_media_file", records::ExportMediaFileArgs},
    {"export_chapter_film", records::ExportChapterFilmArgs},
    {"import_split_preview", records::ImportSplitPreviewArgs},
    {"import_novel", records::ImportNovelArgs},
    {"export_novel", records::ExportNovelArgs},
    {"export_project_package", records::ExportProjectPackageArgs},
    {"import_project_package", records::ImportProjectPackageArgs},
};

}  // namespace

std::span<const ToolRow> import_export_tools() { return kTools; }

}  // namespace tarnevo::tools
