#pragma once
// Reading JSON text from outside (client lines, the endpoint file, the
// studio's replies) more strictly than the JSON library does on its own.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>

namespace tarnevo {

// The deepest nesting of arrays and objects that counts as valid JSON. Deeper
// text is refused so that no value can exhaust the stack when it is later
// written or destroyed.
inline constexpr int kMaxJsonDepth = 128;

// One JSON value with only white space around it, or nothing. Unlike the
// library's parser this refuses a leading byte order mark and nesting deeper
// than kMaxJsonDepth; strings must be valid UTF-8.
std::optional<nlohmann::json> parse_json_text(std::string_view text);

// A string literal at least this long is decoded on its own by
// parse_json_text_in_place.
inline constexpr std::size_t kLongStringLiteral = std::size_t{64} << 10;

// The same as parse_json_text, for a text that may be overwritten: string
// literals of `long_literal` bytes or more are decoded straight into their
// values and cut out of the text before the library reads the rest. The
// library keeps two growing copies of every string it reads, so a line that
// is mostly one huge string would otherwise need about four times its size.
std::optional<nlohmann::json> parse_json_text_in_place(std::span<char> text,
                                                       std::size_t long_literal = kLongStringLiteral);

}  // namespace tarnevo
