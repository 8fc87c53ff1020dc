/*
 * Ties the project and chapter tools to their argument records and gives the rows out as a span.
 * Some rows also carry a renaming, which host_params prefers to the camelCase key.
 */
#include "records/shared.hpp"
#include "records/works.hpp"
#include "tools/call_adapter.hpp"

namespace tarnevo::tools {
namespace {

// The studio takes these ids under the plain key "id".
constexpr Rename kChapterIdAsId[] = {{"chapter_id", "id"}};
// The field must match the record's name exactly; otherwise host_params finds no renaming and
// sends "projectId" without an error.
constexpr Rename kProjectIdAsId[] = {{"project_id", "id"}};

// Renaming belongs to the row, not the record: get_project and list_chapters share ProjectIdArgs,
// yet project_id 7 becomes {"id":7} for one and {"projectId":7} for the other.
const ToolRow kTools[] = {
    {"list_projects", records::NoArgs},
    {"get_chapter", records::GetChapterArgs, kChapterIdAsId},
    {"build_story_context", records::BuildContextArgs},
    {"create_chapter", records::CreateChapterArgs},
    {"update_chapter_content", records::UpdateChapterContentArgs, kChapterIdAsId},
    {"create_chapters_from_outline", records::CreateChaptersFromOutlineArgs},
    {"get_project", records::ProjectIdArgs, kProjectIdAsId},
    {"list_chapters", records::ProjectIdArgs},
    {"list_chapter_versions", records::GetChapterArgs},
    {"get_chapter_version", records::VersionIdArgs},
    {"create_project", records::CreateProjectArgs},
    {"update_project", records::UpdateProjectArgs},
    {"update_chapter", records::UpdateChapterArgs},
    {"delete_chapter", records::IdArgs},
    {"restore_chapter_version", records::VersionIdArgs},
};

}  // namespace

std::span<const ToolRow> works_tools() { return kTools; }

}  // namespace tarnevo::tools
