#pragma once
// One request to the studio as libcurl runs it: its easy handle and
// everything libcurl points into while it runs.
#include <curl/curl.h>

#include <asio/associated_executor.hpp>
#include <asio/any_io_executor.hpp>
#include <asio/defer.hpp>
#include <asio/execution.hpp>
#include <asio/prefer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_chunks.hpp"
#include "host/failure_texts.hpp"
#include "host/curl_handles.hpp"
#include "host/http_response.hpp"
#include "host/proxy.hpp"

namespace tarnevo::host {

// "<phrase> for url (<shown url>)".
std::string describe(std::string_view phrase, const std::string& shown_url);

HttpResponse failed(std::string description, bool response_started = false);

// A header value carries no control character but the tab: libcurl would
// send a line feed in it as it is, ending the header line early.
bool fits_header_value(std::string_view value);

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

  // Runs on the lane's thread: the waiting coroutine goes on after the
  // lane's handler, on the same thread, rather than waking another one.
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
  EasyHandles* home = nullptr;  // where the handle goes back to; it outlives its transfers
  curl_slist* headers = nullptr;
  std::string body;
  std::string shown_url;  // the URL as failure texts show it
  TextChunks reply;
  // The reply's share of the process's budget for replies, and what resumes
  // the transfer on its lane's thread once the bytes it waits for are set
  // aside; while it waits, libcurl reads no further from its connection.
  ReplyBudget::Claim claim;
  ReplyBudget::Wake resume;
  bool paused = false;
  const ProxyChoice* proxies = nullptr;  // the client's, which outlives its transfers
  std::string no_proxy;                  // this transfer's own NO_PROXY list, once it needs one
  std::string location;                  // the Location of the response being read
  bool redirecting = false;              // the response being read is a redirect
  bool response_started = false;         // the head of the final response has arrived
  bool framing_broken = false;           // a head whose Content-Length values differ
  int requests_sent = 0;                 // requests put on the wire, redirects included
  int heads_received = 0;                // response heads read, interim ones included
  // The first Content-Length value of the head being read.
  std::optional<std::uint64_t> content_length;
  std::unique_ptr<Completion> completion;
  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer();
  bool add_header(const std::string& line);
  HttpResponse outcome(CURLcode rc);

  // libcurl chooses for each connection, by the NO_PROXY list, whether it
  // goes through the proxy, and matches an IPv6 host as text. A mapped
  // loopback or unspecified address, which the list cannot name, goes direct
  // once this transfer's own list names it as it is written.
  CURLcode go_direct_if_local(std::string_view scheme, std::string_view host);

  // The same for the target of the redirect that libcurl follows next, read
  // with libcurl's own URL parser, as libcurl reads it, before it connects.
  bool redirect_goes_direct_if_local();

  // A body past the limit, or one that memory cannot hold, ends the
  // transfer; it fails as a body that could not be read. A body that the
  // reply budget has no room for yet pauses the transfer.
  static size_t on_body(char* data, size_t size, size_t count, void* self);

  // libcurl sends a request again on a fresh connection when a pooled one
  // dies before any answer. The studio may already have acted on the first
  // (created a chapter, started a generation), so a call is never sent twice:
  // a further request is allowed only after a response to the one before,
  // as when a redirect is followed.
  static int on_request(void* self, char*, char*, int, int);

  // Tells the head of the final response from those of interim and redirect
  // responses: a failure after it is a failure to read the body. A transfer
  // that libcurl ends without that head complete (the studio closed inside
  // it) is an exchange that failed.
  static size_t on_header(char* data, size_t size, size_t count, void* self);

  // False when the `values` of a Content-Length line of the head being read
  // name a length other than one before them. libcurl would take the last;
  // a body whose end is not known cannot be read, nor the connection used
  // again.
  bool agrees_on_length(std::string_view values);
};

}  // namespace tarnevo::host
