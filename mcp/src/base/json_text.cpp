#include "base/json_text.hpp"
#include "base/utf8.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace tarnevo {
namespace {

using nlohmann::json;

// Builds the value from the parser's events, moving every string the parser
// hands over instead of copying it, and taking each long string that was
// decoded beforehand in place of the empty literal left for it. Like the
// library's parser, it keeps the levels still open on the heap, not on the
// stack, so that any depth can be read.
class DomBuilder {
 public:
  // `long_strings[i]` stands for the string literal numbered `ordinals[i]`,
  // counting keys and values alike from 0 in the order of the text.
  DomBuilder(json& root, std::span<std::string> long_strings, std::span<const std::size_t> ordinals)
      : root_(root), long_strings_(long_strings), ordinals_(ordinals) {}

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(json::number_integer_t value) { return add(value); }
  bool number_unsigned(json::number_unsigned_t value) { return add(value); }
  bool number_float(json::number_float_t value, const json::string_t&) { return add(value); }
  bool string(json::string_t& value) { return add(take(value)); }
  bool binary(json::binary_t&) { return false; }  // never in JSON text
  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool key(json::string_t& name) {
    member_ = &(*open_.back())[take(name)];  // a key given twice keeps its later value
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

 private:
  json* place(json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& holder = *open_.back();
    if (!holder.is_array()) return &(*member_ = std::move(value));
    auto& elements = holder.get_ref<json::array_t&>();
    elements.push_back(std::move(value));
    return &elements.back();
  }
  bool add(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json::value_t type) {
    open_.push_back(place(json(type)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
  json::string_t take(json::string_t& lexed) {
    const std::size_t ordinal = strings_seen_++;
    if (next_long_ < ordinals_.size() && ordinals_[next_long_] == ordinal) {
      return std::move(long_strings_[next_long_++]);
    }
    return std::move(lexed);
  }

  json& root_;
  std::vector<json*> open_;  // the arrays and objects not yet closed, innermost last
  json* member_ = nullptr;   // where the next value of the innermost object goes
  std::span<std::string> long_strings_;
  std::span<const std::size_t> ordinals_;
  std::size_t strings_seen_ = 0;
  std::size_t next_long_ = 0;
};

std::optional<json> parse_prepared(std::string_view text, std::span<std::string> long_strings = {},
                                   std::span<const std::size_t> ordinals = {}) {
  json value;
  DomBuilder builder(value, long_strings, ordinals);
  if (!json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
  return value;
}

// What every JSON text must pass before the library reads it: no byte order
// mark, which the library skips; no NUL byte, which it takes for the end of
// its input, accepting whatever follows.
bool passes_first_checks(std::string_view text) {
  return !text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string_view::npos;
}

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// The value of a string literal from what stands between its quotes, by the
// rules the library reads strings by: the JSON escapes, \u with surrogate
// pairs, valid UTF-8, no raw control character. Nothing when a rule breaks.
std::optional<std::string> decode_string_literal(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());  // no escape makes its text longer
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t plain = i;
    while (plain < raw.size()) {
      const auto c = static_cast<unsigned char>(raw[plain]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++plain;
    }
    out.append(raw.substr(i, plain - i));
    i = plain;
    if (i == raw.size()) break;
    if (static_cast<unsigned char>(raw[i]) >= 0x80) {
      const std::size_t begin = i;
      if (!next_code_point(raw, i)) return std::nullopt;
      out.append(raw.substr(begin, i - begin));
      continue;
    }
    if (raw[i] != '\\' || ++i == raw.size()) return std::nullopt;
    switch (raw[i++]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto code = hex4(raw, i);
        if (!code || (*code >= 0xDC00 && *code <= 0xDFFF)) return std::nullopt;
        i += 4;
        if (*code >= 0xD800 && *code <= 0xDBFF) {
          const auto low = raw.substr(i, 2) == "\\u" ? hex4(raw, i + 2) : std::nullopt;
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
          i += 6;
          code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
        }
        append_utf8(out, *code);
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

}  // namespace

void append_compact_json(std::string& out, const json& value) {
  // Scalars, keys and empty containers are written by the library itself, so
  // that numbers and escapes come out exactly as its dump writes them; only
  // the walk through arrays and objects is this function's own.
  // The arrays and objects open, innermost last, and where each goes on:
  // the next element of each open array, the next member of each open object.
  std::vector<const json*> open;
  std::vector<std::size_t> elements;
  std::vector<json::object_t::const_iterator> members;
  const json* item = &value;
  for (;;) {
    if (item->is_array() && !item->empty()) {
      out += '[';
      open.push_back(item);
      elements.push_back(0);
    } else if (item->is_object() && !item->empty()) {
      out += '{';
      open.push_back(item);
      members.push_back(item->get_ref<const json::object_t&>().begin());
    } else {
      out += item->dump();
    }
    // Closes what is finished, then goes on with the next element or member.
    for (item = nullptr; item == nullptr;) {
      if (open.empty()) return;
      const json& innermost = *open.back();
      if (innermost.is_array()) {
        const auto& all = innermost.get_ref<const json::array_t&>();
        std::size_t& next = elements.back();
        if (next == all.size()) {
          out += ']';
          open.pop_back();
          elements.pop_back();
          continue;
        }
        if (next > 0) out += ',';
        item = &all[next++];
      } else {
        const auto& all = innermost.get_ref<const json::object_t&>();
        auto& next = members.back();
        if (next == all.end()) {
          out += '}';
          open.pop_back();
          members.pop_back();
          continue;
        }
        if (next != all.begin()) out += ',';
        out += json(next->first).dump();
        out += ':';
        item = &next->second;
        ++next;
      }
    }
  }
}

std::string compact_json(const json& value) {
  std::string out;
  append_compact_json(out, value);
  return out;
}

std::optional<json> parse_json_text(std::string_view text) {
  if (!passes_first_checks(text)) return std::nullopt;
  return parse_prepared(text);
}

std::optional<json> parse_json_text_in_place(std::span<char> span, std::size_t long_literal) {
  const std::string_view text(span.data(), span.size());
  if (!passes_first_checks(text)) return std::nullopt;
  if (text.size() < long_literal + 2) return parse_prepared(text);

  // Every quote outside a string opens one; the literal ends at the next
  // quote that no odd run of backslashes escapes. For text that is valid
  // JSON these are exactly the library's string tokens, so counting them
  // numbers its keys and values in order; for text that is not, the library
  // fails on what is left as it would have on the whole.
  std::vector<std::string> long_strings;
  std::vector<std::size_t> ordinals;
  std::size_t kept = 0;  // the text before `next` is compacted into [0, kept)
  std::size_t next = 0;
  std::size_t ordinal = 0;
  for (std::size_t open = text.find('"'); open != std::string_view::npos; open = text.find('"', next)) {
    std::size_t close = open;
    do {
      close = text.find('"', close + 1);
      if (close == std::string_view::npos) break;
    } while ([&] {
      std::size_t backslashes = 0;
      while (text[close - 1 - backslashes] == '\\') ++backslashes;
      return backslashes % 2 == 1;
    }());
    if (close == std::string_view::npos) break;  // unterminated: the library refuses it
    if (close - open - 1 >= long_literal) {
      auto value = decode_string_literal(text.substr(open + 1, close - open - 1));
      if (!value) return std::nullopt;
      long_strings.push_back(std::move(*value));
      ordinals.push_back(ordinal);
      std::memmove(span.data() + kept, span.data() + next, open - next);
      kept += open - next;
      span[kept++] = '"';
      span[kept++] = '"';
    } else {
      std::memmove(span.data() + kept, span.data() + next, close + 1 - next);
      kept += close + 1 - next;
    }
    next = close + 1;
    ++ordinal;
  }
  std::memmove(span.data() + kept, span.data() + next, text.size() - next);
  kept += text.size() - next;
  return parse_prepared(text.substr(0, kept), long_strings, ordinals);
}

}  // namespace tarnevo
