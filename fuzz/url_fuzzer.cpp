// An endpoint URL as the studio's file might hold it. Parsing must never
// crash, and every serialization of a parsed URL is itself a URL that parses
// back to the same serialization: a failure text shows the URL as it will be
// read, and the request goes where the href says.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "host/url.hpp"

namespace {

void fail(std::string_view input, const char* what, const std::string& text) {
  std::fprintf(stderr, "url: %s\n  input: %.*s\n  text:  %s\n", what, static_cast<int>(input.size()),
               input.data(), text.c_str());
  std::abort();
}

// A serialization is printable ASCII: every other byte is percent-encoded
// or, in a host, punycode.
bool is_printable_ascii(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

void check_reparses(std::string_view input, const std::string& text,
                    std::string (tarnevo::host::Url::*serialize)() const, const char* which) {
  if (!is_printable_ascii(text)) fail(input, which, text);
  auto again = tarnevo::host::parse_url(text);
  if (!again) fail(input, "does not parse again", text);
  if (((*again).*serialize)() != text) fail(input, which, ((*again).*serialize)() + " <- " + text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The URL comes out of a JSON string, which is always valid UTF-8.
  if (!tarnevo::is_valid_utf8(input)) return 0;
  auto url = tarnevo::host::parse_url(input);
  if (!url) return 0;
  using tarnevo::host::Url;
  check_reparses(input, url->href(), &Url::href, "href");
  check_reparses(input, url->href_without_password(), &Url::href_without_password, "href without password");
  check_reparses(input, url->request_target_url(), &Url::request_target_url, "request target");
  return 0;
}
