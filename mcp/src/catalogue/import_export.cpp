/*
 * Holds the table of the tools that copy media out and that import or export novels and whole
 * project packages. The catalogue turns each row into a route that points back at it, with a
 * schema built from the row's record.
 */
#include "catalogue/tool_catalogue.hpp"
#include "records/import_export.hpp"

namespace tarnevo::catalogue {
namespace {

// One tool a row: {name, description, record, renamings}.
// clang-format off
const tools::ToolRow kTools[] = {
    {"export_media_file", "把分镜出图/视频/配音产物（relPath = image_path/result_path）拷到 dest 绝对路径。写操作。", records::ExportMediaFileArgs},
    {"export_chapter_film", "把本章最近成片拷到 dest 绝对路径（含文件名）。写操作。", records::ExportChapterFilmArgs},
    {"import_split_preview", "切分外部小说文件返回章节标题 + 字数预览（不落库）。导入前先用它确认切章效果。", records::ImportSplitPreviewArgs},
    {"import_novel", "把外部小说文件（txt/md）导入为新作品（建工程 + 批量建章），返回新作品 id。写操作。", records::ImportNovelArgs},
    {"export_novel", "把作品导出到 dest 绝对路径。format: txt / md / zip。可选规范化标题/附字数/去 AI 痕迹。写操作。", records::ExportNovelArgs},
    {"export_project_package", "导出完整工程包（zip，全部内容 + 媒体）到 dest，可跨电脑用 import_project_package 导入。includeMedia 默认 true。写操作。", records::ExportProjectPackageArgs},
    {"import_project_package", "导入完整工程包（zip），新建一部作品并重建全部内容 + 媒体，返回新作品概况。写操作。", records::ImportProjectPackageArgs},
};
// clang-format on

}  // namespace

// The catalogue adds this group last, so a row appended here also becomes the last route when the
// catalogue is iterated.
std::span<const tools::ToolRow> import_export_tools() { return kTools; }

}  // namespace tarnevo::catalogue
