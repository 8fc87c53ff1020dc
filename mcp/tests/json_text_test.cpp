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

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonText, RefusesWhatTheLibraryWouldLetThrough) {
  for (const std::string& text : {"\xEF\xBB\xBF{}"s, "{}\0"s, "1 2"s, "[1,]"s, nested(129), "\"\xFF\""s, ""s}) {
    EXPECT_FALSE(parse_json_text(text)) << testing::PrintToString(text);
  }
  EXPECT_TRUE(parse_json_text(nested(128)));
  EXPECT_EQ(parse_json_text(R"({"b":1,"a":{"x":[true,null]},"b":2})")->dump(), R"({"a":{"x":[true,null]},"b":2})");
}

TEST(JsonText, DecodingLongLiteralsItselfReadsTheSameAsTheLibrary) {
  const std::vector<std::string> texts = {
      R"({"key":"value","list":["a","","b\"c"],"n":1.5})",
      R"(["\"\\\/\b\f\n\r\t","\u00e9\u4E2D","\ud83d\ude00","a\u0000b","é中😀"])",
      R"({"dup":"first","dup":"second","k\u0041":1})",
      R"(["\\","\\\\","a\\\"b\\"])",
      R"(["tab	inside"])",                             // a raw control character
      R"(["\x"])", R"(["\u12"])", R"(["\u12G4"])",     // bad escapes
      R"(["\ud800"])", R"(["\udc00"])", R"(["\ud800\u0041"])", R"(["\ud800x"])",  // lone surrogates
      "[\"\xC0\xAF\"]", "[\"\xED\xA0\x80\"]", "[\"a\xE4\xB8\"]",               // invalid UTF-8
      R"(["unterminated)", R"("a" "b")", R"(x"abc")", R"({"a" 1})", R"(["a"]])",
      R"({"a":"b"} trailing)", nested(128), nested(129),
      R"({"outer":{"inner":"deep text","other":["x",{"y":"z"}]}})",
  };
  for (const std::string& text : texts) {
    const auto expected = parse_json_text(text);
    for (const std::size_t long_literal : {0, 1, 3, 1000}) {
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
