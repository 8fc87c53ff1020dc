// Inputs that the fuzz targets (fuzz/) once broke the server with, each fed
// to the piece it broke.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json_text.hpp"
#include "stdio/stdin_reader.hpp"

namespace tarnevo {
namespace {

using namespace std::string_literals;

// The JSON library stops at a NUL byte as at the end of its input, so a valid
// value followed by a NUL and anything at all was taken as that value.
TEST(FuzzRegressions, ANulByteMakesJsonTextInvalid) {
  for (const std::string& text : {"{\"a\":1}\0"s, "{\"a\":1}\0zz"s, "[1] \0\xff"s, "\"a\0b\""s, "\0"s}) {
    EXPECT_FALSE(parse_json_text(text)) << testing::PrintToString(text);
  }
  EXPECT_TRUE(parse_json_text("\"a\\u0000b\""));  // an escaped NUL is just a character
}

TEST(FuzzRegressions, AClientLineWithANulByteEndsTheInput) {
  // The line the standard-input fuzzer found: an object that is skipped, then a NUL and a
  // request whose bytes are not all UTF-8.
  const std::string found =
      "{\"method\":\"custom/thing\"}\0C\"\x15sonrpc\":\"2.0\",\"id\":5\xac\"method\":\"ping\"}"s;
  const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\0junk"s;
  for (std::string line : {found, ping}) {
    EXPECT_EQ(stdio::parse_client_line(line).kind, stdio::ParsedLine::kEnding)
        << testing::PrintToString(line);
  }
}

}  // namespace
}  // namespace tarnevo
