#pragma once
// Which proxy each request goes through, decided once from the environment
// when the HTTP client is built.
#include <string>
#include <string_view>

namespace tarnevo::host {

struct ProxyChoice {
  std::string http;      // proxy URL for http requests, empty for none
  std::string https;     // proxy URL for https requests, empty for none
  std::string no_proxy;  // libcurl's list of hosts reached directly

  // ALL_PROXY, HTTP_PROXY, HTTPS_PROXY and NO_PROXY, each under its upper-case
  // name first and then its lower-case one; no proxy at all when
  // REQUEST_METHOD is set, since in a CGI process HTTP_PROXY comes from the
  // request's own "Proxy:" header. Loopback destinations always go direct.
  static ProxyChoice from_environment();

  const std::string& for_scheme(std::string_view scheme) const { return scheme == "https" ? https : http; }
};

// Whether `host` (an IPv6 address, in brackets or not) is an IPv4-mapped
// loopback or unspecified address (::ffff:127.0.0.0/104, ::ffff:0.0.0.0),
// which must go direct like the loopback hosts of the list. The list cannot
// say so itself: libcurl matches an IPv6 host against it as text, and these
// addresses have too many spellings.
bool is_mapped_local(std::string_view host);

}  // namespace tarnevo::host
