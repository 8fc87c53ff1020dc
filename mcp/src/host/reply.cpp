// One pass of the JSON library's SAX parser over the studio's reply: the
// reply object's own members are noted as they come, and "data" is written
// at once in its final form, the JSON string literal of its pretty text.
#include "host/reply.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_text.hpp"

namespace tarnevo::host {
namespace {

using nlohmann::json;

constexpr std::string_view kDefaultKind = "error";
constexpr std::string_view kDefaultError = "未知错误";

// What the literal holds before the first member or element of a container,
// and between two of them: the line break of the pretty text, escaped.
constexpr std::string_view kFirst = R"(\n)";
constexpr std::string_view kNext = R"(,\n)";

// Text in pieces as the parser's one run of bytes. Each piece is freed once
// the parser has read past it, so the body shrinks while the result grows.
class BodyBytes {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  BodyBytes() = default;  // the end
  explicit BodyBytes(std::vector<std::string>& pieces) : pieces_(&pieces) { enter(0); }

  const char& operator*() const { return *at_; }
  BodyBytes& operator++() {
    if (++at_ == stop_) {
      std::string().swap((*pieces_)[index_]);
      enter(index_ + 1);
    }
    return *this;
  }
  bool operator==(const BodyBytes& other) const { return at_ == other.at_; }

 private:
  void enter(std::size_t index) {
    for (index_ = index; index_ < pieces_->size(); ++index_) {
      const std::string& piece = (*pieces_)[index_];
      if (!piece.empty()) {
        at_ = piece.data();
        stop_ = at_ + piece.size();
        return;
      }
    }
    at_ = stop_ = nullptr;
  }

  std::vector<std::string>* pieces_ = nullptr;
  std::size_t index_ = 0;
  const char* at_ = nullptr;
  const char* stop_ = nullptr;
};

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

// Writes one JSON value, event by event, as the JSON string literal of the
// text that the library's dump with an indent of 2 gives for it. Every
// character of that text that a JSON string escapes is escaped once more: a
// line break is written \n, a quotation mark \" and an escaped one \\\".
//
// The length of the text itself is counted as it is written, together with
// what closing the arrays and objects still open will add to it: each takes
// at least its bracket, and one that holds anything a line break and the
// indentation of its level as well. Nesting makes the text grow with the
// square of the depth, and half of it is in the closing lines, so a deeply
// nested text is found too long while it is still about half the limit.
class PrettyLiteral {
 public:
  explicit PrettyLiteral(std::size_t limit) : limit_(limit) {}

  // Starts the literal anew: of a key given twice, the later value counts.
  void restart() {
    out_ = TextChunks("\"");
    depth_ = 0;
    size_ = 0;
    closing_ = 0;
  }
  // Whether the text, with at least what closes it, would be longer than
  // the limit; it stays so until the literal starts anew.
  bool too_long() const { return size_ + closing_ > limit_; }
  // Frees what was written, once it is too long to be used.
  void let_go() {
    out_ = TextChunks();
    frames_ = {};
  }
  TextChunks finish() && {
    out_.push_back('"');
    return std::move(out_);
  }

  void null() { value("null"); }
  void boolean(bool truth) { value(truth ? "true" : "false"); }
  template <class Integer>
  void integer(Integer number) {
    char text[24];
    const auto written = std::to_chars(text, text + sizeof text, number);
    value(std::string_view(text, static_cast<std::size_t>(written.ptr - text)));
  }
  // The library's own form of a double, so that it is the one its dump gives.
  void floating(double number) {
    if (!numbers_) numbers_.emplace(nlohmann::detail::output_adapter<char>(number_text_), ' ');
    number_text_.clear();
    numbers_->dump(json(number), false, false, 0);
    value(number_text_);
  }
  void string(std::string_view text) {
    begin_value();
    quoted(text);
  }

  void open(bool object) {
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

  void key(std::string_view key) {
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

  void close() {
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

 private:
  struct Member {
    std::size_t begin;       // where its text (indent, key, value) starts in the literal
    std::size_t text_begin;  // where it starts in the text itself
    std::size_t key_end;     // where its key ends in Frame::keys
  };

  // An open array or object. Frames are kept for reuse, so the common case
  // of keys already in order costs a copy of each key and no allocation.
  struct Frame {
    bool object = false;
    std::size_t start = 0;       // just after the opening bracket, in the literal
    std::size_t text_start = 0;  // the same in the text itself
    std::size_t count = 0;       // members or elements so far
    bool ordered = true;         // every key so far after the one before it
    std::string keys;            // the keys one after another
    std::vector<Member> members;

    std::string_view key(std::size_t i) const {
      const std::size_t from = i == 0 ? 0 : members[i - 1].key_end;
      return std::string_view(keys).substr(from, members[i].key_end - from);
    }
  };

  // Text that is the same in the literal (no character in it is escaped).
  void value(std::string_view text) {
    begin_value();
    out_.append(text);
    size_ += text.size();
  }

  void begin_value() {
    if (depth_ == 0) return;
    Frame& frame = frames_[depth_ - 1];
    if (frame.object) return;  // the key went first
    separate(frame);
    indent(depth_);
  }

  // The line break before a member or element, and the comma before it
  // unless it is the first; the first also gives its container's closing
  // line, at the indentation of the container's own level.
  void separate(Frame& frame) {
    if (frame.count++ == 0) {
      out_.append(kFirst);
      size_ += 1;
      closing_ += 1 + 2 * (depth_ - 1);
    } else {
      out_.append(kNext);
      size_ += 2;
    }
  }

  void indent(std::size_t depth) {
    if (blanks_.size() < 2 * depth) blanks_.append(2 * depth - blanks_.size(), ' ');
    out_.append(std::string_view(blanks_).substr(0, 2 * depth));
    size_ += 2 * depth;
  }

  // A string as the pretty text writes it, quotes included, escaped once more.
  void quoted(std::string_view text) {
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
  void reorder(const Frame& frame) {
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
    const auto end_of = [&](std::size_t i) { return i + 1 < count ? frame.members[i + 1].begin - kNext.size() : end; };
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

  TextChunks out_;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;    // frames open
  std::size_t limit_;        // the longest text that is written
  std::size_t size_ = 0;     // the length of the text so far
  std::size_t closing_ = 0;  // what closing the frames open will add to it at least
  std::string blanks_;       // for the deepest indentation so far
  std::string number_text_;
  std::optional<nlohmann::detail::serializer<json>> numbers_;  // made at the first double
};

// The SAX handler. The reply object's "ok", "kind" and "error" are noted and
// its "data" is written as it is read; every other value is only checked.
// The text of "data" is let go as soon as it would pass its limit: the reply
// is then unreadable, unless it turns out to be a failure, whose text does
// not hold the data.
class ReplyReader {
 public:
  explicit ReplyReader(std::size_t text_limit) : data_(text_limit) {}

  bool null() {
    return scalar([](PrettyLiteral& out) { out.null(); });
  }
  bool boolean(bool truth) {
    return scalar([truth](PrettyLiteral& out) { out.boolean(truth); }, truth);
  }
  bool number_integer(json::number_integer_t number) {
    return scalar([number](PrettyLiteral& out) { out.integer(number); });
  }
  bool number_unsigned(json::number_unsigned_t number) {
    return scalar([number](PrettyLiteral& out) { out.integer(number); });
  }
  bool number_float(json::number_float_t number, const std::string&) {
    return scalar([number](PrettyLiteral& out) { out.floating(number); });
  }
  bool string(std::string& text) {
    return scalar([&text](PrettyLiteral& out) { out.string(text); }, false, &text);
  }
  bool binary(json::binary_t&) { return false; }  // JSON text has none

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& key) {
    if (in_data_) {
      write_data([&key](PrettyLiteral& out) { out.key(key); });
    } else if (in_reply()) {
      field_ = key == "ok" ? Field::kOk
               : key == "data" ? Field::kData
               : key == "kind" ? Field::kKind
               : key == "error" ? Field::kError
                                : Field::kOther;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  // Only the JSON value true in "ok" is a success; every other reply is a
  // failure, with the defaults standing in for what it lacks.
  std::optional<ToolResult> result() && {
    if (ok_) {
      if (!has_data_) return ToolResult{TextChunks(R"("null")"), false};
      if (data_.too_long()) return std::nullopt;
      return ToolResult{std::move(data_).finish(), false};
    }
    const std::string_view kind = kind_ ? std::string_view(*kind_) : kDefaultKind;
    const std::string_view error = error_ ? std::string_view(*error_) : kDefaultError;
    std::string text;
    text.reserve(kind.size() + error.size() + 3);
    text.append("[").append(kind).append("] ").append(error);
    return ToolResult::of_text(text, true);
  }

 private:
  enum class Field { kOther, kOk, kData, kKind, kError };

  // Directly inside the reply object, where its own members are.
  bool in_reply() const { return depth_ == 1 && reply_is_object_; }

  // A value that is no array or object; `truth` tells whether it is true,
  // `text` is the string it is.
  template <class Write>
  bool scalar(Write write, bool truth = false, std::string* text = nullptr) {
    if (in_data_) {
      write_data(write);
    } else if (in_reply()) {
      switch (field_) {
        case Field::kOk: ok_ = truth; break;
        case Field::kData:
          data_.restart();
          write_data(write);
          has_data_ = true;
          break;
        // The later of two keys counts, also when it is no string.
        case Field::kKind: kind_ = text ? std::optional(std::move(*text)) : std::nullopt; break;
        case Field::kError: error_ = text ? std::optional(std::move(*text)) : std::nullopt; break;
        case Field::kOther: break;
      }
    }
    return true;
  }

  bool open(bool object) {
    if (++depth_ == 1) {
      reply_is_object_ = object;
    } else if (in_data_) {
      write_data([object](PrettyLiteral& out) { out.open(object); });
    } else if (depth_ == 2 && reply_is_object_) {
      switch (field_) {
        case Field::kOk: ok_ = false; break;
        case Field::kData:
          data_.restart();
          write_data([object](PrettyLiteral& out) { out.open(object); });
          in_data_ = true;
          has_data_ = true;
          break;
        case Field::kKind: kind_.reset(); break;
        case Field::kError: error_.reset(); break;
        case Field::kOther: break;
      }
    }
    return true;
  }

  // Writes to the text of "data" unless it has passed its limit already, and
  // lets the text go as soon as it does.
  template <class Write>
  void write_data(Write write) {
    if (data_.too_long()) return;
    write(data_);
    if (data_.too_long()) data_.let_go();
  }

  bool close() {
    if (in_data_) {
      write_data([](PrettyLiteral& out) { out.close(); });
      in_data_ = depth_ > 2;
    }
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool reply_is_object_ = false;
  Field field_ = Field::kOther;  // the reply's member being read
  bool in_data_ = false;         // inside the value of "data"
  bool ok_ = false;
  bool has_data_ = false;
  std::optional<std::string> kind_;
  std::optional<std::string> error_;
  PrettyLiteral data_;
};

bool starts_with_bom(const std::vector<std::string>& pieces) {
  std::string first;
  for (const std::string& piece : pieces) {
    first.append(piece, 0, 3 - first.size());
    if (first.size() == 3) break;
  }
  return first == "\xEF\xBB\xBF";
}

bool has_nul(const std::vector<std::string>& pieces) {
  return std::any_of(pieces.begin(), pieces.end(), [](const std::string& piece) {
    return std::memchr(piece.data(), '\0', piece.size()) != nullptr;
  });
}

}  // namespace

std::optional<ToolResult> read_reply(TextChunks body, std::size_t text_limit) {
  std::vector<std::string> pieces = std::move(body).release();
  // The rules of parse_json_text: no byte order mark, no NUL byte anywhere
  // (the library would take one for the end of the text).
  if (starts_with_bom(pieces) || has_nul(pieces)) return std::nullopt;
  ReplyReader reader(text_limit);
  if (!json::sax_parse(BodyBytes(pieces), BodyBytes(), &reader)) return std::nullopt;
  return std::move(reader).result();
}

}  // namespace tarnevo::host
