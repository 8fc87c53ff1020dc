// The studio's reply read in one pass against the same reply read whole as a
// JSON value and written with the library's dump: for any body, whole or cut
// into pieces, both give the same result byte for byte, or both find the body
// unreadable.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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
  return 0;
}
