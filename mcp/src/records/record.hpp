#pragma once
// An argument record is declared once, as data: its name, its container
// description and its fields in declaration order. The schema, the reader and
// the host parameters are all derived from that one declaration.
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnevo::records {

using nlohmann::json;

enum class Type { integer, u32, boolean, text, text_list, int_list, draft_list };

enum class Presence { required, optional, default_empty_text, default_empty_list };

struct Field {
  std::string_view name;
  Type type;
  Presence presence;
  const char* description = nullptr;  // nullptr: the field has none
};

struct Record {
  std::string_view name;
  const char* description;  // container description, nullptr for none
  std::span<const Field> fields;
};

// A record read from a call's arguments: one value per field, in declaration
// order, already checked against its type. A defaulted field that was not
// given holds its default; an optional one holds nothing.
//   integer → json integer, u32 → json unsigned, boolean, text → json string,
//   lists → json arrays, a draft → an object with all nine snake_case keys.
struct RecordValue {
  std::vector<std::optional<json>> values;
};

// The reading message, without the "failed to deserialize parameters: " prefix.
struct ReadError {
  std::string message;
};

// Reads `arguments` (an object, or null for none) into `record`; takes the
// arguments over so that values are moved, not copied.
std::variant<RecordValue, ReadError> read_record(const Record& record, json arguments);

// The root schema of `record`.
json build_record_schema(const Record& record);

}  // namespace tarnevo::records
