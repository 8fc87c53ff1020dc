#pragma once
// The asynchronous runtime: worker threads that each run an io_context of
// their own, the main thread driving its own task with block_on, and a pool
// of threads for blocking calls. A request stays on the worker it was placed
// on, its HTTP exchange included, so that one call crosses no thread.
#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/execution.hpp>
#include <asio/execution_context.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace tarnevo::runtime {

// One worker thread and the io_context that only it runs.
class Worker {
 public:
  explicit Worker(std::size_t index);
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  std::size_t index() const { return index_; }
  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }

  // The requests placed on this worker and not yet finished.
  std::size_t load() const { return load_.load(std::memory_order_relaxed); }
  void count_in() { load_.fetch_add(1, std::memory_order_relaxed); }
  void count_out() { load_.fetch_sub(1, std::memory_order_relaxed); }

 private:
  friend class Workers;

  // Gives the protected two steps of the io_context's end to Workers: every
  // worker's pending work is dropped before any worker's services go, since
  // what one drops may still hold objects of another's.
  struct Context : asio::io_context {
    Context() : asio::io_context(1) {}
    using asio::io_context::shutdown;
  };

  std::size_t index_;
  Context io_;
  std::atomic<std::size_t> load_{0};
  std::thread thread_;
};

// The workers of the process, `count` of them, each running until stop().
class Workers {
 public:
  // Aborts with a panic report when a thread or an io_context cannot be made.
  explicit Workers(std::size_t count);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  std::size_t size() const { return workers_.size(); }
  Worker& operator[](std::size_t index) { return *workers_[index]; }

  // Where a request read on `reader` runs: on `reader` itself while it runs
  // no request, so that a call at a time never changes thread; otherwise on
  // the other worker with the fewest, the first of them on a tie.
  Worker& place(Worker& reader);

  // Stops every worker and joins its thread; what is still queued stays
  // until the workers are destroyed.
  void stop();

 private:
  std::vector<std::unique_ptr<Worker>> workers_;
  bool stopped_ = false;
};

// The worker whose thread calls this; null on any other thread.
Worker* current_worker();

// Threads started on demand for blocking calls, at most 512 at a time; a
// thread that has been idle for a while exits.
class BlockingPool {
 public:
  static constexpr std::size_t kMaxThreads = 512;

  // The process's pool. It is never destroyed: a thread that is still
  // blocked when the process ends (a write to a client that stopped
  // reading) may come back from its job while the process exits.
  static BlockingPool& instance();

  BlockingPool() = default;
  ~BlockingPool() { shutdown(); }
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void submit(std::function<void()> job);

  // Drops jobs that have not started and waits for the idle threads to
  // exit. A thread that is inside a job is not waited for: it exits when
  // its job comes back, which for a write to a client that has stopped
  // reading may be never.
  void shutdown();

 private:
  struct Thread {
    std::thread thread;
    bool busy = false;
  };

  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::unordered_map<std::thread::id, Thread> threads_;
  std::vector<std::thread> exited_;  // threads that left on idleness, to join
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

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
  auto registry = asio::use_service<PendingCompletions>(
                      asio::query(executor, asio::execution::context))
                      .registry();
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
    asio::dispatch(waiting.work, [h = std::move(waiting.handler), e = error, r = std::move(result)]() mutable {
      std::move(h)(e, std::move(r));
    });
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

// Runs `task` on the calling thread until it ends and gives its value; its
// own io_context serves what the task awaits on this thread.
template <class T>
T block_on(asio::awaitable<T> task) {
  asio::io_context here(1);
  std::optional<T> value;
  std::exception_ptr error;
  asio::co_spawn(here, std::move(task), [&](std::exception_ptr e, T v) {
    error = e;
    value.emplace(std::move(v));
  });
  here.run();
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

}  // namespace tarnevo::runtime
