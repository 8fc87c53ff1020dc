#include "host/curl_transfer.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <new>
#include <system_error>

namespace tarnevo::host {
namespace {

constexpr const char* kCipherList =
    "DEFAULT:!aNULL:!eNULL:!MD5:!3DES:!DES:!RC4:!IDEA:!SEED:!aDSS:!SRP:!PSK";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
           return p == (t >= 'A' && t <= 'Z' ? static_cast<char>(t | 0x20) : t);
         });
}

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

std::string describe(std::string_view phrase, const std::string& shown_url) {
  std::string text(phrase);
  text.append(" for url (").append(shown_url).append(")");
  return text;
}

HttpResponse failed(std::string description, bool response_started) {
  return HttpResponse{{}, std::move(description), response_started};
}

bool fits_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}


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
        TlsOptions{CURLOPT_PROXY_SSLVERSION, CURLOPT_PROXY_SSL_CIPHER_LIST,
                   CURLOPT_PROXY_SSL_VERIFYPEER, CURLOPT_PROXY_SSL_VERIFYHOST, CURLOPT_PROXY_CAINFO,
                   CURLOPT_PROXY_CAPATH}}) {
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
  set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  set(CURLOPT_PREREQFUNCTION, &Transfer::on_request);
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

Transfer::~Transfer() {
  if (easy != nullptr) {
    if (home != nullptr) {
      home->give_back(easy);
    } else {
      curl_easy_cleanup(easy);
    }
  }
  curl_slist_free_all(headers);
}

bool Transfer::add_header(const std::string& line) {
  curl_slist* grown = curl_slist_append(headers, line.c_str());
  if (grown == nullptr) return false;
  headers = grown;
  return true;
}

HttpResponse Transfer::outcome(CURLcode rc) {
  if (rc == CURLE_OK && response_started) return HttpResponse{std::move(reply), {}, false, std::move(claim)};
  if (response_started || framing_broken) return failed(std::string(kBodyError), true);
  long redirects = 0;
  curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
  const bool bad_target = rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT;
  if (rc == CURLE_TOO_MANY_REDIRECTS || (redirects > 0 && bad_target)) {
    return failed(describe(kRedirectError, shown_url));
  }
  return failed(describe(kSendError, shown_url));
}

CURLcode Transfer::go_direct_if_local(std::string_view scheme, std::string_view host) {
  if (proxies == nullptr || proxies->for_scheme(scheme).empty() || proxies->no_proxy == "*" ||
      !is_mapped_local(host)) {
    return CURLE_OK;
  }
  if (no_proxy.empty()) no_proxy = proxies->no_proxy;
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  no_proxy.append(",").append(host);
  return curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.c_str());
}

bool Transfer::redirect_goes_direct_if_local() {
  if (proxies == nullptr || (proxies->http.empty() && proxies->https.empty())) return true;
  char* current = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
  CURLU* target = curl_url();
  char* scheme = nullptr;
  char* host = nullptr;
  const unsigned flags = CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  bool fine = true;
  if (target != nullptr && current != nullptr &&
      curl_url_set(target, CURLUPART_URL, current, 0) == CURLUE_OK &&
      curl_url_set(target, CURLUPART_URL, location.c_str(), flags) == CURLUE_OK &&
      curl_url_get(target, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(target, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    fine = go_direct_if_local(scheme, host) == CURLE_OK;
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(target);
  return fine;
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  auto& reply = transfer.reply;
  const std::size_t length = size * count;
  if (length > kMaxResponseBody - reply.size()) return CURL_WRITEFUNC_ERROR;
  // A body of announced length asks for all of it at once, so that the budget
  // goes to whole replies rather than to many halves that all wait.
  curl_off_t announced = -1;
  curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  constexpr auto kLimit = static_cast<curl_off_t>(kMaxResponseBody);
  const auto whole = static_cast<std::size_t>(std::clamp<curl_off_t>(announced, 0, kLimit));
  const std::size_t wanted = kHeldPerBodyByte * std::max(reply.size() + length, whole);
  auto& claim = transfer.claim;
  if (wanted > claim.held() && !claim.take(wanted - claim.held(), transfer.resume)) {
    // libcurl keeps these bytes and offers them again once resumed.
    transfer.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  try {
    reply.append(std::string_view(data, length));
  } catch (const std::bad_alloc&) {
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

int Transfer::on_request(void* self, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(self);
  if (transfer.requests_sent > transfer.heads_received) return CURL_PREREQFUNC_ABORT;
  ++transfer.requests_sent;
  return CURL_PREREQFUNC_OK;
}

bool Transfer::agrees_on_length(std::string_view values) {
  // One line may also carry a list: "27, 25".
  while (!values.empty()) {
    const std::size_t comma = values.find(',');
    std::string_view value = values.substr(0, comma);
    values = comma == std::string_view::npos ? std::string_view() : values.substr(comma + 1);
    const auto begin = value.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) continue;
    value = value.substr(begin, value.find_last_not_of(" \t\r\n") + 1 - begin);
    // What is not a length at all is libcurl's to refuse.
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error != std::errc() || end != value.data() + value.size()) continue;
    if (!content_length) content_length = length;
    if (*content_length != length) return false;
  }
  return true;
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    ++transfer.heads_received;
    transfer.redirecting = false;
    transfer.content_length.reset();
  } else if (transfer.response_started) {
    // Trailers after the body: nothing in them changes the exchange.
  } else if (starts_with_ignoring_case(line, "content-length:")) {
    if (!transfer.agrees_on_length(line.substr(15))) {
      transfer.framing_broken = true;
      return 0;
    }
  } else if (starts_with_ignoring_case(line, "location:")) {
    const auto begin = line.find_first_not_of(" \t\r\n", 9);
    transfer.redirecting = begin != std::string_view::npos;
    if (transfer.redirecting) {
      transfer.location = line.substr(begin, line.find_last_not_of(" \t\r\n") + 1 - begin);
    }
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    const bool redirect = status / 100 == 3 && transfer.redirecting;
    if (status >= 200 && !redirect) {
      transfer.response_started = true;
      // A body announced past the limit is not waited for.
      curl_off_t length = -1;
      curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length > static_cast<curl_off_t>(kMaxResponseBody)) return 0;
    }
    // Rather no request than one through the proxy.
    if (redirect && !transfer.redirect_goes_direct_if_local()) return 0;
  }
  return size * count;
}

}  // namespace tarnevo::host
