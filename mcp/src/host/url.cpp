// The WHATWG basic URL parser for an input without a base URL, and the URL
// serializer. The state machine follows the standard's states one for one, so
// that its corner cases (backslashes, "@" in credentials, IPv4 number forms,
// dot segments, drive letters) come out exactly as a browser shows them.
// Validation errors that are not failures are ignored, as the standard says.
#include "host/url.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <vector>

namespace tarnevo::host {
namespace {

// Stands for the position past the input. An unsigned char gives 0 to 255, so -1 cannot collide
// with any byte, not even NUL or 0xFF.
constexpr int kEof = -1;

// The parser treats a scheme from this table differently from others: a backslash counts as a
// slash, the host is parsed as a domain or IPv4 address, and the path holds at least one segment.
struct SpecialScheme {
  std::string_view name;
  int default_port;  // -1: the scheme has no port of its own
};

constexpr SpecialScheme kSpecialSchemes[] = {{"ftp", 21},    {"file", -1}, {"http", 80},
                                             {"https", 443}, {"ws", 80},   {"wss", 443}};

// Compares exactly, so the caller passes a lower-cased scheme. The pointer leads into the constant
// table and stays valid for the whole run; null means the scheme is not special.
const SpecialScheme* find_special(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes)
    if (special.name == scheme) return &special;
  return nullptr;
}

// These tests take an int so that kEof can be passed in and simply fails them, which lets loops
// over digits stop at the end without a separate check.
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The value of a digit that is_digit or is_hex accepted.
unsigned digit_value(int c) { return static_cast<unsigned>(c - '0'); }
// Setting bit 0x20 folds upper case onto lower case: 'B' is 0x42, becomes 0x62 ('b'), and gives 1
// + 10 = 11.
unsigned hex_value(int c) {
  return is_digit(c) ? digit_value(c) : static_cast<unsigned>((c | 0x20) - 'a' + 10);
}
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return to_lower(x) == to_lower(y); });
}

// The percent-encode sets. Every byte of a non-ASCII code point is above 0x7E
// and so in every set.
using EncodeSet = bool (*)(unsigned char);
// The sets nest: query, fragment and path build on this one, and userinfo builds on path. A change
// here reaches all of them. None of them contains '%', so escapes already in the input pass
// through instead of being encoded twice.
bool c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
bool fragment_set(unsigned char c) {
  return c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool query_set(unsigned char c) {
  return c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
// The apostrophe is encoded only in the query of a special URL; kQuery picks between this set and
// the plain one.
bool special_query_set(unsigned char c) { return query_set(c) || c == '\''; }
bool path_set(unsigned char c) {
  return query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}
bool userinfo_set(unsigned char c) {
  return path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
         c == '|';
}

// Appends to `out`, byte by byte, so the parser can feed it one byte of a multi-byte character at
// a time and get the same text. The byte 0xE9 gives "%E9": high half 0xE, low half 9.
void percent_encode(std::string& out, std::string_view in, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char byte : in) {
    // Plain char may be signed; without the cast a byte above 0x7F could be negative, and the
    // shift and mask below would give wrong indexes.
    auto c = static_cast<unsigned char>(byte);
    if (set(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
}

// An incomplete or malformed escape is kept as it stands: "%zz" and a trailing "%4" come out
// unchanged. The result may hold any byte, NUL included, so callers check it afterwards.
std::string percent_decode(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

bool is_forbidden_host_code_point(unsigned char c) {
  // The length 17 is spelled out because the list begins with a NUL, at which a view made from the
  // bare literal would end, leaving it empty. It has to grow along with the list.
  return std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17).find(static_cast<char>(c)) != std::string_view::npos;
}
bool is_forbidden_domain_code_point(unsigned char c) {
  // A '%' here can only be left over after decoding, for example from "a%zz", and makes the domain
  // fail.
  return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// Accepts both "C:" and "C|"; end_segment turns the second form into the first when it stores the
// letter.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// The list has at least one part, so back() is valid on it: "" gives one empty part and "a." gives
// "a" and "". The parts are views into the argument, which must outlive them.
std::vector<std::string_view> split_on_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t dot = s.find('.', start);
    // At the last part `dot` is npos, and the huge count that results is cut by substr to the rest
    // of the text.
    parts.push_back(s.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// One part of an IPv4 address in decimal, octal ("0" prefix) or hexadecimal
// ("0x" prefix). Values beyond any valid address saturate, since they fail
// either way.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  unsigned radix = 10;
  // After the prefix nothing need follow: "0x" leaves an empty text, which the loop turns into 0.
  // A lone "0" is too short for either prefix and is read as decimal.
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : in) {
    // A character that is no digit gets the value of the radix itself, so the one test below
    // rejects it together with digits too large for the radix, such as the 8 in "08".
    unsigned digit =
        radix == 16 ? (is_hex(c) ? hex_value(c) : radix) : (is_digit(c) ? digit_value(c) : radix);
    if (digit >= radix) return std::nullopt;
    // The cap of 2^40 lies above the largest IPv4 address, so a capped number still fails the
    // range checks, and 2^40 * 16 + 15 stays far within 64 bits however many digits follow.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
  }
  return value;
}

// Decides whether a domain must be an IPv4 address. One trailing dot is skipped, so "127.0.0.1."
// counts as well.
bool ends_in_a_number(std::string_view in) {
  auto parts = split_on_dots(in);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

// Takes one to four parts and gives the dotted decimal form. An empty part in the middle fails,
// since parse_ipv4_number rejects empty text.
std::optional<std::string> parse_ipv4(std::string_view in) {
  auto parts = split_on_dots(in);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills all the bytes that the earlier parts leave over. With two parts the
  // limit is 1 << 24, with four it is 1 << 8.
  if (numbers.back() >= std::uint64_t{1} << (8 * (5 - numbers.size()))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

// Takes the text without its brackets and gives eight 16-bit pieces. `piece` is the next one to
// fill, `p` the read position, and `compress` the piece that follows a "::", if one was seen.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0, p = 0;
  std::optional<std::size_t> compress;
  auto c = [&](std::size_t at) { return at < in.size() ? static_cast<unsigned char>(in[at]) : kEof; };
  if (c(p) == ':') {
    if (c(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" itself uses up one piece, which stays zero, so it stands for at least one zero
    // piece. A second "::" fails in the loop, since it would leave the lengths ambiguous.
    compress = ++piece;
  }
  while (c(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (c(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0, length = 0;
    while (length < 4 && is_hex(c(p))) {
      value = value * 16 + hex_value(c(p));
      ++p;
      ++length;
    }
    if (c(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0 || piece > 6) return std::nullopt;
      // The digits just read as hexadecimal were the first decimal number, so the position goes
      // back to read them again.
      p -= length;
      int numbers_seen = 0;
      while (c(p) != kEof) {
        if (numbers_seen > 0) {
          if (c(p) != '.' || numbers_seen >= 4) return std::nullopt;
          ++p;
        }
        if (!is_digit(c(p))) return std::nullopt;
        std::optional<unsigned> ipv4_piece;
        while (is_digit(c(p))) {
          // A number that is already 0 when another digit comes began with a zero, so "01" fails
          // while a single "0" passes.
          if (ipv4_piece == 0u) return std::nullopt;  // no leading zeros
          ipv4_piece = ipv4_piece.value_or(0) * 10 + digit_value(c(p));
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece: 192 then 168 give 192 * 0x100 + 168 = 0xC0A8. The
        // piece advances after the second and fourth number.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        if (++numbers_seen % 2 == 0) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c(p) == ':') {
      // Steps over the separator. A single colon at the end fails, while in "1::" another colon
      // follows and the loop takes it as the compression.
      if (c(++p) == kEof) return std::nullopt;
    } else if (c(p) != kEof) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces read after "::" to the end and leaves zeros in the gap. For "::1", compress
    // is 1 and piece is 2, so one swap exchanges address[7] and address[1], and the 1 lands last.
    for (std::size_t swaps = piece - *compress, i = 7; i != 0 && swaps > 0; --i, --swaps)
      std::swap(address[i], address[*compress + swaps - 1]);
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces becomes "::".
  std::size_t best_start = 8, best_length = 1;
  // `best_length` starts at 1 and is replaced only by a longer run, so a lone zero piece is
  // written as "0" and the earlier of two equal runs wins. Without such a run, best_start stays 8
  // and matches no index.
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) best_start = i, best_length = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      // Any piece before the run has already written its colon, so one more completes the "::";
      // only a run at the very start needs both.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    // A 16-bit number has at most four hexadecimal digits, so the buffer suffices. to_chars writes
    // no terminating NUL, hence the append by end pointer.
    char digits[4];
    out.append(digits, std::to_chars(digits, digits + 4, address[i], 16).ptr);
    if (i != 7) out += ':';
  }
  return out + "]";
}

// UTS #46 ToASCII, non-transitional and not strict. A plain ASCII name with no
// punycode label needs only lower-casing; anything else goes to libidn2.
std::optional<std::string> domain_to_ascii(std::string domain) {
  bool ascii =
      std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  bool punycode = false;
  // An ASCII name with a label like "XN--" in any letter case still goes to libidn2.
  for (auto label : split_on_dots(domain)) punycode |= iequals(label.substr(0, 4), "xn--");
  std::string result;
  if (ascii && !punycode) {
    result = std::move(domain);
    std::transform(result.begin(), result.end(), result.begin(), to_lower);
  } else {
    // The library gets a C string, which would end at a NUL, so that only the front of the name
    // would be converted and the rest silently lost.
    if (domain.find('\0') != std::string::npos) return std::nullopt;
    std::uint8_t* out = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(domain.c_str()), &out,
                            IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    if (rc == IDN2_OK) result = reinterpret_cast<const char*>(out);
    idn2_free(out);
    if (rc != IDN2_OK) return std::nullopt;
  }
  // Checks the converted name rather than the input, so delimiters that appeared through
  // percent-decoding are caught: "a%2Fb" arrives here with a slash and fails. An empty name fails
  // too.
  if (result.empty() || std::any_of(result.begin(), result.end(), [](char c) {
        return is_forbidden_domain_code_point(static_cast<unsigned char>(c));
      }))
    return std::nullopt;
  return result;
}

// The host parser: gives the serialized host, or nothing on failure.
std::optional<std::string> parse_host(std::string_view in, bool opaque) {
  if (!in.empty() && in.front() == '[') {
    // A lone "[" fails here as well, since its last character is "[", so the text below has at
    // least two characters and the length cannot wrap.
    if (in.back() != ']') return std::nullopt;
    auto address = parse_ipv6(in.substr(1, in.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (opaque) {
    if (std::any_of(in.begin(), in.end(),
                    [](char c) { return is_forbidden_host_code_point(static_cast<unsigned char>(c)); }))
      return std::nullopt;
    std::string out;
    // Hosts of other schemes are not decoded, lower-cased or read as IPv4. An empty one is valid
    // and gives an empty string, not a failure.
    percent_encode(out, in, c0_control_set);
    return out;
  }
  auto ascii = domain_to_ascii(percent_decode(in));
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// Segments reach these tests already percent-encoded, but with their own escapes untouched, so the
// escaped spellings of a dot have to be listed.
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// The states of the parser, roughly in the order a URL passes through them. A run takes one of
// several branches after kScheme: authority, file, plain path or opaque path.
enum class State {
  kSchemeStart,
  kScheme,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kPathOrAuthority,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Reads the input one byte at a time, with step() acting on the current state. Good for one run:
// run() moves the result out.
class Parser {
 public:
  explicit Parser(std::string input) : in_(std::move(input)) {}

  std::optional<Url> run() {
    // The end of input is itself a step, with kEof as the character. A state that hands over at
    // the end moves p_ back by one, so the loop goes round again and the next state sees the end
    // too; parsing stops once a state accepts it.
    for (;; ++p_) {
      if (!step()) return std::nullopt;
      if (p_ >= size()) break;
    }
    if (opaque_path_) {
      url_.path = std::move(*opaque_path_);
    } else {
      // Every segment brings its own leading slash, so an empty last segment shows as a trailing
      // one: "a" and "" give "/a/".
      for (const auto& segment : segments_) url_.path += '/' + segment;
    }
    return std::move(url_);
  }

 private:
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(in_.size()); }
  // Moves to `next`, which reads the current code point again.
  void reprocess_in(State next) {
    // The loop in run() adds one after each step, so the decrement cancels it. Code that sets
    // state_ alone consumes the character instead.
    state_ = next;
    --p_;
  }
  // p_ is signed since going back to read a code point again can take it to
  // one before the start, but it is never read there.
  std::size_t at() const { return static_cast<std::size_t>(p_); }
  // Goes through unsigned char so that a byte above 0x7F is not negative and 0xFF is not taken for
  // kEof.
  int c() const { return p_ >= 0 && p_ < size() ? static_cast<unsigned char>(in_[at()]) : kEof; }
  // One byte as a view, for percent_encode. Callers have ruled out kEof first.
  std::string_view current() const { return std::string_view(in_).substr(at(), 1); }
  std::string_view remaining() const {
    return p_ + 1 < size() ? std::string_view(in_).substr(at() + 1) : std::string_view();
  }
  bool special() const { return special_ != nullptr; }
  // "/" ends a segment everywhere, "\" too in special URLs.
  bool is_slash(int ch) const { return ch == '/' || (special() && ch == '\\'); }
  // What ends a host, a port or a path segment.
  bool is_delimiter(int ch) const { return ch == kEof || is_slash(ch) || ch == '?' || ch == '#'; }

  // Handles one character in the current state; false fails the whole URL. `ch` is read once at
  // the start, so moving p_ affects only the next step.
  bool step() {
    const int ch = c();
    switch (state_) {
      case State::kSchemeStart:
        if (!is_alpha(ch)) return false;  // no scheme, and there is no base URL
        buffer_ += to_lower(static_cast<char>(ch));
        state_ = State::kScheme;
        return true;

      case State::kScheme:
        if (is_alpha(ch) || is_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
          buffer_ += to_lower(static_cast<char>(ch));
          return true;
        }
        if (ch != ':') return false;
        url_.scheme = std::move(buffer_);
        buffer_.clear();
        special_ = find_special(url_.scheme);
        if (url_.scheme == "file") {
          state_ = State::kFile;
        } else if (special()) {
          state_ = State::kSpecialAuthoritySlashes;
        } else if (remaining().starts_with('/')) {
          state_ = State::kPathOrAuthority;
          // Skips the slash just seen in remaining(), so that kPathOrAuthority looks at the
          // character after it.
          ++p_;
        } else {
          opaque_path_.emplace();
          state_ = State::kOpaquePath;
        }
        return true;

      case State::kSpecialAuthoritySlashes:
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        // With "//" both slashes are consumed here. Anything else is read again by the next state,
        // so "http:example.com" still gets the host "example.com".
        if (ch == '/' && remaining().starts_with('/'))
          ++p_;
        else
          --p_;
        return true;

      case State::kSpecialAuthorityIgnoreSlashes:
        // Swallows any number of slashes and backslashes before the host of a special URL.
        if (ch != '/' && ch != '\\') reprocess_in(State::kAuthority);
        return true;

      case State::kPathOrAuthority:
        if (ch == '/')
          state_ = State::kAuthority;
        else
          reprocess_in(State::kPath);
        return true;

      case State::kAuthority:
        if (ch == '@') {
          take_credentials();
        } else if (is_delimiter(ch)) {
          if (at_sign_seen_ && buffer_.empty()) return false;
          // No credentials follow the last "@", so the buffered text is host and port and is read
          // again. With "example.com" buffered, p_ goes back 12 and the loop adds 1, landing on
          // the "e". This relies on the buffer holding exactly one byte per input byte.
          p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::kHost;
        } else {
          buffer_ += static_cast<char>(ch);
        }
        return true;

      case State::kHost:
        // Colons inside brackets belong to an IPv6 address and do not start a port.
        if (ch == ':' && !inside_brackets_) {
          if (buffer_.empty()) return false;
          if (!set_host(State::kPort)) return false;
        } else if (is_delimiter(ch)) {
          // The delimiter is left for kPathStart, which needs to know which one it was.
          --p_;
          if (special() && buffer_.empty()) return false;
          if (!set_host(State::kPathStart)) return false;
        } else {
          if (ch == '[') inside_brackets_ = true;
          if (ch == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(ch);
        }
        return true;

      case State::kPort:
        if (is_digit(ch)) {
          buffer_ += static_cast<char>(ch);
          return true;
        }
        if (!is_delimiter(ch)) return false;
        if (!buffer_.empty()) {
          int port = 0;
          for (char digit : buffer_)
            if ((port = port * 10 + (digit - '0')) > 65535) return false;
          if (!special() || port != special_->default_port) url_.port = static_cast<std::uint16_t>(port);
          buffer_.clear();
        }
        reprocess_in(State::kPathStart);
        return true;

      case State::kFile:
        url_.host = "";
        if (ch == '/' || ch == '\\')
          state_ = State::kFileSlash;
        else
          reprocess_in(State::kPath);
        return true;

      case State::kFileSlash:
        if (ch == '/' || ch == '\\')
          state_ = State::kFileHost;
        else
          reprocess_in(State::kPath);
        return true;

      case State::kFileHost:
        if (!is_delimiter(ch)) {
          buffer_ += static_cast<char>(ch);
          return true;
        }
        --p_;
        // In this case the buffer is deliberately not cleared: kPath reads the delimiter next and
        // end_segment stores the buffered letter as the first segment.
        if (is_windows_drive_letter(buffer_)) {
          // "file://C:/x" names a drive, not a host: the letter opens the path.
          state_ = State::kPath;
        } else if (buffer_.empty()) {
          state_ = State::kPathStart;
        } else {
          if (!set_host(State::kPathStart)) return false;
          if (url_.host == "localhost") url_.host = "";
        }
        return true;

      case State::kPathStart:
        if (special()) {
          state_ = State::kPath;
          if (!is_slash(ch)) --p_;
        } else if (ch == '?') {
          url_.query.emplace();
          state_ = State::kQuery;
        } else if (ch == '#') {
          url_.fragment.emplace();
          state_ = State::kFragment;
        } else if (ch != kEof) {
          state_ = State::kPath;
          if (ch != '/') --p_;
        }
        return true;

      case State::kPath:
        if (is_delimiter(ch)) {
          // Must come before the query or fragment is started, since the last segment is still in
          // the buffer. At the end of input the second call does nothing.
          end_segment(ch);
          start_query_or_fragment(ch);
        } else {
          percent_encode(buffer_, current(), path_set);
        }
        return true;

      case State::kOpaquePath:
        if (ch == '?' || ch == '#') {
          start_query_or_fragment(ch);
        } else if (ch == ' ') {
          // A space just before the query or fragment is encoded so that it
          // cannot be taken for trailing white space.
          bool before_end = remaining().starts_with('?') || remaining().starts_with('#');
          *opaque_path_ += before_end ? "%20" : " ";
        } else if (ch != kEof) {
          percent_encode(*opaque_path_, current(), c0_control_set);
        }
        return true;

      case State::kQuery:
        if (ch == '#') {
          start_query_or_fragment(ch);
        } else if (ch != kEof) {
          percent_encode(*url_.query, current(), special() ? special_query_set : query_set);
        }
        return true;

      case State::kFragment:
        if (ch != kEof) percent_encode(*url_.fragment, current(), fragment_set);
        return true;
    }
    return false;
  }

  // The buffer before an "@" holds credentials. Of several "@", the last one
  // ends them; the earlier ones belong to the user name or password.
  void take_credentials() {
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char c : buffer_) {
      // Only the first colon separates; the flag outlasts the call, so after it all text, later
      // colons included, goes to the password.
      if (c == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      percent_encode(password_token_seen_ ? url_.password : url_.username, std::string_view(&c, 1),
                     userinfo_set);
    }
    buffer_.clear();
  }

  // Parses the buffered host and moves on to `next`. On failure nothing is changed, and the caller
  // gives up on the URL.
  bool set_host(State next) {
    auto host = parse_host(buffer_, !special());
    if (!host) return false;
    url_.host = std::move(*host);
    buffer_.clear();
    state_ = next;
    return true;
  }

  // Ends the path segment in the buffer at `ch`: dot segments step in place or
  // up, every other segment is appended.
  void end_segment(int ch) {
    bool at_slash = is_slash(ch);
    if (is_double_dot(buffer_)) {
      bool keeps_drive = url_.scheme == "file" && segments_.size() == 1 && segments_[0].size() == 2 &&
                         is_alpha(segments_[0][0]) && segments_[0][1] == ':';
      if (!segments_.empty() && !keeps_drive) segments_.pop_back();
      // A dot segment that ends the path leaves an empty segment so the trailing slash survives:
      // "/a/.." becomes "/", and "/a/." becomes "/a/".
      if (!at_slash) segments_.emplace_back();
    } else if (is_single_dot(buffer_)) {
      if (!at_slash) segments_.emplace_back();
    } else {
      // Only the first segment of a file URL can be a drive; "C|" is stored as "C:", the form that
      // the test for ".." looks for.
      if (url_.scheme == "file" && segments_.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
      segments_.push_back(std::move(buffer_));
    }
    buffer_.clear();
  }

  void start_query_or_fragment(int ch) {
    if (ch == '?') {
      url_.query.emplace();
      state_ = State::kQuery;
    } else if (ch == '#') {
      url_.fragment.emplace();
      state_ = State::kFragment;
    }
  }

  std::string in_;
  std::ptrdiff_t p_ = 0;
  State state_ = State::kSchemeStart;
  // Text of the part being read: raw for scheme, credentials, host and port, already
  // percent-encoded for a path segment.
  std::string buffer_;
  Url url_;
  const SpecialScheme* special_ = nullptr;
  std::vector<std::string> segments_;
  // Set only for a URL like "mailto:x", whose path is no list of segments; run() then uses it in
  // place of segments_.
  std::optional<std::string> opaque_path_;
  bool at_sign_seen_ = false, inside_brackets_ = false, password_token_seen_ = false;
};

// Strips leading and trailing C0 controls and spaces and removes every tab and
// newline.
std::string preprocess(std::string_view input) {
  // Works on unsigned values, or bytes of UTF-8 text could count as negative and be stripped as
  // white space.
  auto outside = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && outside(input.front())) input.remove_prefix(1);
  while (!input.empty() && outside(input.back())) input.remove_suffix(1);
  std::string out;
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

}  // namespace

// The flags leave parts out without touching the stored URL. A password shown without a user name
// keeps its colon, as in ":p@".
std::string Url::serialize(bool with_username, bool with_password, bool with_fragment) const {
  std::string out = scheme + ':';
  if (host) {
    out += "//";
    bool user_shown = with_username && !username.empty();
    bool password_shown = with_password && !password.empty();
    if (user_shown || password_shown) {
      if (user_shown) out += username;
      if (password_shown) out += ':' + password;
      out += '@';
    }
    out += *host;
    if (port) out += ':' + std::to_string(*port);
  } else if (path.starts_with("//")) {
    // Keeps a path like "//x" from reading back as a host.
    out += "/.";
  }
  out += path;
  if (query) out += '?' + *query;
  if (with_fragment && fragment) out += '#' + *fragment;
  return out;
}

std::string Url::href() const { return serialize(true, true, true); }
std::string Url::href_without_password() const { return serialize(true, false, true); }
// Leaves out the credentials and the fragment.
std::string Url::request_target_url() const { return serialize(false, false, false); }

std::optional<Url> parse_url(std::string_view input) { return Parser(preprocess(input)).run(); }

}  // namespace tarnevo::host
