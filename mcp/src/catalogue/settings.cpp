/*
 * Holds the table of the tools that create, list, update and delete characters, worldbuilding
 * entries and timeline entries. The three lists share one record and the three deletions another,
 * so changing either record changes several input schemas at once.
 */
#include "catalogue/tool_catalogue.hpp"
#include "records/shared.hpp"
#include "records/settings.hpp"

namespace tarnevo::catalogue {
namespace {

// One tool a row: {name, description, record, renamings}.
// clang-format off
const tools::ToolRow kTools[] = {
    {"create_character", "新建角色卡（写入设定集），返回新角色 id。写操作。", records::CreateCharacterArgs},
    {"create_worldbuilding", "新建世界观词条（写入设定集），返回新词条 id。写操作。", records::CreateWorldbuildingArgs},
    {"list_characters", "列出某作品的角色卡（设定集）。", records::ProjectIdArgs},
    {"list_worldbuilding", "列出某作品的世界观词条（设定集）。", records::ProjectIdArgs},
    {"list_timeline", "列出某作品的时间线/大事记（设定集）。", records::ProjectIdArgs},
    {"update_character", "更新角色卡（overlay）。需传 projectId 定位现有卡。写操作。", records::UpdateCharacterArgs},
    {"delete_character", "删除角色卡。写操作。", records::IdArgs},
    {"update_worldbuilding", "更新世界观词条（overlay）。需传 projectId 定位。写操作。", records::UpdateWorldbuildingArgs},
    {"delete_worldbuilding", "删除世界观词条。写操作。", records::IdArgs},
    {"create_timeline", "新建时间线/大事记条目，返回新 id。写操作。", records::CreateTimelineArgs},
    {"update_timeline", "更新时间线条目（overlay）。需传 projectId 定位。写操作。", records::UpdateTimelineArgs},
    {"delete_timeline", "删除时间线条目。写操作。", records::IdArgs},
};
// clang-format on

}  // namespace

// This group follows the works group, so row i gets position works_tools().size() + i;
// list_characters, at i = 2, comes two places after create_character.
std::span<const tools::ToolRow> settings_tools() { return kTools; }

}  // namespace tarnevo::catalogue
