#pragma once
// The result of one tool call as the client receives it: one text item and
// the error flag.
#include <string>
#include <string_view>
#include <utility>

#include "base/reply_budget.hpp"
#include "base/text_chunks.hpp"

namespace tarnevo::host {

struct ToolResult {
  ToolResult() = default;
  ToolResult(TextChunks literal_text, bool error) : literal(std::move(literal_text)), is_error(error) {}

  // The text as a JSON string literal, quotes included. A large success is
  // written straight into this form, in pieces, so that it reaches the reply
  // line without being copied or escaped again.
  TextChunks literal;
  bool is_error = false;
  // The text's share of the reply budget, held until its line is written out.
  ReplyBudget::Claim claim;

  // A result whose text is `text`.
  static ToolResult of_text(std::string_view text, bool is_error);
  // The text itself, decoded from the literal; for small results and tests.
  std::string text() const;
};

}  // namespace tarnevo::host
