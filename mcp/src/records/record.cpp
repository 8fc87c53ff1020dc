// Placeholder until the record model lands.
#include "records/record.hpp"

namespace tarnevo::records {
std::variant<RecordValue, ReadError> read_record(const Record&, json) { return ReadError{"not built"}; }
json build_record_schema(const Record&) { return json::object(); }
std::shared_ptr<const json> cached_record_schema(const Record& r) {
  return std::make_shared<const json>(build_record_schema(r));
}
}  // namespace tarnevo::records
