// Reading JSON text: the checks beyond the library's own, and the reading
// that decodes long string literals itself giving exactly what the library
// gives, for valid and invalid text alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_text.hpp"

namespace tarnevo {
namespace {

using namespace std::string_literals;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Objects of one member, each holding the next, around a string.
std::string nested_objects(std::size_t depth, const std::string& innermost = R"("x")") {
  std::string text;
  text.reserve(6 * depth + innermost.size());
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  return text + innermost + std::string(depth, '}');
}

TEST(JsonText, RefusesWhatTheLibraryWouldLetThrough) {
  for (const std::string& text :
       {"\xEF\xBB\xBF{}"s, "{}\0"s, "1 2"s, "[1,]"s, "\"\xFF\""s, ""s, nested(1000) + "]"}) {
    EXPECT_FALSE(parse_json_text(text)) << testing::PrintToString(text);
  }
  EXPECT_EQ(parse_json_text(R"({"b":1,"a":{"x":[true,null]},"b":2})")->dump(),
            R"({"a":{"x":[true,null]},"b":2})");
}

// Read, written and freed without one call per level: recursion would
// overflow the stack long before a million levels.
TEST(JsonText, AnyDepthIsReadWrittenAndFreed) {
  constexpr std::size_t kDepth = 1'000'000;
  for (const std::string& text : {nested(kDepth), nested_objects(kDepth)}) {
    auto value = parse_json_text(text);
    ASSERT_TRUE(value) << text.substr(0, 10);
    EXPECT_TRUE(compact_json(*value) == text) << text.substr(0, 10);
    std::string copy = text;
    value = parse_json_text_in_place(copy, 1);
    ASSERT_TRUE(value) << text.substr(0, 10);
    EXPECT_TRUE(compact_json(*value) == text) << text.substr(0, 10);
  }
  // Text cut short a million levels deep frees what was built of it.
  EXPECT_FALSE(parse_json_text(std::string(kDepth, '[')));
  EXPECT_FALSE(parse_json_text(nested_objects(kDepth).substr(0, 6 * kDepth)));
  // A long literal decoded on its own at the bottom.
  const std::string innermost = '"' + std::string(kLongStringLiteral, 'x') + '"';
  std::string text = nested_objects(kDepth, innermost);
  const std::string expected = text;
  const auto value = parse_json_text_in_place(text);
  ASSERT_TRUE(value);
  EXPECT_TRUE(compact_json(*value) == expected);
}

TEST(JsonText, CompactTextIsTheLibrarysDump) {
  for (const char* text : {
           R"({"b":1,"a":{"x":[true,null,false]},"b":2,"":[],"e":{}})",
           R"([[],{},[[]],[{}],{"a":[]},"",0,-0,-1,18446744073709551615,-9223372036854775808])",
           R"([1.5,-0.0,5e-324,1.7976931348623157e308,0.1,1e21,1E2,2.50])",
           R"(["\"\\/\b\f\n\r\t\u0001\u001f\u007f","é中😀\ud83d\ude00",{"k\"ey\n":"v"}])",
           R"("plain")",
           "null",
           "true",
           "12",
       }) {
    const auto value = parse_json_text(text);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(compact_json(*value), value->dump()) << text;
  }
}

TEST(JsonText, DecodingLongLiteralsItselfReadsTheSameAsTheLibrary) {
  const std::vector<std::string> texts = {
      R"({"key":"value","list":["a","","b\"c"],"n":1.5})",
      R"(["\"\\\/\b\f\n\r\t","\u00e9\u4E2D","\ud83d\ude00","a\u0000b","é中😀"])",
      R"({"dup":"first","dup":"second","k\u0041":1})",
      R"(["\\","\\\\","a\\\"b\\"])",
      R"(["tab	inside"])",  // a raw control character
      R"(["\x"])",
      R"(["\u12"])",
      R"(["\u12G4"])",  // bad escapes
      R"(["\ud800"])",
      R"(["\udc00"])",
      R"(["\ud800\u0041"])",
      R"(["\ud800x"])",  // lone surrogates
      "[\"\xC0\xAF\"]",
      "[\"\xED\xA0\x80\"]",
      "[\"a\xE4\xB8\"]",  // invalid UTF-8
      R"(["unterminated)",
      R"("a" "b")",
      R"(x"abc")",
      R"({"a" 1})",
      R"(["a"]])",
      R"({"a":"b"} trailing)",
      nested(128),
      nested(129),
      R"({"outer":{"inner":"deep text","other":["x",{"y":"z"}]}})",
  };
  for (const std::string& text : texts) {
    const auto expected = parse_json_text(text);
    for (const std::size_t long_literal : {0u, 1u, 3u, 1000u}) {
      std::string copy = text;
      const auto got = parse_json_text_in_place(copy, long_literal);
      ASSERT_EQ(got.has_value(), expected.has_value()) << text << " with " << long_literal;
      if (got) {
        EXPECT_EQ(*got, *expected) << text << " with " << long_literal;
      }
    }
  }
}

TEST(JsonText, AHugeLiteralIsReadWhole) {
  const std::string content(3 * kLongStringLiteral, 'x');
  std::string text = R"({"small":"a","big":")";
  text.append(content).append(R"(\n","after":["b"]})");
  const auto value = parse_json_text_in_place(text);
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["big"], content + "\n");
  EXPECT_EQ((*value)["small"], "a");
  EXPECT_EQ((*value)["after"][0], "b");
}

}  // namespace
}  // namespace tarnevo
