// The one HTTP client: its calls spread over lanes, each one libcurl multi
// handle with its own pool of connections on the Asio reactor. Each request
// is one easy handle; the lane it ran on keeps the connection it leaves
// behind and reuses it for the next request given to that lane.
#include "host/http_client.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <sys/resource.h>

#include <algorithm>
#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdint>
#include <limits>
#include <mutex>
#include <variant>
#include <vector>

#include "base/standard_error.hpp"
#include "base/workers.hpp"
#include "host/curl_lane.hpp"
#include "host/url.hpp"

namespace tarnevo::host {
namespace {

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

class CurlClient final : public HttpClient, public std::enable_shared_from_this<CurlClient> {
 public:
  // A lane on each executor; `owners[i]`, when it is not null, is the worker
  // whose io_context runs lane i. `descriptors`: how many the process may open.
  CurlClient(std::vector<asio::any_io_executor> executors, std::vector<runtime::Worker*> owners,
             ProxyChoice proxies, std::chrono::seconds idle_limit, std::shared_ptr<ReplyBudget> budget,
             std::size_t descriptors)
      : proxies_(std::move(proxies)),
        idle_limit_(idle_limit),
        budget_(std::move(budget)),
        idle_budget_(std::make_shared<IdleBudget>(executors.size(), descriptors)),
        owners_(std::move(owners)) {
    std::vector<std::weak_ptr<Lane>> lanes;
    for (std::size_t i = 0; i < executors.size(); ++i) {
      const bool owned = i < owners_.size() && owners_[i] != nullptr;
      auto lane = std::make_shared<Lane>(std::move(executors[i]), owned, idle_limit, idle_budget_, i);
      handles_.push_back(std::make_unique<EasyHandles>(
          proxies_, trust_, idle_limit_,
          TransferHooks{&Transfer::on_body, &Transfer::on_header, &Transfer::on_request},
          lane->socket_hooks()));
      lanes.push_back(lane);
      lanes_.push_back(std::move(lane));
    }
    idle_budget_->attach(std::move(lanes));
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
    const std::size_t lane = choose_lane();
    auto prepared = prepare(url, token, std::move(body), *handles_[lane]);
    if (auto* failure = std::get_if<HttpResponse>(&prepared)) {
      lanes_[lane]->count_out();
      co_return std::move(*failure);
    }
    auto initiate = [self = shared_from_this(), lane,
                     transfer =
                         std::move(std::get<std::unique_ptr<Transfer>>(prepared))](auto handler) mutable {
      transfer->completion = std::make_unique<HandlerCompletion<decltype(handler)>>(std::move(handler));
      self->lanes_[lane]->submit(std::move(transfer));
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(HttpResponse)>(
        std::move(initiate), asio::use_awaitable);
  }

  void shutdown() override {
    for (const auto& lane : lanes_) lane->shutdown();
  }

 private:
  // The lane of the worker the call runs on, so that the exchange stays on
  // its thread. Elsewhere, the first lane with the fewest calls under way:
  // calls one after another all take the first lane and so one pooled
  // connection, while calls at once spread evenly, so that a burst finds the
  // connections of the last burst of its size again. Choosing and counting in
  // go together, or two calls that start at once could both take one lane.
  std::size_t choose_lane() {
    if (runtime::Worker* here = runtime::current_worker()) {
      const std::size_t index = here->index();
      if (index < owners_.size() && owners_[index] == here) {
        lanes_[index]->count_in();
        return index;
      }
    }
    const std::scoped_lock hold(choosing_);
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < lanes_.size(); ++i) {
      if (lanes_[i]->load() < lanes_[chosen]->load()) chosen = i;
    }
    lanes_[chosen]->count_in();
    return chosen;
  }

  using Prepared = std::variant<std::unique_ptr<Transfer>, HttpResponse>;

  struct ParsedUrl {
    std::string text;
    std::optional<Url> url;
    std::string shown;   // without its password: a password never appears in a text the user sees
    std::string target;  // as the request goes out
  };

  // The URL that `text` is. The endpoint file is read anew for every call,
  // and nearly always gives the same URL as the call before on this thread:
  // that one's parse is kept, the parse of a new text replaces it.
  static const ParsedUrl& parsed_url(const std::string& text) {
    thread_local ParsedUrl last;
    if (last.url && last.text == text) return last;
    last.text = text;
    last.url = parse_url(text);
    last.shown = last.url ? last.url->href_without_password() : std::string();
    last.target = last.url ? last.url->request_target_url() : std::string();
    return last;
  }

  // Everything that can be checked before libcurl sees the request. The
  // checks come in the order in which a request is built: the URL must
  // parse, the token must fit a header, and the URL must be one the client
  // speaks.
  Prepared prepare(const std::string& url_text, const std::string& token, std::string body,
                   EasyHandles& handles) {
    const ParsedUrl& parsed = parsed_url(url_text);
    const auto& url = parsed.url;
    if (!url || !fits_header_value(token)) return failed(std::string(kBuilderError));
    auto transfer = std::make_unique<Transfer>();
    transfer->shown_url = parsed.shown;
    if ((url->scheme != "http" && url->scheme != "https") || !url->host || url->host->empty()) {
      return failed(describe(kBuilderError, transfer->shown_url));
    }
    transfer->body = std::move(body);
    transfer->claim = ReplyBudget::Claim(budget_);
    transfer->easy = handles.take();
    if (transfer->easy == nullptr) return failed(describe(kSendError, transfer->shown_url));
    transfer->home = &handles;
    CURL* easy = transfer->easy;
    const std::string& target = parsed.target;
    // The handle has the settings of every request; these are this one's.
    CURLcode rc = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_URL, target.c_str());
    set(CURLOPT_PROXY, proxies_.for_scheme(url->scheme).c_str());
    set(CURLOPT_NOPROXY, proxies_.no_proxy.c_str());
    transfer->proxies = &proxies_;
    if (rc == CURLE_OK) rc = transfer->go_direct_if_local(url->scheme, *url->host);
    set(CURLOPT_POSTFIELDS, transfer->body.data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->body.size()));
    set(CURLOPT_WRITEDATA, static_cast<void*>(transfer.get()));
    set(CURLOPT_HEADERDATA, static_cast<void*>(transfer.get()));
    set(CURLOPT_PREREQDATA, static_cast<void*>(transfer.get()));
    // Credentials in the URL travel as Basic authorization beside the bearer
    // token; libcurl's own handling of them would replace the bearer header.
    bool headers_built =
        transfer->add_header("Accept: */*") && transfer->add_header("Authorization: Bearer " + token) &&
        transfer->add_header("Content-Type: application/json") && transfer->add_header("Expect:");
    if (headers_built && (!url->username.empty() || !url->password.empty())) {
      headers_built =
          transfer->add_header("Authorization: Basic " +
                               base64(decoded(easy, url->username) + ":" + decoded(easy, url->password)));
    }
    set(CURLOPT_HTTPHEADER, transfer->headers);
    if (rc != CURLE_OK || !headers_built) return failed(describe(kSendError, transfer->shown_url));
    return transfer;
  }

  static std::string decoded(CURL* easy, const std::string& percent_encoded) {
    int length = 0;
    char* bytes =
        curl_easy_unescape(easy, percent_encoded.data(), static_cast<int>(percent_encoded.size()), &length);
    std::string out = bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(length)) : "";
    curl_free(bytes);
    return out;
  }

  ProxyChoice proxies_;
  std::chrono::seconds idle_limit_;
  std::shared_ptr<ReplyBudget> budget_;
  TrustAnchors trust_;
  std::shared_ptr<IdleBudget> idle_budget_;
  // Lane i takes its handles from handles_[i]; they go after the lanes,
  // whose transfers hand theirs back.
  std::vector<std::unique_ptr<EasyHandles>> handles_;
  std::vector<std::shared_ptr<Lane>> lanes_;
  std::vector<runtime::Worker*> owners_;
  std::mutex choosing_;
};

}  // namespace

namespace {

// How many descriptors the process may open.
std::size_t descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<std::size_t>::max()));
}

std::shared_ptr<HttpClient> make_client(std::vector<asio::any_io_executor> executors,
                                        std::vector<runtime::Worker*> owners, std::chrono::seconds idle_limit,
                                        std::shared_ptr<ReplyBudget> budget) {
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
  if (!budget) budget = std::make_shared<ReplyBudget>(kReplyBudget);
  auto client = std::make_shared<CurlClient>(
      std::move(executors), std::move(owners), ProxyChoice::from_environment(),
      std::max(idle_limit, std::chrono::seconds(1)), std::move(budget), descriptor_limit());
  client->check_settings();
  return client;
}

}  // namespace

std::shared_ptr<HttpClient> HttpClient::create(runtime::Workers& workers, std::chrono::seconds idle_limit) {
  std::vector<asio::any_io_executor> executors;
  std::vector<runtime::Worker*> owners;
  for (std::size_t i = 0; i < workers.size(); ++i) {
    executors.push_back(workers[i].executor());
    owners.push_back(&workers[i]);
  }
  return make_client(std::move(executors), std::move(owners), idle_limit, nullptr);
}

std::shared_ptr<HttpClient> HttpClient::create(asio::any_io_executor executor, std::size_t lanes,
                                               std::chrono::seconds idle_limit,
                                               std::shared_ptr<ReplyBudget> budget) {
  std::vector<asio::any_io_executor> executors(std::max<std::size_t>(lanes, 1), executor);
  return make_client(std::move(executors), {}, idle_limit, std::move(budget));
}

}  // namespace tarnevo::host
