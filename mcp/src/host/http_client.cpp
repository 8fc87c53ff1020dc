// The one HTTP client: libcurl's multi interface driven by the Asio reactor.
//
// libcurl tells which sockets it wants watched (on_socket) and when it wants
// to be woken (on_timer); the client waits for that readiness with Asio and
// hands it back to libcurl. Every call into a multi handle runs on that
// handle's strand, so libcurl enters each handle from one thread at a time,
// and no thread of the client's own exists. Each request is one easy handle;
// the multi handle it ran on keeps the connection it leaves behind and reuses
// it for the next request given to that handle.
#include "host/http_client.hpp"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/bind_executor.hpp>
#include <asio/defer.hpp>
#include <asio/dispatch.hpp>
#include <asio/execution.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <climits>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "host/proxy.hpp"
#include "host/trust.hpp"
#include "host/url.hpp"
#include "base/standard_error.hpp"

namespace tarnevo::host {
namespace {

constexpr const char* kCipherList =
    "DEFAULT:!aNULL:!eNULL:!MD5:!3DES:!DES:!RC4:!IDEA:!SEED:!aDSS:!SRP:!PSK";

// Idle connections that the pool may keep. libcurl's default shrinks the pool
// to four per running transfer, so after a burst of calls it would close
// connections that the next burst opens again; idle ones leave after the
// client's idle limit.
constexpr long kPooledConnections = 1L << 16;

// The longest one wait of the client's timer: libcurl asks for up to about
// 49 days (the connect time-out that stands for none).
constexpr long kLongestTimerMs = 60L * 60 * 1000;

using Clock = std::chrono::steady_clock;

constexpr std::string_view kBuilderError = "builder error";
constexpr std::string_view kSendError = "error sending request";
constexpr std::string_view kRedirectError = "error following redirect";
constexpr std::string_view kBodyError = "error decoding response body";

std::string describe(std::string_view phrase, const std::string& shown_url) {
  std::string text(phrase);
  text.append(" for url (").append(shown_url).append(")");
  return text;
}

HttpResponse failed(std::string description, bool response_started = false) {
  return HttpResponse{{}, std::move(description), response_started};
}

// A header value carries no control character but the tab: libcurl would
// send a line feed in it as it is, ending the header line early.
bool fits_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
           return p == (t >= 'A' && t <= 'Z' ? static_cast<char>(t | 0x20) : t);
         });
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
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

// The settings of every request. Each is set even where it is libcurl's
// default, so that neither libcurl's defaults nor its reading of the
// environment decide how the server talks to the studio.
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

// Resumes the coroutine that waits for a transfer, on its own executor.
struct Completion {
  virtual ~Completion() = default;
  virtual void complete(HttpResponse response) = 0;
};

template <class Handler>
class HandlerCompletion final : public Completion {
 public:
  explicit HandlerCompletion(Handler handler)
      : handler_(std::move(handler)),
        work_(asio::prefer(asio::get_associated_executor(handler_),
                           asio::execution::outstanding_work.tracked)) {}

  // Runs on the client's strand: the waiting coroutine goes on after the
  // strand's handler, on the same worker, rather than waking another one.
  void complete(HttpResponse response) override {
    asio::defer(work_, [handler = std::move(handler_), response = std::move(response)]() mutable {
      std::move(handler)(std::move(response));
    });
  }

 private:
  Handler handler_;
  asio::any_io_executor work_;  // the waiting context does not run out of work meanwhile
};

// One request: its easy handle and everything libcurl points into.
struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  std::string shown_url;  // the URL as failure texts show it
  TextChunks reply;
  const ProxyChoice* proxies = nullptr;  // the client's, which outlives its transfers
  std::string no_proxy;            // this transfer's own NO_PROXY list, once it needs one
  std::string location;            // the Location of the response being read
  bool redirecting = false;        // the response being read is a redirect
  bool response_started = false;   // the head of the final response has arrived
  int requests_sent = 0;           // requests put on the wire, redirects included
  int heads_received = 0;          // response heads read, interim ones included
  std::unique_ptr<Completion> completion;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }

  bool add_header(const std::string& line) {
    curl_slist* grown = curl_slist_append(headers, line.c_str());
    if (grown == nullptr) return false;
    headers = grown;
    return true;
  }

  HttpResponse outcome(CURLcode rc) {
    if (rc == CURLE_OK) return HttpResponse{std::move(reply), {}, false};
    if (response_started) return failed(std::string(kBodyError), true);
    long redirects = 0;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
    const bool bad_target = rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT;
    if (rc == CURLE_TOO_MANY_REDIRECTS || (redirects > 0 && bad_target)) {
      return failed(describe(kRedirectError, shown_url));
    }
    return failed(describe(kSendError, shown_url));
  }

  // libcurl chooses for each connection, by the NO_PROXY list, whether it
  // goes through the proxy, and matches an IPv6 host as text. A mapped
  // loopback or unspecified address, which the list cannot name, goes direct
  // once this transfer's own list names it as it is written.
  CURLcode go_direct_if_local(std::string_view scheme, std::string_view host) {
    if (proxies == nullptr || proxies->for_scheme(scheme).empty() || proxies->no_proxy == "*" ||
        !is_mapped_local(host)) {
      return CURLE_OK;
    }
    if (no_proxy.empty()) no_proxy = proxies->no_proxy;
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    no_proxy.append(",").append(host);
    return curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.c_str());
  }

  // The same for the target of the redirect that libcurl follows next, read
  // with libcurl's own URL parser, as libcurl reads it, before it connects.
  bool redirect_goes_direct_if_local() {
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

  // A body past the limit, or one that memory cannot hold, ends the
  // transfer; it fails as a body that could not be read.
  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    auto& reply = static_cast<Transfer*>(self)->reply;
    const std::size_t length = size * count;
    if (length > kMaxResponseBody - reply.size()) return CURL_WRITEFUNC_ERROR;
    try {
      reply.append(std::string_view(data, length));
    } catch (const std::bad_alloc&) {
      return CURL_WRITEFUNC_ERROR;
    }
    return length;
  }

  // libcurl sends a request again on a fresh connection when a pooled one
  // dies before any answer. The studio may already have acted on the first
  // (created a chapter, started a generation), so a call is never sent twice:
  // a further request is allowed only after a response to the one before,
  // as when a redirect is followed.
  static int on_request(void* self, char*, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(self);
    if (transfer.requests_sent > transfer.heads_received) return CURL_PREREQFUNC_ABORT;
    ++transfer.requests_sent;
    return CURL_PREREQFUNC_OK;
  }

  // Tells the head of the final response from those of interim and redirect
  // responses: a failure after it is a failure to read the body.
  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      ++transfer.heads_received;
      transfer.redirecting = false;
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
};

// A socket that libcurl asked to have watched. The descriptor stays
// libcurl's: it is released, never closed, before the watch goes.
struct Watch {
  Watch(const asio::any_io_executor& executor, curl_socket_t socket)
      : descriptor(executor), fd(socket) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch() { stop(); }

  void stop() {
    stopped = true;
    if (descriptor.is_open()) {
      asio::error_code ignored;
      descriptor.cancel(ignored);
      descriptor.release();
    }
  }

  bool& waiting(int direction) { return direction == CURL_POLL_IN ? reading : writing; }

  asio::posix::stream_descriptor descriptor;
  curl_socket_t fd;
  int wanted = 0;  // CURL_POLL_IN, CURL_POLL_OUT or both
  bool reading = false;
  bool writing = false;
  bool stopped = false;
};

// One multi handle with its own strand, timer and pool of connections.
// libcurl's work for a call (finding a connection, sending, reading the
// reply) is serialized per multi handle, so the client spreads its calls
// over a few lanes; each lane reuses the connections its own calls leave.
class Lane final : public std::enable_shared_from_this<Lane> {
 public:
  Lane(asio::any_io_executor executor, std::chrono::seconds idle_limit)
      : executor_(executor),
        strand_(std::in_place, asio::make_strand(executor)),
        timer_(std::in_place, executor),
        idle_timer_(std::in_place, executor),
        idle_limit_(idle_limit) {
    open_multi();
  }
  ~Lane() { shutdown(); }
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // The calls under way on this lane; the client counts a call in when it
  // chooses the lane, the lane counts it out when it has finished.
  std::size_t load() const { return running_.load(std::memory_order_relaxed); }
  void count_in() { running_.fetch_add(1, std::memory_order_relaxed); }

  void submit(std::unique_ptr<Transfer> transfer) {
    if (!strand_) return;  // shut down: the waiting coroutine is dropped
    // When the strand is free the transfer starts right here, on the
    // caller's worker; otherwise it waits its turn on the strand.
    asio::dispatch(*strand_, [self = shared_from_this(), transfer = std::move(transfer)]() mutable {
      self->start(std::move(transfer));
    });
  }

  void shutdown() {
    if (multi_ == nullptr) return;
    for (auto& [easy, transfer] : transfers_) curl_multi_remove_handle(multi_, easy);
    // Drops the handlers of the waiting coroutines; the runtime destroys
    // those coroutines when it goes.
    transfers_.clear();
    close_multi();
    // The strand and the timers belong to the runtime, which may go before
    // the client does.
    timer_.reset();
    idle_timer_.reset();
    strand_.reset();
  }

 private:
  void open_multi() {
    multi_ = curl_multi_init();
    if (multi_ == nullptr) panic("failed building the HTTP client: curl_multi_init failed");
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Lane::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Lane::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kPooledConnections);
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
    curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, 0L);
  }

  // Closes the pooled connections with the multi handle. Their watches stop
  // first, while the descriptors are still open.
  void close_multi() {
    for (auto& [fd, watch] : watches_) watch->stop();
    watches_.clear();
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
  }

  // --- on the strand from here on ---

  void start(std::unique_ptr<Transfer> transfer) {
    if (multi_ == nullptr) return;  // shut down: the waiting coroutine is dropped
    CURL* easy = transfer->easy;
    transfers_.emplace(easy, std::move(transfer));
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) finish(easy, CURLE_OUT_OF_MEMORY, false);
  }

  void finish(CURL* easy, CURLcode rc, bool added = true) {
    auto node = transfers_.extract(easy);
    if (node.empty()) return;
    if (added) curl_multi_remove_handle(multi_, easy);
    std::unique_ptr<Transfer> transfer = std::move(node.mapped());
    HttpResponse response = transfer->outcome(rc);
    auto completion = std::move(transfer->completion);
    transfer.reset();
    running_.fetch_sub(1, std::memory_order_relaxed);
    completion->complete(std::move(response));
    if (transfers_.empty()) {
      idle_since_ = Clock::now();
      if (!idle_waiting_) wait_idle(idle_since_ + idle_limit_);
    }
  }

  // libcurl closes an idle connection only when a later transfer on the same
  // multi handle looks at the pool, and a lane may get no further call for
  // good. So once the lane's last transfer has ended, it waits for the idle
  // limit: if it has had no transfer since, every connection it keeps has
  // been idle that long, and it closes them all with a fresh multi handle.
  // The wait is not moved for every call that ends meanwhile; when it ends
  // early, it waits on for the rest.
  void wait_idle(Clock::time_point deadline) {
    idle_waiting_ = true;
    idle_timer_->expires_at(deadline);
    auto on_idle = [self = shared_from_this()](asio::error_code error) { self->on_idle(error); };
    idle_timer_->async_wait(asio::bind_executor(*strand_, std::move(on_idle)));
  }

  void on_idle(asio::error_code error) {
    idle_waiting_ = false;
    // A lane at work waits again when its last transfer ends.
    if (error || multi_ == nullptr || !transfers_.empty()) return;
    if (const auto due = idle_since_ + idle_limit_; Clock::now() < due) return wait_idle(due);
    close_multi();
    // libcurl asks the new handle for its own wake-ups.
    wanted_.reset();
    open_multi();
  }

  void act(curl_socket_t socket, int events) {
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
    }
  }

  static int on_socket(CURL*, curl_socket_t socket, int what, void* self, void* known) {
    static_cast<Lane*>(self)->watch(socket, what, static_cast<Watch*>(known));
    return 0;
  }

  void watch(curl_socket_t socket, int what, Watch* known) {
    if (what == CURL_POLL_REMOVE) {
      if (const auto found = watches_.find(socket); found != watches_.end()) {
        found->second->stop();
        watches_.erase(found);
      }
      return;
    }
    auto& slot = watches_[socket];
    if (known == nullptr || slot.get() != known) {
      // A socket new to libcurl; a watch left under its number belonged to
      // a socket that has gone.
      if (slot) slot->stop();
      slot = std::make_shared<Watch>(executor_, socket);
      asio::error_code error;
      slot->descriptor.assign(socket, error);
      if (error) {
        // Unwatchable: libcurl learns of it as an error on the socket.
        asio::post(*strand_, [self = shared_from_this(), socket] {
          if (self->multi_ != nullptr) self->act(socket, CURL_CSELECT_ERR);
        });
        slot->stopped = true;
        return;
      }
      curl_multi_assign(multi_, socket, slot.get());
    }
    slot->wanted = what;
    arm(slot);
  }

  void arm(const std::shared_ptr<Watch>& watch) {
    wait_for(watch, CURL_POLL_IN);
    wait_for(watch, CURL_POLL_OUT);
  }

  // One wait at a time per direction, and only while libcurl asks for it.
  void wait_for(const std::shared_ptr<Watch>& watch, int direction) {
    if ((watch->wanted & direction) == 0 || watch->waiting(direction)) return;
    watch->waiting(direction) = true;
    watch->descriptor.async_wait(
        direction == CURL_POLL_IN ? asio::posix::stream_descriptor::wait_read
                                  : asio::posix::stream_descriptor::wait_write,
        asio::bind_executor(*strand_, [self = shared_from_this(), watch, direction](asio::error_code error) {
          watch->waiting(direction) = false;
          self->on_ready(watch, direction, error);
        }));
  }

  void on_ready(const std::shared_ptr<Watch>& watch, int direction, asio::error_code error) {
    if (watch->stopped || multi_ == nullptr || error == asio::error::operation_aborted) return;
    if ((watch->wanted & direction) == 0) return;  // no longer asked for
    const int event = error                         ? CURL_CSELECT_ERR
                      : direction == CURL_POLL_IN ? CURL_CSELECT_IN
                                                  : CURL_CSELECT_OUT;
    act(watch->fd, event);
    if (!watch->stopped) arm(watch);
  }

  static int on_timer(CURLM*, long timeout_ms, void* self) {
    static_cast<Lane*>(self)->set_timer(timeout_ms);
    return 0;
  }

  // libcurl asks for one wake-up at a time, each request replacing the one
  // before. A request for now runs right after the current handler; the
  // timer is only set again for a deadline earlier than the one it waits
  // for, and when it goes off early it waits on for what libcurl last asked.
  // So a call on a pooled connection, for which libcurl asks for now and then
  // for its (endless) connect time-out, costs no timer at all.
  void set_timer(long timeout_ms) {
    if (!timer_) return;
    wanted_.reset();
    if (timeout_ms == 0) {
      asio::defer(*strand_, [self = shared_from_this()] {
        if (self->multi_ != nullptr) self->act(CURL_SOCKET_TIMEOUT, 0);
      });
    } else if (timeout_ms > 0) {
      wanted_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
      if (!armed_ || *wanted_ < *armed_) arm_timer();
    }
  }

  void arm_timer() {
    const auto deadline = std::min(*wanted_, Clock::now() + std::chrono::milliseconds(kLongestTimerMs));
    armed_ = deadline;
    timer_->expires_at(deadline);
    timer_->async_wait(
        asio::bind_executor(*strand_, [self = shared_from_this(), deadline](asio::error_code error) {
          // A wait that was replaced, or that went off just before it was.
          if (error || self->multi_ == nullptr || self->armed_ != deadline) return;
          self->armed_.reset();
          if (!self->wanted_) return;  // libcurl no longer asks for a wake-up
          if (Clock::now() < *self->wanted_) return self->arm_timer();
          self->wanted_.reset();
          self->act(CURL_SOCKET_TIMEOUT, 0);
        }));
  }

  asio::any_io_executor executor_;
  std::optional<asio::strand<asio::any_io_executor>> strand_;
  std::optional<asio::steady_timer> timer_;
  std::optional<Clock::time_point> wanted_;  // libcurl's deadline
  std::optional<Clock::time_point> armed_;   // the timer's, when it waits
  std::optional<asio::steady_timer> idle_timer_;
  std::chrono::seconds idle_limit_;
  Clock::time_point idle_since_;  // when the lane's last transfer ended
  bool idle_waiting_ = false;
  CURLM* multi_ = nullptr;
  std::atomic<std::size_t> running_{0};  // transfers handed to this lane, not yet finished
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
  std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
};

class CurlClient final : public HttpClient, public std::enable_shared_from_this<CurlClient> {
 public:
  CurlClient(asio::any_io_executor executor, ProxyChoice proxies, std::size_t lanes,
             std::chrono::seconds idle_limit)
      : proxies_(std::move(proxies)), idle_limit_(idle_limit) {
    for (std::size_t i = 0; i < std::max<std::size_t>(lanes, 1); ++i) {
      lanes_.push_back(std::make_shared<Lane>(executor, idle_limit));
    }
  }

  ~CurlClient() override { shutdown(); }

  // Fails the build when this libcurl lacks a setting the client relies on.
  void check_settings() {
    CURL* probe = curl_easy_init();
    const CURLcode rc =
        probe != nullptr ? configure(probe, proxies_, trust_, idle_limit_) : CURLE_OUT_OF_MEMORY;
    curl_easy_cleanup(probe);
    if (rc != CURLE_OK) panic(std::string("failed building the HTTP client: ") + curl_easy_strerror(rc));
  }

  asio::awaitable<HttpResponse> post(std::string url, std::string token, std::string body) override {
    auto prepared = prepare(url, token, std::move(body));
    if (auto* failure = std::get_if<HttpResponse>(&prepared)) co_return std::move(*failure);
    // Named: g++ 12 destroys a lambda temporary inside co_await twice.
    auto initiate = [self = shared_from_this(),
                     transfer = std::move(std::get<std::unique_ptr<Transfer>>(prepared))](
                        auto handler) mutable {
      transfer->completion =
          std::make_unique<HandlerCompletion<decltype(handler)>>(std::move(handler));
      self->choose_lane().submit(std::move(transfer));
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(HttpResponse)>(
        std::move(initiate), asio::use_awaitable);
  }

  void shutdown() override {
    for (const auto& lane : lanes_) lane->shutdown();
  }

 private:
  // The first lane with the fewest calls under way: calls one after another
  // all take the first lane and so one pooled connection, while calls at once
  // spread evenly, so that a burst finds the connections of the last burst
  // of its size again. Choosing and counting in go together, or two calls
  // that start at once could both take the same lane.
  Lane& choose_lane() {
    const std::scoped_lock hold(choosing_);
    Lane* chosen = lanes_.front().get();
    for (const auto& lane : lanes_) {
      if (lane->load() < chosen->load()) chosen = lane.get();
    }
    chosen->count_in();
    return *chosen;
  }

  using Prepared = std::variant<std::unique_ptr<Transfer>, HttpResponse>;

  // Everything that can be checked before libcurl sees the request. The
  // checks come in the order in which a request is built: the URL must
  // parse, the token must fit a header, and the URL must be one the client
  // speaks.
  Prepared prepare(const std::string& url_text, const std::string& token, std::string body) {
    const auto url = parse_url(url_text);
    if (!url || !fits_header_value(token)) return failed(std::string(kBuilderError));
    auto transfer = std::make_unique<Transfer>();
    // A password never appears in a text that the user or the model sees.
    transfer->shown_url = url->href_without_password();
    if ((url->scheme != "http" && url->scheme != "https") || !url->host || url->host->empty()) {
      return failed(describe(kBuilderError, transfer->shown_url));
    }
    transfer->body = std::move(body);
    transfer->easy = curl_easy_init();
    if (transfer->easy == nullptr) return failed(describe(kSendError, transfer->shown_url));
    CURL* easy = transfer->easy;
    const std::string target = url->request_target_url();
    CURLcode rc = configure(easy, proxies_, trust_, idle_limit_);
    const auto set = [&](CURLoption option, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_URL, target.c_str());
    set(CURLOPT_PROXY, proxies_.for_scheme(url->scheme).c_str());
    transfer->proxies = &proxies_;
    if (rc == CURLE_OK) rc = transfer->go_direct_if_local(url->scheme, *url->host);
    set(CURLOPT_POSTFIELDS, transfer->body.data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->body.size()));
    set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(transfer.get()));
    set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(transfer.get()));
    set(CURLOPT_PREREQFUNCTION, &Transfer::on_request);
    set(CURLOPT_PREREQDATA, static_cast<void*>(transfer.get()));
    // Credentials in the URL travel as Basic authorization beside the bearer
    // token; libcurl's own handling of them would replace the bearer header.
    bool headers_built = transfer->add_header("Accept: */*") &&
                         transfer->add_header("Authorization: Bearer " + token) &&
                         transfer->add_header("Content-Type: application/json") &&
                         transfer->add_header("Expect:");
    if (headers_built && (!url->username.empty() || !url->password.empty())) {
      headers_built = transfer->add_header("Authorization: Basic " +
                                           base64(decoded(easy, url->username) + ":" +
                                                  decoded(easy, url->password)));
    }
    set(CURLOPT_HTTPHEADER, transfer->headers);
    if (rc != CURLE_OK || !headers_built) return failed(describe(kSendError, transfer->shown_url));
    return transfer;
  }

  static std::string decoded(CURL* easy, const std::string& percent_encoded) {
    int length = 0;
    char* bytes = curl_easy_unescape(easy, percent_encoded.data(),
                                     static_cast<int>(percent_encoded.size()), &length);
    std::string out = bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(length)) : "";
    curl_free(bytes);
    return out;
  }

  ProxyChoice proxies_;
  std::chrono::seconds idle_limit_;
  TrustAnchors trust_;
  std::vector<std::shared_ptr<Lane>> lanes_;
  std::mutex choosing_;
};

}  // namespace

std::chrono::seconds idle_connection_limit(const char* seconds) {
  if (seconds == nullptr || *seconds == '\0') return kDefaultIdleLimit;
  // Digits only; a number past what a timer can wait for stands for it.
  constexpr std::int64_t kLongest = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (const char* digit = seconds; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return kDefaultIdleLimit;
    value = std::min(kLongest, value * 10 + (*digit - '0'));
  }
  return value > 0 ? std::chrono::seconds(value) : kDefaultIdleLimit;
}

std::shared_ptr<HttpClient> HttpClient::create(asio::any_io_executor executor, std::size_t lanes,
                                               std::chrono::seconds idle_limit) {
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (initialised != CURLE_OK) {
    panic(std::string("failed building the HTTP client: ") + curl_easy_strerror(initialised));
  }
  // The TLS library must be able to set up a client context.
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) {
    char reason[256];
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    panic(std::string("failed building the HTTP client: ") + reason);
  }
  SSL_CTX_free(context);
  auto client = std::make_shared<CurlClient>(std::move(executor), ProxyChoice::from_environment(), lanes,
                                             std::max(idle_limit, std::chrono::seconds(1)));
  client->check_settings();
  return client;
}

}  // namespace tarnevo::host
