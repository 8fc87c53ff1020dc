#pragma once
// UTF-8 as the server reads and writes it: the code points of a text, its
// validity, blank texts, and the lossy form of bytes that are not UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace tarnevo {

// The code point that starts at `at`, moving `at` past it. For an invalid
// sequence (overlong forms, surrogates and values above U+10FFFF included) it
// gives nothing and moves past its longest valid beginning, one byte at least.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at);

// Whether `text` is valid UTF-8.
bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of the code point `code`.
void append_utf8(std::string& out, char32_t code);

// Whether UTF-8 `text` is empty or only Unicode white space.
bool is_blank(std::string_view text);

// `bytes` as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tarnevo
