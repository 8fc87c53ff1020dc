#include "catalogue/tool_catalogue.hpp"

namespace tarnevo::catalogue {
namespace {

// In the catalogue's order.
constexpr ToolEntry kTools[] = {
    {7, "create_character", "新建角色卡（写入设定集），返回新角色 id。写操作。"},
    {8, "create_worldbuilding", "新建世界观词条（写入设定集），返回新词条 id。写操作。"},
    {13, "list_characters", "列出某作品的角色卡（设定集）。"},
    {14, "list_worldbuilding", "列出某作品的世界观词条（设定集）。"},
    {15, "list_timeline", "列出某作品的时间线/大事记（设定集）。"},
    {23, "update_character", "更新角色卡（overlay）。需传 projectId 定位现有卡。写操作。"},
    {24, "delete_character", "删除角色卡。写操作。"},
    {25, "update_worldbuilding", "更新世界观词条（overlay）。需传 projectId 定位。写操作。"},
    {26, "delete_worldbuilding", "删除世界观词条。写操作。"},
    {27, "create_timeline", "新建时间线/大事记条目，返回新 id。写操作。"},
    {28, "update_timeline", "更新时间线条目（overlay）。需传 projectId 定位。写操作。"},
    {29, "delete_timeline", "删除时间线条目。写操作。"},
};

}  // namespace

std::span<const ToolEntry> settings_definitions() { return kTools; }

}  // namespace tarnevo::catalogue
