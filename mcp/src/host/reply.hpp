#pragma once
// The studio's reply body read straight into the tool's result, in one pass
// and without building the reply as a JSON value: a reply of many small
// objects would take some twenty times its size as one.
#include <cstddef>
#include <optional>

#include "base/text_chunks.hpp"
#include "host/tool_result.hpp"

namespace tarnevo::host {

// The longest pretty text of "data" that a reply may give: four times the
// largest body, room for the indentation of ordinary replies. Nesting alone
// makes a text that grows with the square of its depth, so a small body
// could otherwise give gigabytes.
inline constexpr std::size_t kMaxReplyText = std::size_t{256} << 20;

// The result that the reply `body` gives: on success the pretty-printed
// "data" (two blanks per level, keys in bytewise order, a key given twice
// counting with its later value), otherwise "[kind] error" with their
// defaults. Nothing when the body is not one JSON value by the rules of
// parse_json_text, or when it is a success whose text of "data" would be
// longer than `text_limit` bytes, which is found while that text is written.
// The body's pieces are freed as they are read. Throws std::bad_alloc when
// memory runs out.
std::optional<ToolResult> read_reply(TextChunks body, std::size_t text_limit = kMaxReplyText);

}  // namespace tarnevo::host
