#pragma once
// A blocking call awaited from a coroutine: it runs on the blocking pool, and
// the coroutine resumes on its own executor with the call's result.
#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/dispatch.hpp>
#include <asio/execution.hpp>
#include <asio/execution_context.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/blocking_pool.hpp"

namespace tarnevo::runtime {

namespace detail {

// The completions of blocking calls that are on their way back to one
// execution context. When the context is destroyed it drops those still
// pending (and with them the coroutines that wait), so that a call which
// finishes afterwards delivers nothing to a context that is gone.
class PendingCompletions final : public asio::execution_context::service {
 public:
  struct Waiter {
    virtual ~Waiter() = default;
  };

  struct Registry {
    std::mutex mutex;
    bool closed = false;
    std::uint64_t next_key = 0;
    std::unordered_map<std::uint64_t, std::unique_ptr<Waiter>> waiters;
  };

  inline static asio::execution_context::id id;

  explicit PendingCompletions(asio::execution_context& context)
      : asio::execution_context::service(context), registry_(std::make_shared<Registry>()) {}

  const std::shared_ptr<Registry>& registry() const { return registry_; }

 private:
  void shutdown() override;

  std::shared_ptr<Registry> registry_;
};

template <class Handler>
struct WaitingHandler final : PendingCompletions::Waiter {
  explicit WaitingHandler(Handler h)
      : handler(std::move(h)),
        work(asio::prefer(asio::get_associated_executor(handler),
                          asio::execution::outstanding_work.tracked)) {}
  Handler handler;
  asio::any_io_executor work;  // keeps the waiting context from running out of work
};

template <class F, class Handler>
void start_blocking(F fn, Handler handler) {
  auto executor = asio::get_associated_executor(handler);
  auto registry =
      asio::use_service<PendingCompletions>(asio::query(executor, asio::execution::context)).registry();
  std::uint64_t key;
  {
    const std::scoped_lock hold(registry->mutex);
    if (registry->closed) return;  // the context is being destroyed: nobody waits any more
    key = registry->next_key++;
    registry->waiters.emplace(key, std::make_unique<WaitingHandler<Handler>>(std::move(handler)));
  }
  auto call = std::make_shared<F>(std::move(fn));
  BlockingPool::instance().submit([registry, key, call] {
    // What the call throws is thrown again in the coroutine that waits.
    std::exception_ptr error;
    std::invoke_result_t<F&> result{};
    try {
      result = (*call)();
    } catch (...) {
      error = std::current_exception();
    }
    const std::scoped_lock hold(registry->mutex);
    const auto found = registry->waiters.find(key);
    if (found == registry->waiters.end()) return;  // the context has gone
    auto& waiting = static_cast<WaitingHandler<Handler>&>(*found->second);
    // From this thread a dispatch queues the handler like a post, but keeps
    // the waiting side's executor as it is rather than marking the work as
    // forked off, which would wake a further worker for each step after.
    asio::dispatch(waiting.work, [h = std::move(waiting.handler), e = error,
                                  r = std::move(result)]() mutable { std::move(h)(e, std::move(r)); });
    registry->waiters.erase(found);
  });
}

}  // namespace detail

// Runs `fn` on the blocking pool and resumes on the caller's executor with
// its result, or with what it threw. `fn` must own or share everything it touches: the waiting
// coroutine may be destroyed, at shutdown, while `fn` still runs.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> run_blocking(F fn) {
  using Result = std::invoke_result_t<F&>;
  // Named, here and wherever a lambda or an aggregate is handed to co_await:
  // g++ 12 destroys such a temporary twice when it is written inside the
  // co_await expression.
  auto initiate = [fn = std::move(fn)](auto handler) mutable {
    detail::start_blocking(std::move(fn), std::move(handler));
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, Result)>(
      std::move(initiate), asio::use_awaitable);
}

}  // namespace tarnevo::runtime
