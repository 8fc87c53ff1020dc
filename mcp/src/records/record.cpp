// Reading and schemas, both derived from the declaration of a record.
//
// The reader checks every JSON kind itself: the library's own conversions
// would take 12.5 or true for an integer and wrap -1 into an unsigned one, and
// the client's model learns from the messages what to send instead.
//
// The reading messages ("missing field `…`", "invalid type: …, expected …",
// "invalid value: …", "invalid length …") and the way they show what was
// found are written in this file only, and kept word for word for
// compatibility: clients' models have learned to read them.
#include "records/record.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "records/shared.hpp"

namespace tarnevo::records {
namespace {

using value_t = json::value_t;

// What reading a value gives: nothing on success, else the reading message.
using Failed = std::optional<std::string>;

constexpr std::string_view kHexDigits = "0123456789abcdef";

void append_hex(std::string& out, unsigned code) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kHexDigits[code & 0xF];
    code >>= 4;
  } while (code != 0);
  while (n > 0) out += digits[--n];
}

// A double in its shortest round-trip form; a whole number keeps ".0" so
// that it still reads as floating point.
void append_float(std::string& out, double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos && text.find("inf") == std::string_view::npos &&
      text.find("nan") == std::string_view::npos) {
    out += ".0";
  }
}

// The text in double quotes with the control characters (C0, DEL, C1)
// escaped, so that the message stays one readable line.
void append_quoted(std::string& out, const std::string& text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\u{";
      append_hex(out, byte);
      out += '}';
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += "\\u{";
      append_hex(out, static_cast<unsigned char>(text[++i]));
      out += '}';
    } else {
      out += text[i];
    }
  }
  out += '"';
}

void append_found(std::string& out, const json& value) {
  switch (value.type()) {
    case value_t::null: out += "null"; break;
    case value_t::boolean: out += value.get<bool>() ? "boolean `true`" : "boolean `false`"; break;
    case value_t::number_integer: out += "integer `" + std::to_string(value.get<std::int64_t>()) + '`'; break;
    case value_t::number_unsigned:
      out += "integer `" + std::to_string(value.get<std::uint64_t>()) + '`';
      break;
    case value_t::number_float:
      out += "floating point `";
      append_float(out, value.get<double>());
      out += '`';
      break;
    case value_t::string:
      out += "string ";
      append_quoted(out, value.get_ref<const std::string&>());
      break;
    case value_t::array: out += "sequence"; break;
    default: out += "map"; break;  // object; binary values never come out of the parser
  }
}

std::string invalid_type(const json& found, std::string_view expected) {
  std::string message = "invalid type: ";
  append_found(message, found);
  message += ", expected ";
  message += expected;
  return message;
}

template <typename Integer>
std::string invalid_value(Integer number, std::string_view expected) {
  return "invalid value: integer `" + std::to_string(number) + "`, expected " + std::string(expected);
}

Failed read_i64(const json& value, json& out) {
  switch (value.type()) {
    case value_t::number_integer: out = value.get<std::int64_t>(); return {};
    case value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return invalid_value(number, "i64");
      }
      out = static_cast<std::int64_t>(number);
      return {};
    }
    default: return invalid_type(value, "i64");
  }
}

Failed read_u32(const json& value, json& out) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  switch (value.type()) {
    case value_t::number_integer: {
      const auto number = value.get<std::int64_t>();
      if (number < 0 || static_cast<std::uint64_t>(number) > kMax) return invalid_value(number, "u32");
      out = static_cast<std::uint64_t>(number);
      return {};
    }
    case value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number > kMax) return invalid_value(number, "u32");
      out = number;
      return {};
    }
    default: return invalid_type(value, "u32");
  }
}

Failed read_text(json& value, json& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = std::move(value);
  return {};
}

template <typename ReadElement>
Failed read_list(json& value, json& out, ReadElement read_element) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  auto& elements = value.get_ref<json::array_t&>();
  json list = json::array();
  auto& items = list.get_ref<json::array_t&>();
  items.reserve(elements.size());
  for (auto& element : elements) {
    if (Failed failed = read_element(element, items.emplace_back())) return failed;
  }
  out = std::move(list);
  return {};
}

Failed read_value(const Field& field, json& value, std::optional<json>& out);
Failed read_draft(json& value, json& out);

// Settles the fields whose key was absent: a missing required field is
// named (the first in declaration order), a defaulted one takes its default.
Failed settle_absent(std::span<const Field> fields, const std::vector<bool>& present,
                     std::vector<std::optional<json>>& values) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (present[i]) continue;
    switch (fields[i].presence) {
      case Presence::required: return "missing field `" + std::string(fields[i].name) + '`';
      case Presence::optional: break;
      case Presence::default_empty_text: values[i] = json(""); break;
      case Presence::default_empty_list: values[i] = json::array(); break;
    }
  }
  return {};
}

// Reads the keys of `object` that are fields, in the object's (bytewise) key
// order; absent fields are looked at only once every given value was read.
Failed read_fields(const Record& record, json::object_t& object, std::vector<std::optional<json>>& values) {
  const auto fields = record.fields;
  std::vector<bool> present(fields.size());
  for (auto& [key, value] : object) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != key) continue;
      present[i] = true;
      if (Failed failed = read_value(fields[i], value, values[i])) return failed;
      break;
    }
  }
  return settle_absent(fields, present, values);
}

Failed read_value(const Field& field, json& value, std::optional<json>& out) {
  if (value.is_null() && field.presence == Presence::optional) return {};
  json& converted = out.emplace();
  switch (field.type) {
    case Type::integer: return read_i64(value, converted);
    case Type::u32: return read_u32(value, converted);
    case Type::boolean:
      if (!value.is_boolean()) return invalid_type(value, "a boolean");
      converted = value.get<bool>();
      return {};
    case Type::text: return read_text(value, converted);
    case Type::text_list: return read_list(value, converted, read_text);
    case Type::int_list: return read_list(value, converted, read_i64);
    case Type::draft_list: return read_list(value, converted, read_draft);
  }
  return {};
}

// A draft is an object, or an array that fills the fields by position.
Failed read_draft(json& value, json& out) {
  const auto fields = ShotDraftArg.fields;
  std::vector<std::optional<json>> values(fields.size());
  if (value.is_object()) {
    if (Failed failed = read_fields(ShotDraftArg, value.get_ref<json::object_t&>(), values)) return failed;
  } else if (value.is_array()) {
    auto& elements = value.get_ref<json::array_t&>();
    // Too long is judged first, whatever the elements hold.
    if (elements.size() > fields.size()) {
      return "invalid length " + std::to_string(elements.size()) + ", expected fewer elements in array";
    }
    const std::size_t given = elements.size();
    for (std::size_t i = 0; i < given; ++i) {
      if (Failed failed = read_value(fields[i], elements[i], values[i])) return failed;
    }
    std::vector<bool> present(fields.size());
    std::fill_n(present.begin(), given, true);
    if (Failed failed = settle_absent(fields, present, values)) return failed;
  } else {
    return invalid_type(value, "struct ShotDraftArg");
  }
  // Every draft field defaults, so all of them hold a value here.
  out = json::object();
  for (std::size_t i = 0; i < fields.size(); ++i) out[fields[i].name] = std::move(*values[i]);
  return {};
}

// Builds the property schema of `field`; notes a draft list in `uses_drafts`.
json property_schema(const Field& field, bool& uses_drafts) {
  json schema = json::object();
  std::string_view type;
  switch (field.type) {
    case Type::integer:
      type = "integer";
      schema["format"] = "int64";
      break;
    case Type::u32:
      type = "integer";
      schema["format"] = "uint32";
      schema["minimum"] = 0;
      break;
    case Type::boolean: type = "boolean"; break;
    case Type::text: type = "string"; break;
    case Type::text_list:
      type = "array";
      schema["items"] = {{"type", "string"}};
      break;
    case Type::int_list:
      type = "array";
      schema["items"] = {{"format", "int64"}, {"type", "integer"}};
      break;
    case Type::draft_list:
      type = "array";
      schema["items"] = {{"$ref", "#/$defs/ShotDraftArg"}};
      uses_drafts = true;
      break;
  }
  switch (field.presence) {
    case Presence::required: schema["type"] = type; break;
    case Presence::optional:
      schema["type"] = json::array({type, "null"});
      schema["default"] = nullptr;
      break;
    case Presence::default_empty_text:
      schema["type"] = type;
      schema["default"] = "";
      break;
    case Presence::default_empty_list:
      schema["type"] = type;
      schema["default"] = json::array();
      break;
  }
  if (field.description != nullptr) schema["description"] = field.description;
  return schema;
}

// The object schema of a record without the root-only keys.
json object_schema(const Record& record, bool& uses_drafts) {
  json schema = {{"type", "object"}};
  for (const Field& field : record.fields) {
    schema["properties"][field.name] = property_schema(field, uses_drafts);
    if (field.presence == Presence::required) schema["required"].push_back(field.name);
  }
  if (record.description != nullptr) schema["description"] = record.description;
  return schema;
}

}  // namespace

std::variant<RecordValue, ReadError> read_record(const Record& record, json arguments) {
  if (arguments.is_null()) arguments = json::object();
  if (!arguments.is_object()) return ReadError{invalid_type(arguments, "struct " + std::string(record.name))};
  RecordValue value;
  value.values.resize(record.fields.size());
  if (Failed failed = read_fields(record, arguments.get_ref<json::object_t&>(), value.values)) {
    return ReadError{std::move(*failed)};
  }
  return value;
}

json build_record_schema(const Record& record) {
  bool uses_drafts = false;
  json schema = object_schema(record, uses_drafts);
  schema["title"] = record.name;
  schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  if (uses_drafts) {
    bool nested = false;
    schema["$defs"]["ShotDraftArg"] = object_schema(ShotDraftArg, nested);
  }
  return schema;
}

}  // namespace tarnevo::records
