#include "host/proxy.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "base/utf8.hpp"
#include "host/url.hpp"

namespace tarnevo::host {
namespace {

// Local traffic never leaves the machine through a proxy: the studio listens
// on loopback, and a proxy would see its bearer token. A connection to an
// unspecified address (0.0.0.0, [::]) is one to this machine too. libcurl
// writes every spelling of ::1 and :: in its shortest form, which it then
// matches as text.
constexpr std::string_view kLoopback = "localhost,127.0.0.0/8,::1,0.0.0.0,::";

std::optional<std::string> lookup(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    if (value != nullptr && is_valid_utf8(value)) return value;
  }
  return std::nullopt;
}

// The proxy URL as libcurl is given it, or nothing when the value is empty or
// unusable. A value without a scheme is an http proxy ("host:3128").
std::optional<std::string> usable_proxy(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  const auto url = parse_url(value->find("://") == std::string::npos ? "http://" + *value : *value);
  constexpr std::array<std::string_view, 6> kSchemes = {"http",    "https",  "socks4",
                                                        "socks4a", "socks5", "socks5h"};
  if (!url || !url->host || url->host->empty()) return std::nullopt;
  for (const auto scheme : kSchemes)
    if (url->scheme == scheme) return url->href();
  return std::nullopt;
}

}  // namespace

bool is_mapped_local(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::array<char, 64> text{};
  if (host.size() >= text.size()) return false;
  std::copy(host.begin(), host.end(), text.begin());
  std::array<unsigned char, 16> address{};
  if (::inet_pton(AF_INET6, text.data(), address.data()) != 1) return false;
  constexpr std::array<unsigned char, 12> kMapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (!std::equal(kMapped.begin(), kMapped.end(), address.begin())) return false;
  const auto zero = [](unsigned char byte) { return byte == 0; };
  return address[12] == 127 || std::all_of(address.begin() + 12, address.end(), zero);
}

ProxyChoice ProxyChoice::from_environment() {
  if (std::getenv("REQUEST_METHOD") != nullptr) return {};
  const auto all = usable_proxy(lookup("ALL_PROXY", "all_proxy"));
  ProxyChoice choice;
  choice.http = usable_proxy(lookup("HTTP_PROXY", "http_proxy")).value_or(all.value_or(""));
  choice.https = usable_proxy(lookup("HTTPS_PROXY", "https_proxy")).value_or(all.value_or(""));
  // libcurl takes a lone "*" as "every host"; inside a longer list it would not.
  choice.no_proxy = lookup("NO_PROXY", "no_proxy").value_or("");
  if (choice.no_proxy != "*") {
    if (!choice.no_proxy.empty()) choice.no_proxy += ',';
    choice.no_proxy += kLoopback;
  }
  return choice;
}

}  // namespace tarnevo::host
