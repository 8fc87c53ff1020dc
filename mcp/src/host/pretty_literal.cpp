// The pretty text is written as the library's dump with an indent of 2 would
// write it, and escaped once more as it goes; an object whose keys come out
// of order is put in order when it closes.
#include "host/pretty_literal.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnevo::host {
namespace {

// What the literal holds before the first member or element of a container,
// and between two of them: the line break of the pretty text, escaped.
constexpr std::string_view kFirst = R"(\n)";
constexpr std::string_view kNext = R"(,\n)";

// The end of a text from `from` on, split off, from which ranges are taken
// in any order: a range that covers a whole piece takes the piece itself, and
// a piece is freed as soon as all that is wanted of it has been taken.
class Tail {
 public:
  Tail(TextChunks& text, std::size_t from) : from_(from) {
    for (std::string& piece : text.split_off(from).release()) add(std::move(piece));
  }

  // Notes [begin, end) of the whole text as wanted; the rest may go once
  // everything has been noted.
  void want(std::size_t begin, std::size_t end) {
    visit(begin, end, [&](std::size_t k, std::size_t, std::size_t n) { wanted_[k] += n; });
  }
  void drop_unwanted() {
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
      if (wanted_[k] == 0) std::string().swap(pieces_[k]);
    }
  }

  // Appends [begin, end) of the whole text to `out`.
  void take(std::size_t begin, std::size_t end, TextChunks& out) {
    visit(begin, end, [&](std::size_t k, std::size_t offset, std::size_t n) {
      std::string& piece = pieces_[k];
      if (n == piece.size()) {
        out.append(TextChunks(std::move(piece)));
      } else {
        out.append(std::string_view(piece).substr(offset, n));
      }
      if ((wanted_[k] -= n) == 0) std::string().swap(piece);
    });
  }

 private:
  void add(std::string piece) {
    if (piece.empty()) return;
    ends_.push_back((ends_.empty() ? 0 : ends_.back()) + piece.size());
    pieces_.push_back(std::move(piece));
    wanted_.push_back(0);
  }

  // Calls `each(piece, offset in it, length)` for the parts of [begin, end).
  template <class Each>
  void visit(std::size_t begin, std::size_t end, Each each) {
    begin -= from_;
    end -= from_;
    auto k = static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), begin) - ends_.begin());
    while (begin < end) {
      const std::size_t start = k == 0 ? 0 : ends_[k - 1];
      const std::size_t n = std::min(ends_[k], end) - begin;
      each(k, begin - start, n);
      begin += n;
      ++k;
    }
  }

  std::size_t from_;
  std::vector<std::string> pieces_;
  std::vector<std::size_t> ends_;    // where each piece ends, from the cut on
  std::vector<std::size_t> wanted_;  // bytes of each piece still to be taken
};

}  // namespace

void PrettyLiteral::restart() {
  out_ = TextChunks("\"");
  depth_ = 0;
  size_ = 0;
  closing_ = 0;
}

void PrettyLiteral::let_go() {
  out_ = TextChunks();
  frames_ = {};
}

TextChunks PrettyLiteral::finish() && {
  out_.push_back('"');
  return std::move(out_);
}

// The library's own form of a double, so that it is the one its dump gives:
// its shortest digits are not always those of std::to_chars.
void PrettyLiteral::floating(double number) { value(nlohmann::json(number).dump()); }

void PrettyLiteral::string(std::string_view text) {
  begin_value();
  quoted(text);
}

void PrettyLiteral::open(bool object) {
  begin_value();
  out_.push_back(object ? '{' : '[');
  size_ += 1;
  closing_ += 1;  // its bracket
  if (depth_ == frames_.size()) frames_.emplace_back();
  Frame& frame = frames_[depth_++];
  frame.object = object;
  frame.start = out_.size();
  frame.text_start = size_;
  frame.count = 0;
  frame.ordered = true;
  frame.keys.clear();
  frame.members.clear();
}

void PrettyLiteral::key(std::string_view key) {
  Frame& frame = frames_[depth_ - 1];
  separate(frame);
  if (!frame.members.empty() && !(frame.key(frame.members.size() - 1) < key)) frame.ordered = false;
  frame.keys.append(key);
  frame.members.push_back({out_.size(), size_, frame.keys.size()});
  indent(depth_);
  quoted(key);
  out_.append(": ");
  size_ += 2;
}

void PrettyLiteral::close() {
  Frame& frame = frames_[--depth_];
  closing_ -= 1;
  if (frame.count > 0) {
    if (!frame.ordered) reorder(frame);
    closing_ -= 1 + 2 * depth_;
    out_.append(kFirst);
    size_ += 1;
    indent(depth_);
  }
  out_.push_back(frame.object ? '}' : ']');
  size_ += 1;
}

void PrettyLiteral::value(std::string_view text) {
  begin_value();
  out_.append(text);
  size_ += text.size();
}

void PrettyLiteral::begin_value() {
  if (depth_ == 0) return;
  Frame& frame = frames_[depth_ - 1];
  if (frame.object) return;  // the key went first
  separate(frame);
  indent(depth_);
}

// The line break before a member or element, and the comma before it
// unless it is the first; the first also gives its container's closing
// line, at the indentation of the container's own level.
void PrettyLiteral::separate(Frame& frame) {
  if (frame.count++ == 0) {
    out_.append(kFirst);
    size_ += 1;
    closing_ += 1 + 2 * (depth_ - 1);
  } else {
    out_.append(kNext);
    size_ += 2;
  }
}

void PrettyLiteral::indent(std::size_t depth) {
  if (blanks_.size() < 2 * depth) blanks_.append(2 * depth - blanks_.size(), ' ');
  out_.append(std::string_view(blanks_).substr(0, 2 * depth));
  size_ += 2 * depth;
}

// A string as the pretty text writes it, quotes included, escaped once more.
void PrettyLiteral::quoted(std::string_view text) {
  out_.append(R"(\")");
  size_ += text.size() + 2;
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(text.substr(from, i - from));
    from = i + 1;
    // In the text the character takes two characters, or six as \u00XX.
    const bool short_escape = c >= 0x20 || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t';
    size_ += short_escape ? 1 : 5;
    switch (c) {
      case '"': out_.append(R"(\\\")"); break;
      case '\\': out_.append(R"(\\\\)"); break;
      case '\b': out_.append(R"(\\b)"); break;
      case '\f': out_.append(R"(\\f)"); break;
      case '\n': out_.append(R"(\\n)"); break;
      case '\r': out_.append(R"(\\r)"); break;
      case '\t': out_.append(R"(\\t)"); break;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        const char code[] = {'\\', '\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out_.append(std::string_view(code, sizeof code));
      }
    }
  }
  out_.append(text.substr(from));
  out_.append(R"(\")");
}

// Puts the members of an object whose keys came out of order into
// bytewise order, keeping the later of two equal keys.
void PrettyLiteral::reorder(const Frame& frame) {
  const std::size_t count = frame.members.size();
  const std::size_t end = out_.size();
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return frame.key(a) < frame.key(b); });
  // Of equal keys, the stable sort leaves the later last.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 1 < count && frame.key(order[i]) == frame.key(order[i + 1])) continue;
    order[kept++] = order[i];
  }
  order.resize(kept);
  const auto begin_of = [&](std::size_t i) { return frame.members[i].begin; };
  const auto end_of = [&](std::size_t i) {
    return i + 1 < count ? frame.members[i + 1].begin - kNext.size() : end;
  };
  Tail tail(out_, frame.start);
  for (const std::size_t i : order) tail.want(begin_of(i), end_of(i));
  tail.drop_unwanted();
  // The text of the members kept, each with its line break and comma.
  const auto text_begin_of = [&](std::size_t i) { return frame.members[i].text_begin; };
  const auto text_end_of = [&](std::size_t i) { return i + 1 < count ? text_begin_of(i + 1) - 2 : size_; };
  std::size_t text_size = frame.text_start;
  for (const std::size_t i : order) {
    out_.append(i == order.front() ? kFirst : kNext);
    tail.take(begin_of(i), end_of(i), out_);
    text_size += (i == order.front() ? 1 : 2) + text_end_of(i) - text_begin_of(i);
  }
  size_ = text_size;
}

}  // namespace tarnevo::host
