/*
 * Lays out a failure's chain as text: the context first, then its causes, numbered only when there
 * are several. The chain must hold at least one text, which Failure's constructor puts there.
 */
#include "base/failure.hpp"

#include <cstdio>
#include <string_view>

namespace tarnevo {
namespace {

// Appends `text`, putting `indent` before every line after its first.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
    out.append(text.substr(0, end + 1)).append(indent);
    text.remove_prefix(end + 1);
  }
  out.append(text).push_back('\n');
}

}  // namespace

std::string fatal_report(const Failure& failure) {
  std::string out = "Error: ";
  append_indented(out, failure.chain.front(), "");
  if (failure.chain.size() == 1) return out;
  out.append("\nCaused by:\n");
  if (failure.chain.size() == 2) {
    out.append("    ");
    append_indented(out, failure.chain[1], "    ");
    return out;
  }
  for (std::size_t i = 1; i < failure.chain.size(); ++i) {
    char number[32];
    // Numbers start at 0 for chain[1]. Up to 99999 the prefix is 7 characters wide, matching the
    // 7-space indent of continuation lines.
    std::snprintf(number, sizeof number, "%5zu: ", i - 1);
    out.append(number);
    append_indented(out, failure.chain[i], "       ");
  }
  return out;
}

}  // namespace tarnevo
