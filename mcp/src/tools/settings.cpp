/*
 * Ties the character, worldbuilding and timeline tools to their argument records and gives the
 * rows out as a span.
 */
#include "records/shared.hpp"
#include "records/settings.hpp"
#include "tools/call_adapter.hpp"

namespace tarnevo::tools {
namespace {

// The lists send project_id under its camelCase key: 7 goes out as {"projectId":7}, while
// get_project in works.cpp renames it to "id".
const ToolRow kTools[] = {
    {"create_character", records::CreateCharacterArgs},
    {"create_worldbuilding", records::CreateWorldbuildingArgs},
    {"list_characters", records::ProjectIdArgs},
    {"list_worldbuilding", records::ProjectIdArgs},
    {"list_timeline", records::ProjectIdArgs},
    {"update_character", records::UpdateCharacterArgs},
    {"delete_character", records::IdArgs},
    {"update_worldbuilding", records::UpdateWorldbuildingArgs},
    {"delete_worldbuilding", records::IdArgs},
    {"create_timeline", records::CreateTimelineArgs},
    {"update_timeline", records::UpdateTimelineArgs},
    {"delete_timeline", records::IdArgs},
};

}  // namespace

std::span<const ToolRow> settings_tools() { return kTools; }

}  // namespace tarnevo::tools
