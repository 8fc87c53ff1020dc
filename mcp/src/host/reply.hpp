#pragma once
// The studio's reply body read straight into the tool's result, in one pass
// and without building the reply as a JSON value: a reply of many small
// objects would take some twenty times its size as one.
#include <optional>

#include "base/text_chunks.hpp"
#include "host/tool_result.hpp"

namespace tarnevo::host {

// The result that the reply `body` gives: on success the pretty-printed
// "data" (two blanks per level, keys in bytewise order, a key given twice
// counting with its later value), otherwise "[kind] error" with their
// defaults. Nothing when the body is not one JSON value by the rules of
// parse_json_text. The body's pieces are freed as they are read.
// Throws std::bad_alloc when memory runs out.
std::optional<ToolResult> read_reply(TextChunks body);

}  // namespace tarnevo::host
