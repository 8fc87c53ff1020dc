/*
 * Carries one HTTP exchange through libcurl's callbacks and turns its end into an HttpResponse.
 * Header lines come first and settle which response is the final one; body bytes then gather in
 * the reply as far as the claim covers them. The callbacks leave flags and counters in the
 * Transfer, from which outcome() words the result and on_request decides whether a further request
 * may go out. Mapped local hosts join the transfer's own NO_PROXY list, those of redirect targets
 * while the redirect's head is still being read.
 */
#include "host/curl_transfer.hpp"

#include <algorithm>
#include <charconv>
#include <new>
#include <system_error>

namespace tarnevo::host {
namespace {

// Only `text` is folded, so `prefix` must be in lower case: "Content-Length: 5" matches
// "content-length:", but no text matches a prefix with a capital.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
           return p == (t >= 'A' && t <= 'Z' ? static_cast<char>(t | 0x20) : t);
         });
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
    // Where char is signed, a UTF-8 byte such as 0xE4 would be negative and count as a control
    // character.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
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
  // On failure the old list is still intact and stays in `headers` for the destructor to free.
  if (grown == nullptr) return false;
  headers = grown;
  return true;
}

// Moves the reply and the claim out, so it serves once, when the transfer has ended.
HttpResponse Transfer::outcome(CURLcode rc) {
  if (rc == CURLE_OK && response_started) return HttpResponse{std::move(reply), {}, false, std::move(claim)};
  // Differing lengths stop the transfer before response_started is set, yet count as a body
  // failure.
  if (response_started || framing_broken) return failed(std::string(kBodyError), true);
  long redirects = 0;
  curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
  // Either code can also stem from the first URL; only a redirect count above zero blames a
  // redirect.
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
  // The option replaces the whole list, so the client's entries are copied in first: "example.org"
  // and host "[::ffff:7f00:1]" give "example.org,::ffff:7f00:1".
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
  // Subtracting cannot wrap, as this check keeps the reply within the limit; adding `length` first
  // could.
  if (length > kMaxResponseBody - reply.size()) return CURL_WRITEFUNC_ERROR;
  // A body of announced length asks for all of it at once, so that the budget
  // goes to whole replies rather than to many halves that all wait.
  curl_off_t announced = -1;
  curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  constexpr auto kLimit = static_cast<curl_off_t>(kMaxResponseBody);
  // An unknown length is -1 and becomes 0, so the claim then grows with what has arrived: 1000
  // bytes held and 500 new ask for 1500 times the factor.
  const auto whole = static_cast<std::size_t>(std::clamp<curl_off_t>(announced, 0, kLimit));
  const std::size_t wanted = kHeldPerBodyByte * std::max(reply.size() + length, whole);
  auto& claim = transfer.claim;
  if (wanted > claim.held() && !claim.take(wanted - claim.held(), transfer.resume)) {
    // libcurl keeps these bytes and offers them again once resumed.
    transfer.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // No exception may pass through libcurl's C frames.
  try {
    reply.append(std::string_view(data, length));
  } catch (const std::bad_alloc&) {
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

int Transfer::on_request(void* self, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(self);
  // First request: 0 > 0 fails, so it goes out. A resend without an answer finds 1 > 0 and is
  // aborted; after a redirect's head, 1 > 1 lets the next one go.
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
    // The first value is kept across the lines of one head: "27, 27" agrees, "27, 25" fails at 25.
    if (!content_length) content_length = length;
    if (*content_length != length) return false;
  }
  return true;
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A status line opens a new head, so what the previous one said about length and redirect must
    // not carry over.
    ++transfer.heads_received;
    transfer.redirecting = false;
    transfer.content_length.reset();
  } else if (transfer.response_started) {
    // Trailers after the body: nothing in them changes the exchange.
  } else if (starts_with_ignoring_case(line, "content-length:")) {
    if (!transfer.agrees_on_length(line.substr(15))) {
      transfer.framing_broken = true;
      // Any count other than the line's size makes libcurl end the transfer.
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
    // A 302 without a usable Location is a final response, as is a 200 that has one.
    const bool redirect = status / 100 == 3 && transfer.redirecting;
    if (status >= 200 && !redirect) {
      transfer.response_started = true;
      // A body announced past the limit is not waited for.
      curl_off_t length = -1;
      curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      // response_started is already set, so outcome() reports a body failure.
      if (length > static_cast<curl_off_t>(kMaxResponseBody)) return 0;
    }
    // Rather no request than one through the proxy.
    if (redirect && !transfer.redirect_goes_direct_if_local()) return 0;
  }
  return size * count;
}

}  // namespace tarnevo::host
