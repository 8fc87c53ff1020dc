#pragma once
// The one HTTP client of the process (libcurl's multi interface on the Asio
// reactor). Built once at start-up; any number of requests run at once and
// share its connection pools.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "base/reply_budget.hpp"
#include "base/runtime.hpp"
#include "base/text_chunks.hpp"

namespace tarnevo::host {

// The largest response body that is read: a longer one, or one announced as
// longer, ends the transfer as a body that cannot be read.
inline constexpr std::size_t kMaxResponseBody = std::size_t{64} << 20;

// What the replies of all calls at once may hold: their bodies as they arrive
// and are read, and the result texts made of them until standard output has
// taken them. A call past it waits, its transfer paused, until bytes are freed.
inline constexpr std::size_t kReplyBudget = std::size_t{512} << 20;
// A body's bytes count this many times over while it arrives and is read:
// room for the result text it becomes, which for small objects, pretty-printed
// and escaped as a string, is about three times the body. Once read, the reply
// counts as its text.
inline constexpr std::size_t kHeldPerBodyByte = 3;
static_assert(kHeldPerBodyByte * kMaxResponseBody <= kReplyBudget, "the largest reply fits the budget alone");

struct HttpResponse {
  HttpResponse() = default;
  HttpResponse(TextChunks body_text, std::string failure_text, bool started,
               ReplyBudget::Claim body_claim = {})
      : body(std::move(body_text)),
        failure(std::move(failure_text)),
        response_started(started),
        claim(std::move(body_claim)) {}

  // Filled when the exchange completed: the whole body, whatever the status,
  // in pieces, so that it grows without being copied.
  TextChunks body;
  // Empty on success; otherwise the client's description of the failure,
  // e.g. "error sending request for url (http://127.0.0.1:9/)".
  std::string failure;
  // True when the failure happened after the response had begun to arrive
  // (the body could not be read), false when sending failed.
  bool response_started = false;
  // The body's share of the reply budget, handed on with it.
  ReplyBudget::Claim claim;
};

// How long a pooled connection may stay idle before it is closed, unless
// the settings say otherwise.
inline constexpr std::chrono::seconds kDefaultIdleLimit{90};

class HttpClient {
 public:
  // Reads the proxy and certificate variables once. Aborts the process with a
  // panic report when the TLS library cannot set up its context. Each
  // worker has a lane of its own (a multi handle with its own pool of
  // connections) on its own io_context, and a call takes the lane of the
  // worker it runs on. A connection idle for `idle_limit` is closed, whether
  // or not a further call comes. Its replies share one budget of
  // kReplyBudget.
  static std::shared_ptr<HttpClient> create(runtime::Workers& workers,
                                            std::chrono::seconds idle_limit = kDefaultIdleLimit);
  // The same with `lanes` lanes on `executor`, for a client that runs outside
  // the workers: calls at once are spread over the lanes. Its replies share
  // `budget`, or one of kReplyBudget of their own.
  static std::shared_ptr<HttpClient> create(asio::any_io_executor executor, std::size_t lanes = 1,
                                            std::chrono::seconds idle_limit = kDefaultIdleLimit,
                                            std::shared_ptr<ReplyBudget> budget = nullptr);
  virtual ~HttpClient() = default;

  // POSTs `body` to `url` with "Authorization: Bearer <token>" and
  // "Content-Type: application/json".
  virtual asio::awaitable<HttpResponse> post(std::string url, std::string token,
                                             std::string body) = 0;

  // Ends every transfer and releases the reactor's descriptors; called once the
  // worker threads have stopped, before the runtime is destroyed.
  virtual void shutdown() = 0;
};

}  // namespace tarnevo::host
