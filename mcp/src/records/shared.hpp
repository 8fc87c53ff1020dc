/*
 * Gives tools that take the same simple arguments one common declaration, paired with a function
 * for the schema and one for reading. A tool should use both functions of the same record, so that
 * what it advertises matches what it accepts.
 */
#pragma once
// The six records that several tools take, and the nested draft record.
#include "records/record.hpp"

namespace tarnevo::records {

extern const Record NoArgs;
extern const Record GetChapterArgs;
extern const Record ProjectIdArgs;
extern const Record VersionIdArgs;
extern const Record IdArgs;
extern const Record ShotIdArgs;
extern const Record ShotDraftArg;

std::shared_ptr<const json> schema_no_args();
std::shared_ptr<const json> schema_get_chapter_args();
std::shared_ptr<const json> schema_project_id_args();
std::shared_ptr<const json> schema_version_id_args();
std::shared_ptr<const json> schema_id_args();
std::shared_ptr<const json> schema_shot_id_args();

// Each returns the values in field order or a ReadError whose message lacks the usual prefix,
// which is left to the caller to add.
std::variant<RecordValue, ReadError> read_no_args(json arguments);
std::variant<RecordValue, ReadError> read_get_chapter_args(json arguments);
std::variant<RecordValue, ReadError> read_project_id_args(json arguments);
std::variant<RecordValue, ReadError> read_version_id_args(json arguments);
std::variant<RecordValue, ReadError> read_id_args(json arguments);
std::variant<RecordValue, ReadError> read_shot_id_args(json arguments);

}  // namespace tarnevo::records
