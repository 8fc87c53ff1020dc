#pragma once
// Reading JSON text from outside (client lines, the endpoint file, the
// studio's replies) more strictly than the JSON library does on its own.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnevo {

// One JSON value with only white space around it, or nothing. Unlike the
// library's parser this refuses a leading byte order mark; strings must be
// valid UTF-8. Nesting may be as deep as memory allows: the value is built
// without recursion, and the library frees it without recursion too. Code
// that walks such a value must not recurse either: the library's dump,
// copies and comparisons do, one call per level.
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

// Appends the text that the library's dump() gives for `value` (compact, keys
// in bytewise order), walking the value without recursion, so that a value
// of any depth can be written. Throws as dump() does on a string that is not
// UTF-8, which parsed values never hold.
void append_compact_json(std::string& out, const nlohmann::json& value);
std::string compact_json(const nlohmann::json& value);

}  // namespace tarnevo
