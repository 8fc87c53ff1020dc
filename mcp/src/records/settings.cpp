/*
 * Declares the arguments for creating and updating character cards, worldbuilding entries and
 * timeline events, as tables that the shared reader and schema builder walk. Create records
 * require the fields that identify a new entry; update records require only the two ids and leave
 * the rest optional. An optional field that is absent or null ends as an empty slot, so a partial
 * update can be told from one that sends an empty text or list.
 */
#include "records/settings.hpp"

namespace tarnevo::records {
namespace {

using enum Type;
using enum Presence;

// The fields as tables, one a row.
// clang-format off
constexpr Field kCreateCharacterFields[] = {
    {"project_id", integer, required, "作品 id。"},
    {"name", text, required, "角色名。"},
    {"role", text, optional},
    {"one_liner", text, optional},
    {"appearance", text, optional},
    {"personality", text, optional},
    {"relations", text, optional},
    {"traits", text_list, optional},
    {"notes", text, optional},
};

constexpr Field kCreateWorldbuildingFields[] = {
    {"project_id", integer, required, "作品 id。"},
    {"term", text, required, "词条名（专有名词 / 地点 / 势力 / 设定…）。"},
    {"category", text, optional},
    {"description", text, optional},
};

// The extra id row shifts the shared fields by one against the create table: name is values[2]
// here and values[1] there.
constexpr Field kUpdateCharacterFields[] = {
    {"id", integer, required, "角色 id。"},
    {"project_id", integer, required, "角色所属作品 id（定位现有卡用，必填）。"},
    {"name", text, optional},
    {"role", text, optional},
    {"one_liner", text, optional},
    {"appearance", text, optional},
    {"personality", text, optional},
    {"relations", text, optional},
    {"traits", text_list, optional},
    {"notes", text, optional},
};

// Here category precedes term, the reverse of the create table, so the two tables' slots can't be
// mapped by a fixed offset.
constexpr Field kUpdateWorldbuildingFields[] = {
    {"id", integer, required, "词条 id。"},
    {"project_id", integer, required, "所属作品 id（定位用，必填）。"},
    {"category", text, optional},
    {"term", text, optional},
    {"description", text, optional},
};

// order_index is read as a signed 64-bit integer, so -1 is accepted, while 1.5 fails with "invalid
// type: floating point `1.5`, expected i64".
constexpr Field kCreateTimelineFields[] = {
    {"project_id", integer, required, "作品 id。"},
    {"time_label", text, required, "时间标签（如「开篇前十年」「第一卷末」）。"},
    {"event", text, required, "事件描述。"},
    {"related_chapter_id", integer, optional, "关联章节 id（可空）。"},
    {"order_index", integer, optional, "排序位（可空）。"},
};

constexpr Field kUpdateTimelineFields[] = {
    {"id", integer, required, "时间线条目 id。"},
    {"project_id", integer, required, "所属作品 id（定位用，必填）。"},
    {"time_label", text, optional},
    {"event", text, optional},
    {"related_chapter_id", integer, optional},
    {"order_index", integer, optional},
};

}  // namespace

const Record CreateCharacterArgs{"CreateCharacterArgs", nullptr, kCreateCharacterFields};
const Record CreateWorldbuildingArgs{"CreateWorldbuildingArgs", nullptr, kCreateWorldbuildingFields};
const Record UpdateCharacterArgs{"UpdateCharacterArgs", nullptr, kUpdateCharacterFields};
const Record UpdateWorldbuildingArgs{"UpdateWorldbuildingArgs", nullptr, kUpdateWorldbuildingFields};
const Record CreateTimelineArgs{"CreateTimelineArgs", nullptr, kCreateTimelineFields};
const Record UpdateTimelineArgs{"UpdateTimelineArgs", nullptr, kUpdateTimelineFields};
// clang-format on

}  // namespace tarnevo::records
