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
#include "host/http_response.hpp"

namespace tarnevo::runtime {
class Workers;
}

namespace tarnevo::host {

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
  virtual asio::awaitable<HttpResponse> post(std::string url, std::string token, std::string body) = 0;

  // Ends every transfer and releases the reactor's descriptors; called once the
  // worker threads have stopped, before the runtime is destroyed.
  virtual void shutdown() = 0;
};

}  // namespace tarnevo::host
