/*
 * Declares the arguments for importing and exporting novels, project packages and media as
 * constant tables, which read_record and build_record_schema walk row by row. Each Record at the
 * end views its table through a span, so the tables need static lifetime. Row order matters: the
 * value of row i lands in values[i], and of several missing required fields the topmost is named.
 */
#include "records/import_export.hpp"

namespace tarnevo::records {
namespace {

using enum Type;
using enum Presence;

// The fields as tables, one a row.
// clang-format off
constexpr Field kExportMediaFileFields[] = {
    {"rel_path", text, required, "产物相对路径（DB 里的 image_path / result_path；从 list_*/generate_* 返回里取）。"},
    {"dest", text, required, "目标绝对路径（含文件名）。"},
};

// Four backslashes in the source leave two in the description, the way a Windows path is written
// inside a JSON string.
constexpr Field kExportChapterFilmFields[] = {
    {"chapter_id", integer, required, "章节 id。"},
    {"dest", text, required, "目标绝对路径（含文件名，如 D:\\\\out\\\\第一章.mp4）。"},
};

constexpr Field kImportSplitPreviewFields[] = {
    {"path", text, required, "外部小说文件的本地绝对路径（txt / md）。"},
    {"rule", text, required, "切章规则：markdown / regex / blank / 默认（第X章）。"},
    {"custom", text, optional, "自定义切章正则（rule=regex 时用）。"},
};

// Since genre comes before custom, custom is values[4] here but values[2] in the preview record.
constexpr Field kImportNovelFields[] = {
    {"title", text, required, "书名。"},
    {"path", text, required, "外部小说文件的本地绝对路径（txt / md）。"},
    {"rule", text, required, "切章规则：markdown / regex / blank / 默认（第X章）。"},
    {"genre", text, optional},
    {"custom", text, optional, "自定义切章正则（rule=regex 时用）。"},
};

constexpr Field kExportNovelFields[] = {
    {"project_id", integer, required, "作品 id。"},
    {"format", text, required, "导出格式：txt / md / zip。"},
    {"dest", text, required, "目标绝对路径（含文件名）。"},
    {"normalize_titles", boolean, optional, "章节标题规范化（无「第N章」前缀时补上）。"},
    {"append_word_count", boolean, optional, "每章末尾附字数统计。"},
    {"strip_ai_marks", boolean, optional, "去 AI 痕迹（清理 Markdown 残留 + 压缩多余空行）。"},
};

// Leaving out include_media yields an empty slot, not true; the default named in the description
// is text only.
constexpr Field kExportProjectPackageFields[] = {
    {"project_id", integer, required, "作品 id。"},
    {"dest", text, required, "目标 zip 绝对路径（含文件名）。"},
    {"include_media", boolean, optional, "是否打包媒体（封面/分镜图/视频/配音/成片），默认 true。"},
};

constexpr Field kImportProjectPackageFields[] = {
    {"src", text, required, "工程包 zip 的本地绝对路径。"},
};

}  // namespace

// The header's extern declarations give these const objects external linkage, while the tables
// stay private here.
const Record ExportMediaFileArgs{"ExportMediaFileArgs", nullptr, kExportMediaFileFields};
const Record ExportChapterFilmArgs{"ExportChapterFilmArgs", nullptr, kExportChapterFilmFields};
const Record ImportSplitPreviewArgs{"ImportSplitPreviewArgs", nullptr, kImportSplitPreviewFields};
const Record ImportNovelArgs{"ImportNovelArgs", nullptr, kImportNovelFields};
const Record ExportNovelArgs{"ExportNovelArgs", nullptr, kExportNovelFields};
const Record ExportProjectPackageArgs{"ExportProjectPackageArgs", nullptr, kExportProjectPackageFields};
const Record ImportProjectPackageArgs{"ImportProjectPackageArgs", nullptr, kImportProjectPackageFields};
// clang-format on

}  // namespace tarnevo::records
