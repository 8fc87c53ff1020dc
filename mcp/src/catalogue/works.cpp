/*
 * Declares, as one constant table, the tools that list, read, create and change works, chapters
 * and chapter versions. A row pairs the tool's name and the Chinese description with the record of
 * its arguments, and adds a renaming where the studio expects another key. Nothing runs here:
 * works_tools() hands the table out as a view.
 */
#include "catalogue/tool_catalogue.hpp"
#include "records/shared.hpp"
#include "records/works.hpp"

namespace tarnevo::catalogue {
namespace {

// The studio takes these ids under the plain key "id".
constexpr tools::Rename kChapterIdAsId[] = {{"chapter_id", "id"}};
// Renaming belongs to the row, not to the record: get_project and list_chapters share
// ProjectIdArgs, yet only get_project turns project_id into id.
constexpr tools::Rename kProjectIdAsId[] = {{"project_id", "id"}};

// One tool a row: {name, description, record, renamings}.
// clang-format off
const tools::ToolRow kTools[] = {
    {"list_projects", "列出 TarnevoAI漫剧创作 中的所有作品（书名/题材/简介/字数/章数/状态）。写作前先用它确定 projectId。", records::NoArgs},
    {"get_chapter", "按章节 id 取单章详情（卷名/标题/正文/字数/章纲/摘要）。用于核对前文具体写法与细节。", records::GetChapterArgs, kChapterIdAsId},
    {"build_story_context", "一次性拼出写作所需上下文：作品简介 + 设定集(角色/世界观) + 前文脉络 + 本章大纲。续写/改稿前必调，避免脱离设定。", records::BuildContextArgs},
    {"create_chapter", "新建章节（可带正文/章纲），返回新章节 id。写操作 —— 只读 token 会被拒。", records::CreateChapterArgs},
    {"update_chapter_content", "覆盖某章正文（续写/改稿落盘）。覆盖前自动存版本快照，用户可在 TarnevoAI漫剧创作 里回滚。返回新字数。写操作。", records::UpdateChapterContentArgs, kChapterIdAsId},
    {"create_chapters_from_outline", "按大纲文本批量创建章节骨架（`# 卷名` + `序号. 标题 | 章纲` 行），返回创建数量。写操作。", records::CreateChaptersFromOutlineArgs},
    {"get_project", "取单部作品详情（书名/题材/简介/字数目标/画风/状态/聚合字数章数）。", records::ProjectIdArgs, kProjectIdAsId},
    {"list_chapters", "列出某作品的全部章节（卷名/标题/字数/章纲/摘要），用于遍历目录、拿 chapterId。续写前先用它定位章节。", records::ProjectIdArgs},
    {"list_chapter_versions", "列出某章节的历史版本快照（新→旧，不含正文）。用于回滚前选版本。", records::GetChapterArgs},
    {"get_chapter_version", "取单个历史版本（含正文），用于回滚前预览对比。", records::VersionIdArgs},
    {"create_project", "新建一部作品，返回新作品 id。写操作。", records::CreateProjectArgs},
    {"update_project", "更新作品元信息（overlay：仅覆盖传入字段，其余沿用现值）。写操作。", records::UpdateProjectArgs},
    {"update_chapter", "更新章节元信息（卷名/标题/章纲/排序，overlay）。**不改正文** —— 改正文请用 update_chapter_content（带快照可回滚）。写操作。", records::UpdateChapterArgs},
    {"delete_chapter", "软删除章节（可在 TarnevoAI漫剧创作 内恢复）。写操作。", records::IdArgs},
    {"restore_chapter_version", "把章节回滚到某历史版本（回滚前自动备份当前正文）。写操作。", records::VersionIdArgs},
};
// clang-format on

}  // namespace

// The span takes its length from the array, so a new row needs no count changed, and it stays
// valid because kTools has static storage.
std::span<const tools::ToolRow> works_tools() { return kTools; }

}  // namespace tarnevo::catalogue
