// A tool call's "arguments" as the client might send them, read into the
// record of every tool. Reading must never throw; a record that comes out
// holds exactly the values given, each of its field's type, and becomes
// parameters that can be sent; a refusal is one line of valid UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "base/json_text.hpp"
#include "base/utf8.hpp"
#include "catalogue/tool_catalogue.hpp"
#include "records/shared.hpp"

namespace {

using nlohmann::json;
using tarnevo::records::Field;
using tarnevo::records::Presence;
using tarnevo::records::Record;
using tarnevo::records::Type;

void check(bool holds, std::string_view record, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "read_record %.*s: %s\n", static_cast<int>(record.size()), record.data(), what);
    std::abort();
  }
}

bool is_i64(const json& value) {
  return value.is_number_integer() &&
         (!value.is_number_unsigned() ||
          value.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max());
}

bool is_list_of(const json& value, bool (*element)(const json&)) {
  if (!value.is_array()) return false;
  for (const auto& item : value) {
    if (!element(item)) return false;
  }
  return true;
}

bool is_text(const json& value) { return value.is_string(); }

// The empty text or the empty list that a defaulted field takes.
bool is_empty_default(const json& value) { return value == "" || value == json::array(); }

// Whether `value` holds what a field of `type` holds after reading.
bool holds_type(const json& value, Type type);

bool is_draft(const json& value) {
  if (!value.is_object() || value.size() != tarnevo::records::ShotDraftArg.fields.size()) return false;
  for (const Field& field : tarnevo::records::ShotDraftArg.fields) {
    auto found = value.find(field.name);
    if (found == value.end() || !holds_type(*found, field.type)) return false;
  }
  return true;
}

bool holds_type(const json& value, Type type) {
  switch (type) {
    case Type::integer: return is_i64(value);
    case Type::u32:
      return value.is_number_unsigned() &&
             value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
    case Type::boolean: return value.is_boolean();
    case Type::text: return value.is_string();
    case Type::text_list: return is_list_of(value, is_text);
    case Type::int_list: return is_list_of(value, is_i64);
    case Type::draft_list: return is_list_of(value, is_draft);
  }
  return false;
}

// Whether a read draft holds what was given for it: an object's fields by
// name, an array's by position.
bool draft_matches(const json& read, const json& given) {
  const auto fields = tarnevo::records::ShotDraftArg.fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const json* source = nullptr;
    if (given.is_object()) {
      auto found = given.find(fields[i].name);
      if (found != given.end()) source = &*found;
    } else if (i < given.size()) {
      source = &given[i];
    }
    const json& value = read.at(fields[i].name);
    if (source ? value != *source : !is_empty_default(value)) return false;
  }
  return true;
}

void check_read(const Record& record, const json& arguments, const tarnevo::records::RecordValue& read) {
  check(read.values.size() == record.fields.size(), record.name, "one value per field");
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    const Field& field = record.fields[i];
    const auto& value = read.values[i];
    const json* given = nullptr;
    if (arguments.is_object()) {
      auto found = arguments.find(field.name);
      if (found != arguments.end()) given = &*found;
    }
    if (!value) {
      check(field.presence == Presence::optional && (!given || given->is_null()), record.name,
            "a value left out that was given or is not optional");
      continue;
    }
    check(holds_type(*value, field.type), record.name, "a value not of its field's type");
    if (!given) {
      check(field.presence != Presence::required && is_empty_default(*value), record.name,
            "an absent field that holds more than its default");
    } else if (field.type == Type::draft_list) {
      check(value->size() == given->size(), record.name, "drafts lost or added");
      for (std::size_t d = 0; d < given->size(); ++d) {
        check(draft_matches((*value)[d], (*given)[d]), record.name,
              "a draft that differs from the one given");
      }
    } else {
      check(*value == *given, record.name, "a value that differs from the one given");
    }
  }
}

void read_into_every_record(const json& arguments) {
  for (const auto& [name, route] : tarnevo::catalogue::tool_catalogue()) {
    const tarnevo::tools::ToolRow& row = *route.tool;
    auto read = tarnevo::records::read_record(row.record, arguments);
    if (auto* error = std::get_if<tarnevo::records::ReadError>(&read)) {
      const std::string& message = error->message;
      check(!message.empty() && message.find('\n') == std::string::npos, row.record.name,
            "a reading message that is not one line");
      check(tarnevo::is_valid_utf8(message), row.record.name, "a reading message that is not UTF-8");
      continue;
    }
    auto& value = std::get<tarnevo::records::RecordValue>(read);
    check_read(row.record, arguments, value);
    // What is sent to the studio has to be writable.
    (void)tarnevo::tools::host_params(row, std::move(value)).dump();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto arguments = tarnevo::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  // Only an object or null reaches a reader; anything else is no tool call.
  if (!arguments || !(arguments->is_object() || arguments->is_null())) return 0;
  read_into_every_record(*arguments);
  return 0;
}
