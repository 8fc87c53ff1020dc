// One pass of the JSON library's SAX parser over the studio's reply: the
// reply object's own members are noted as they come, and "data" is handed
// event by event to the writer of its pretty text's literal.
#include "host/reply.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/failure_texts.hpp"
#include "host/pretty_literal.hpp"

namespace tarnevo::host {
namespace {

using nlohmann::json;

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
      field_ = key == "ok"      ? Field::kOk
               : key == "data"  ? Field::kData
               : key == "kind"  ? Field::kKind
               : key == "error" ? Field::kError
                                : Field::kOther;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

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
