// Reading arguments into records: every type against every kind of JSON
// value, the ranges, presence rules, key order and the drafts.
#include <gtest/gtest.h>

#include <string>

#include "base/json_text.hpp"
#include "records/record.hpp"
#include "records/shared.hpp"

namespace tarnevo::records {
namespace {

using enum Type;
using enum Presence;

// One-field records, one per type, so a row names just the field and the value.
constexpr Field kI64[] = {{"v", integer, required}};
constexpr Field kU32[] = {{"v", u32, required}};
constexpr Field kBool[] = {{"v", boolean, required}};
constexpr Field kText[] = {{"v", text, required}};
constexpr Field kTexts[] = {{"v", text_list, required}};
constexpr Field kInts[] = {{"v", int_list, required}};
constexpr Field kDrafts[] = {{"v", draft_list, required}};
// This field and the next two vary the presence rule instead of the type. When the key is absent,
// the optional integer is left without a value, while the other two are filled with an empty text
// or an empty list.
constexpr Field kOptional[] = {{"v", integer, optional}};
constexpr Field kDefaultText[] = {{"v", text, default_empty_text}};
constexpr Field kDefaultList[] = {{"v", text_list, default_empty_list}};

// Each record has a single field called "v", so one wrapper object suits every row of the table
// below. The record's name is printed when a row fails and tells which type was being read.
const Record I64{"I64", nullptr, kI64};
const Record U32{"U32", nullptr, kU32};
const Record Bool{"Bool", nullptr, kBool};
const Record Text{"Text", nullptr, kText};
const Record Texts{"Texts", nullptr, kTexts};
const Record Ints{"Ints", nullptr, kInts};
const Record Drafts{"Drafts", nullptr, kDrafts};
const Record Optional{"Optional", nullptr, kOptional};
const Record DefaultText{"DefaultText", nullptr, kDefaultText};
const Record DefaultList{"DefaultList", nullptr, kDefaultList};

// A text that does not parse fails the test and is shown, but the helper then goes on with a null
// value, because EXPECT_TRUE does not return and an empty result must not be dereferenced.
json parse(const std::string& text) {
  auto value = parse_json_text(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(json());
}

// "ok " and the values read (compact, "-" for a field without value), or the message.
std::string read(const Record& record, const std::string& arguments) {
  // An empty string stands for a call without arguments and is passed on as JSON null, without
  // going through the parser. Null then acts like an object without keys: NoArgs reads fine and
  // GetChapterArgs reports its missing field.
  auto result = read_record(record, arguments.empty() ? json() : parse(arguments));
  // The message is returned bare, without "ok" in front, so a single expected string says both
  // whether reading succeeded and what came of it.
  if (auto* error = std::get_if<ReadError>(&result)) return error->message;
  std::string text = "ok";
  // Values come in the order the record declares its fields, not in key order. Each brings its own
  // blank, so a record without fields gives just "ok".
  for (const auto& value : std::get<RecordValue>(result).values) text += ' ' + (value ? value->dump() : "-");
  return text;
}

// One line of the table. The value is only the JSON for "v"; the loop at the end of the test wraps
// it, so 7 becomes {"v":7} before it is read.
struct Row {
  const Record* record;
  std::string value;     // JSON text of the one field's value
  std::string expected;  // "ok <value read>" or the reading message
};

constexpr const char* kEscapes = R"("q\"b\\t\tr\rn\nz\u0000u\u001fd\u007fc\u0085漫")";
constexpr const char* kEscaped = R"(string "q\"b\\t\tr\rn\nz\u{0}u\u{1f}d\u{7f}c\u{85}漫")";

// The keys stand in sorted order, as the JSON library writes them, which is not the order in which
// a draft given as an array lists its values.
const std::string kEmptyDraft =
    R"({"action":"","characters":[],"dialogue":"","emotion":"","image_prompt":"","narration":"","negative_prompt":"","scene":"","shot_type":""})";

// An integer that fits 64 bits but not the field is an "invalid value"; a number of the wrong kind
// is an "invalid type". So 18446744073709551615 fails i64 by range, while 18446744073709551616 no
// longer fits an unsigned 64-bit integer, is parsed as floating point and fails by type. A
// fraction or exponent also makes a number floating point, which is why 3.0 and 1E3 are refused
// although they are whole.
TEST(RecordReading, EachTypeAgainstEachKindOfValue) {
  // For lists, a wrong container is reported as expecting a sequence, but a wrong element as
  // expecting the element's type: ["a",5] complains that 5 is no string.
  const Row rows[] = {
      {&I64, "null", "invalid type: null, expected i64"},
      {&I64, "true", "invalid type: boolean `true`, expected i64"},
      {&I64, "7", "ok 7"},
      {&I64, "-7", "ok -7"},
      {&I64, "12.5", "invalid type: floating point `12.5`, expected i64"},
      {&I64, "3.0", "invalid type: floating point `3.0`, expected i64"},
      {&I64, "1E3", "invalid type: floating point `1000.0`, expected i64"},
      {&I64, "-0.0", "invalid type: floating point `-0.0`, expected i64"},
      {&I64, "1e300", "invalid type: floating point `1e+300`, expected i64"},
      {&I64, "\"12\"", "invalid type: string \"12\", expected i64"},
      {&I64, kEscapes, std::string("invalid type: ") + kEscaped + ", expected i64"},
      {&I64, "[1]", "invalid type: sequence, expected i64"},
      {&I64, "{\"a\":1}", "invalid type: map, expected i64"},
      {&I64, "9223372036854775807", "ok 9223372036854775807"},
      {&I64, "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {&I64, "-9223372036854775808", "ok -9223372036854775808"},
      {&I64, "18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64"},
      {&I64, "18446744073709551616", "invalid type: floating point `18446744073709551616.0`, expected i64"},
      {&I64, "-9223372036854775809", "invalid type: floating point `-9223372036854775808.0`, expected i64"},

      {&U32, "0", "ok 0"},
      {&U32, "4294967295", "ok 4294967295"},
      {&U32, "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {&U32, "-1", "invalid value: integer `-1`, expected u32"},
      {&U32, "-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u32"},
      {&U32, "18446744073709551615", "invalid value: integer `18446744073709551615`, expected u32"},
      {&U32, "12.5", "invalid type: floating point `12.5`, expected u32"},
      {&U32, "null", "invalid type: null, expected u32"},
      {&U32, "false", "invalid type: boolean `false`, expected u32"},
      {&U32, "\"1\"", "invalid type: string \"1\", expected u32"},

      {&Bool, "true", "ok true"},
      {&Bool, "false", "ok false"},
      {&Bool, "null", "invalid type: null, expected a boolean"},
      {&Bool, "1", "invalid type: integer `1`, expected a boolean"},
      {&Bool, "\"true\"", "invalid type: string \"true\", expected a boolean"},
      {&Bool, "{}", "invalid type: map, expected a boolean"},

      {&Text, "\"\"", "ok \"\""},
      {&Text, "\"漫剧\"", "ok \"漫剧\""},
      {&Text, "null", "invalid type: null, expected a string"},
      {&Text, "5", "invalid type: integer `5`, expected a string"},
      {&Text, "-5", "invalid type: integer `-5`, expected a string"},
      {&Text, "true", "invalid type: boolean `true`, expected a string"},
      {&Text, "[\"a\"]", "invalid type: sequence, expected a string"},

      {&Texts, "[]", "ok []"},
      {&Texts, "[\"a\",\"b\"]", "ok [\"a\",\"b\"]"},
      {&Texts, "\"x\"", "invalid type: string \"x\", expected a sequence"},
      {&Texts, "[\"a\",5]", "invalid type: integer `5`, expected a string"},
      {&Texts, "[null]", "invalid type: null, expected a string"},
      {&Texts, "{}", "invalid type: map, expected a sequence"},
      {&Texts, "null", "invalid type: null, expected a sequence"},

      {&Ints, "[1,-2]", "ok [1,-2]"},
      {&Ints, "[1,true]", "invalid type: boolean `true`, expected i64"},
      {&Ints, "[9223372036854775808]", "invalid value: integer `9223372036854775808`, expected i64"},
      {&Ints, "[2.5]", "invalid type: floating point `2.5`, expected i64"},
      {&Ints, "{\"a\":1}", "invalid type: map, expected a sequence"},
      {&Ints, "7", "invalid type: integer `7`, expected a sequence"},

      {&Drafts, "[]", "ok []"},
      {&Drafts, "[{}]", "ok [" + kEmptyDraft + "]"},
      {&Drafts, "[[]]", "ok [" + kEmptyDraft + "]"},
      {&Drafts, "[\"x\"]", "invalid type: string \"x\", expected struct ShotDraftArg"},
      {&Drafts, "[5]", "invalid type: integer `5`, expected struct ShotDraftArg"},
      {&Drafts, "[null]", "invalid type: null, expected struct ShotDraftArg"},
      {&Drafts, "{}", "invalid type: map, expected a sequence"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(read(*row.record, "{\"v\":" + row.value + "}"), row.expected)
        << row.record->name << " given " << row.value;
  }
}

// Null counts as absent for an optional field only. A field with a default takes it when the key
// is missing, yet refuses an explicit null as a wrong type, and an optional field still checks any
// other value it is given.
TEST(RecordReading, PresenceRules) {
  EXPECT_EQ(read(I64, "{}"), "missing field `v`");
  EXPECT_EQ(read(Optional, "{}"), "ok -");
  EXPECT_EQ(read(Optional, R"({"v":null})"), "ok -");
  EXPECT_EQ(read(Optional, R"({"v":4})"), "ok 4");
  EXPECT_EQ(read(Optional, R"({"v":"4"})"), "invalid type: string \"4\", expected i64");
  EXPECT_EQ(read(DefaultText, "{}"), "ok \"\"");
  EXPECT_EQ(read(DefaultText, R"({"v":null})"), "invalid type: null, expected a string");
  EXPECT_EQ(read(DefaultList, "{}"), "ok []");
  EXPECT_EQ(read(DefaultList, R"({"v":null})"), "invalid type: null, expected a sequence");
}

TEST(RecordReading, SharedRecordsAndMissingArguments) {
  EXPECT_EQ(read(GetChapterArgs, ""), "missing field `chapter_id`");
  EXPECT_EQ(read(GetChapterArgs, R"({"chapter_id":12})"), "ok 12");
  // The misspelt key is skipped like any unknown one, so what gets reported is the required field
  // that is still missing.
  EXPECT_EQ(read(GetChapterArgs, R"({"chapterId":12})"), "missing field `chapter_id`");
  EXPECT_EQ(read(ProjectIdArgs, R"({"project_id":-3})"), "ok -3");
  EXPECT_EQ(read(VersionIdArgs, R"({"version_id":1})"), "ok 1");
  EXPECT_EQ(read(IdArgs, R"({"id":0})"), "ok 0");
  EXPECT_EQ(read(ShotIdArgs, R"({"shot_id":"1"})"), "invalid type: string \"1\", expected i64");
  EXPECT_EQ(read(NoArgs, ""), "ok");
  EXPECT_EQ(read(NoArgs, R"({"x":1,"y":{"z":[null,{"w":true}]}})"), "ok");

  // Looks at the result without the helper, to pin down which alternative it holds: a ReadError
  // for a wrong value, a RecordValue for null arguments to a record without fields.
  auto via_reader = read_record(GetChapterArgs, parse(R"({"chapter_id":true})"));
  ASSERT_TRUE(std::holds_alternative<ReadError>(via_reader));
  EXPECT_EQ(std::get<ReadError>(via_reader).message, "invalid type: boolean `true`, expected i64");
  EXPECT_TRUE(std::holds_alternative<RecordValue>(read_record(NoArgs, json())));
}

// Declared "b" before "a", so that bytewise order and declaration order differ.
constexpr Field kTwo[] = {{"b", integer, required}, {"a", integer, required}, {"c", text, optional}};
const Record Two{"Two", nullptr, kTwo};

TEST(RecordReading, KeyOrderDecidesWhichFailureIsReported) {
  // Two wrong values: the key that sorts first bytewise.
  EXPECT_EQ(read(Two, R"({"b":null,"a":true})"), "invalid type: boolean `true`, expected i64");
  // A wrong value beside a missing field: the wrong value.
  EXPECT_EQ(read(Two, R"({"c":5})"), "invalid type: integer `5`, expected a string");
  // The missing "a" sorts before "b" and still the wrong value wins, so fields are reported
  // missing only once the given values have passed.
  EXPECT_EQ(read(Two, R"({"b":"x"})"), "invalid type: string \"x\", expected i64");
  // Two missing fields: the first in declaration order.
  EXPECT_EQ(read(Two, "{}"), "missing field `b`");
  // The absent "c" is optional and is not reported.
  EXPECT_EQ(read(Two, R"({"b":1})"), "missing field `a`");
  // Keys are compared byte for byte; others are skipped whatever they hold.
  EXPECT_EQ(read(Two, R"({"A":"x","B":[],"a ":{},"a":2,"b":1})"), "ok 1 2 -");
  // The values are printed as b, a, c, the declared order, though the keys arrive as a, b, c.
  EXPECT_EQ(read(Two, R"({"a":2,"b":1,"c":"t"})"), "ok 1 2 \"t\"");
}

// By position a draft is scene, shot_type, characters, action, dialogue, narration, emotion,
// image_prompt, negative_prompt. A shorter array fills these from the front and leaves the rest
// empty.
TEST(RecordReading, DraftsAsObjectsAndByPosition) {
  auto drafts = [](const std::string& list) { return read(Drafts, "{\"v\":" + list + "}"); };
  EXPECT_EQ(
      drafts(R"([["远景"]])"),
      R"(ok [{"action":"","characters":[],"dialogue":"","emotion":"","image_prompt":"","narration":"","negative_prompt":"","scene":"远景","shot_type":""}])");
  EXPECT_EQ(
      drafts(R"([["s","t",["甲","乙"],"a","d","n","e","i","x"]])"),
      R"(ok [{"action":"a","characters":["甲","乙"],"dialogue":"d","emotion":"e","image_prompt":"i","narration":"n","negative_prompt":"x","scene":"s","shot_type":"t"}])");
  // "Scene" differs from "scene" in case, so it is an unknown key and its 5 is skipped without a
  // type check.
  EXPECT_EQ(
      drafts(R"([{"scene":"s","emotion":"平静","extra":{"deep":[1]},"Scene":5}])"),
      R"(ok [{"action":"","characters":[],"dialogue":"","emotion":"平静","image_prompt":"","narration":"","negative_prompt":"","scene":"s","shot_type":""}])");
  // The first five characters, "ok [{", are enough to tell a successful read from a message.
  EXPECT_EQ(drafts(R"([{},{"scene":"b"}])").substr(0, 5), "ok [{");

  // A draft has nine positions, so ten elements are one too many; the message gives the length
  // that was received.
  EXPECT_EQ(drafts(R"([["a","b","c","d","e","f","g","h","i","j"]])"),
            "invalid length 10, expected fewer elements in array");
  // The length is judged before any element is read.
  EXPECT_EQ(drafts(R"([[5,null,{},"d","e","f","g","h","i","j","k"]])"),
            "invalid length 11, expected fewer elements in array");
  EXPECT_EQ(drafts(R"([[5,"b"]])"), "invalid type: integer `5`, expected a string");
  // The third position is characters, which must itself be a list.
  EXPECT_EQ(drafts(R"([["a","b","c"]])"), "invalid type: string \"c\", expected a sequence");
  EXPECT_EQ(drafts(R"([[null]])"), "invalid type: null, expected a string");
  // Draft fields follow the rule for defaults: leaving a key out is fine, null is not.
  EXPECT_EQ(drafts(R"([{"scene":null}])"), "invalid type: null, expected a string");
  EXPECT_EQ(drafts(R"([{"characters":null}])"), "invalid type: null, expected a sequence");
  EXPECT_EQ(drafts(R"([{"characters":["a",1]}])"), "invalid type: integer `1`, expected a string");
  // One bad element fails the whole list, even after a draft that reads well.
  EXPECT_EQ(drafts(R"([{}, 3.0])"), "invalid type: floating point `3.0`, expected struct ShotDraftArg");
}

// Unlike a draft, a record of arguments cannot be given by position: even an empty array is
// refused, before any missing field is reported.
TEST(RecordReading, ArgumentsThatAreNoObjectAreRefused) {
  auto result = read_record(GetChapterArgs, json::array());
  ASSERT_TRUE(std::holds_alternative<ReadError>(result));
  EXPECT_EQ(std::get<ReadError>(result).message, "invalid type: sequence, expected struct GetChapterArgs");
}

TEST(RecordReading, LongTextsAreReadAndQuotedWhole) {
  const std::string long_text(1 << 20, 'x');
  // The 5 extra characters are "ok " and the two quotes around the text: 1048576 + 5 = 1048581.
  EXPECT_EQ(read(Text, "{\"v\":\"" + long_text + "\"}").size(), long_text.size() + 5);
  EXPECT_EQ(read(I64, "{\"v\":\"" + long_text + "\"}"),
            "invalid type: string \"" + long_text + "\", expected i64");
}

}  // namespace
}  // namespace tarnevo::records
