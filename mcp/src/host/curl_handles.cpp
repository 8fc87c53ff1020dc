#include "host/curl_handles.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <climits>
#include <cstddef>

namespace tarnevo::host {
namespace {

constexpr const char* kCipherList = "DEFAULT:!aNULL:!eNULL:!MD5:!3DES:!DES:!RC4:!IDEA:!SEED:!aDSS:!SRP:!PSK";

// TCP settings that libcurl has no option for.
int on_socket_created(void*, curl_socket_t fd, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) {
    const int probes = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    const unsigned int user_timeout_ms = 30'000;
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
  }
  return CURL_SOCKOPT_OK;
}

CURLcode on_ssl_context(CURL*, void* context, void* trust) {
  static_cast<TrustAnchors*>(trust)->apply(static_cast<SSL_CTX*>(context));
  return CURLE_OK;
}

}  // namespace

CURLcode configure(CURL* easy, const ProxyChoice& proxies, TrustAnchors& trust,
                   std::chrono::seconds idle_limit) {
  CURLcode rc = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_POST, 1L);
  set(CURLOPT_PATH_AS_IS, 1L);  // the URL is sent as the URL parser wrote it
  set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  // No time-outs: a call waits until the studio answers or the connection
  // fails. libcurl reads a connect time-out of 0 as 300 s, so the largest
  // one it takes stands for none.
  set(CURLOPT_TIMEOUT_MS, 0L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(UINT_MAX));
  set(CURLOPT_LOW_SPEED_LIMIT, 0L);
  // Names are looked up anew for every connection.
  set(CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  set(CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, 300L);
  set(CURLOPT_TCP_NODELAY, 1L);
  set(CURLOPT_TCP_KEEPALIVE, 1L);
  set(CURLOPT_TCP_KEEPIDLE, 15L);
  set(CURLOPT_TCP_KEEPINTVL, 15L);
  set(CURLOPT_SOCKOPTFUNCTION, &on_socket_created);
  set(CURLOPT_MAXAGE_CONN, static_cast<long>(idle_limit.count()));
  set(CURLOPT_FORBID_REUSE, 0L);
  // Redirects: at most 10, to http and https only. 307 and 308 repeat the
  // POST with its body; 301, 302 and 303 turn it into a GET without a body,
  // as browsers and HTTP clients commonly do. Credentials stay with the
  // origin they were meant for: libcurl drops the custom Authorization
  // headers when a redirect leads to another host, port or scheme.
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_POSTREDIR, 0L);
  set(CURLOPT_UNRESTRICTED_AUTH, 0L);
  set(CURLOPT_AUTOREFERER, 0L);
  // No User-Agent, no Accept-Encoding, and bodies as they come.
  set(CURLOPT_USERAGENT, static_cast<char*>(nullptr));
  set(CURLOPT_ACCEPT_ENCODING, static_cast<char*>(nullptr));
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // TLS: 1.2 at least, no ALPN (so never HTTP/2), the peer and its name
  // verified against the trust anchors, for the studio and for a proxy.
  set(CURLOPT_SSL_ENABLE_ALPN, 0L);
  struct TlsOptions {
    CURLoption version, ciphers, verify_peer, verify_host, ca_file, ca_dir;
  };
  for (const TlsOptions& tls :
       {TlsOptions{CURLOPT_SSLVERSION, CURLOPT_SSL_CIPHER_LIST, CURLOPT_SSL_VERIFYPEER,
                   CURLOPT_SSL_VERIFYHOST, CURLOPT_CAINFO, CURLOPT_CAPATH},
        TlsOptions{CURLOPT_PROXY_SSLVERSION, CURLOPT_PROXY_SSL_CIPHER_LIST, CURLOPT_PROXY_SSL_VERIFYPEER,
                   CURLOPT_PROXY_SSL_VERIFYHOST, CURLOPT_PROXY_CAINFO, CURLOPT_PROXY_CAPATH}}) {
    set(tls.version, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(tls.ciphers, kCipherList);
    set(tls.verify_peer, 1L);
    set(tls.verify_host, 2L);
    set(tls.ca_file, static_cast<char*>(nullptr));  // the trust anchors come with the context
    set(tls.ca_dir, static_cast<char*>(nullptr));
  }
  set(CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);
  set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&trust));
  set(CURLOPT_NOPROXY, proxies.no_proxy.c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  return rc;
}

// More handles than this stay unused only after a burst; they are let go.
constexpr std::size_t kIdleHandlesKept = 64;

EasyHandles::~EasyHandles() {
  for (CURL* easy : idle_) curl_easy_cleanup(easy);
}

CURL* EasyHandles::take() {
  {
    const std::scoped_lock hold(mutex_);
    if (!idle_.empty()) {
      CURL* easy = idle_.back();
      idle_.pop_back();
      return easy;
    }
  }
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return nullptr;
  CURLcode rc = configure(easy, proxies_, trust_, idle_limit_);
  const auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_WRITEFUNCTION, transfers_.body);
  set(CURLOPT_HEADERFUNCTION, transfers_.header);
  set(CURLOPT_PREREQFUNCTION, transfers_.request);
  if (sockets_.open != nullptr) {
    set(CURLOPT_OPENSOCKETFUNCTION, sockets_.open);
    set(CURLOPT_OPENSOCKETDATA, sockets_.owner);
    set(CURLOPT_CLOSESOCKETFUNCTION, sockets_.close);
    set(CURLOPT_CLOSESOCKETDATA, sockets_.owner);
  }
  if (rc != CURLE_OK) {
    curl_easy_cleanup(easy);
    return nullptr;
  }
  return easy;
}

void EasyHandles::give_back(CURL* easy) {
  {
    const std::scoped_lock hold(mutex_);
    if (idle_.size() < kIdleHandlesKept) {
      idle_.push_back(easy);
      return;
    }
  }
  curl_easy_cleanup(easy);
}

}  // namespace tarnevo::host
