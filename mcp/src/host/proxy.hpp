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

  const std::string& for_scheme(std::string_view scheme) const {
    return scheme == "https" ? https : http;
  }
};

}  // namespace tarnevo::host
