#pragma once
// One JSON value, given event by event, written at once in the form a tool's
// result holds it: the JSON string literal of its pretty text.
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_chunks.hpp"

namespace tarnevo::host {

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
  void restart();
  // Whether the text, with at least what closes it, would be longer than
  // the limit; it stays so until the literal starts anew.
  bool too_long() const { return size_ + closing_ > limit_; }
  // Frees what was written, once it is too long to be used.
  void let_go();
  TextChunks finish() &&;

  void null() { value("null"); }
  void boolean(bool truth) { value(truth ? "true" : "false"); }
  template <class Integer>
  void integer(Integer number) {
    char text[24];
    const auto written = std::to_chars(text, text + sizeof text, number);
    value(std::string_view(text, static_cast<std::size_t>(written.ptr - text)));
  }
  void floating(double number);
  void string(std::string_view text);

  void open(bool object);
  void key(std::string_view key);
  void close();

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
  void value(std::string_view text);
  void begin_value();
  void separate(Frame& frame);
  void indent(std::size_t depth);
  void quoted(std::string_view text);
  void reorder(const Frame& frame);

  TextChunks out_;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;    // frames open
  std::size_t limit_;        // the longest text that is written
  std::size_t size_ = 0;     // the length of the text so far
  std::size_t closing_ = 0;  // what closing the frames open will add to it at least
  std::string blanks_;       // for the deepest indentation so far
};

}  // namespace tarnevo::host
