// The studio's reply read in one pass against the same reply read whole as a
// JSON value and written with the library's dump: for any body, whole or cut
// into pieces, both give the same result byte for byte, or both find the body
// unreadable; and a limit on the text of the data holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <nlohmann/json.hpp>
#include <string_view>

#include "host/reply.hpp"
#include "support/dom_reply.hpp"

namespace {

void check(bool holds, const char* what, std::size_t piece, const std::string& text) {
  if (!holds) {
    std::fprintf(stderr, "reply (pieces of %zu): %s\n  result: %s\n", piece, what, text.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto expected = tarnevo::test::dom_reply(body);
  // The body whole, and in pieces of a length that depends on it.
  for (const std::size_t piece : {size + 1, 1 + size % 13}) {
    tarnevo::TextChunks chunks;
    for (std::size_t at = 0; at < size; at += piece) {
      chunks.append(tarnevo::TextChunks(std::string(body.substr(at, piece))));
    }
    const auto result = tarnevo::host::read_reply(std::move(chunks));
    check(result.has_value() == expected.has_value(), "read as valid JSON by one way only", piece,
          result ? result->literal.str() : "(none)");
    if (!result) continue;
    check(result->is_error == expected->is_error, "another error flag", piece, result->literal.str());
    check(result->literal.str() == expected->literal, "another text", piece, result->literal.str());
  }

  // With a text limit as long as the body: a success whose text is longer is
  // unreadable; a failure is not, and whatever is read is what the whole
  // value gives. (A success within the limit may still be unreadable when
  // a value dropped for a later one of the same key passed it.)
  const auto limited = tarnevo::host::read_reply(tarnevo::TextChunks(std::string(body)), size);
  if (limited) {
    check(expected && limited->is_error == expected->is_error && limited->literal.str() == expected->literal,
          "another text within the limit", size, limited->literal.str());
  } else if (expected) {
    check(!expected->is_error, "a failure unreadable for its data's text", size, expected->literal);
  }
  if (expected && !expected->is_error) {
    const auto text = nlohmann::json::parse(expected->literal);
    if (text.get_ref<const std::string&>().size() > size) {
      check(!limited, "a text past its limit", size, limited ? limited->literal.str() : "(none)");
    }
  }
  return 0;
}
