#pragma once
// The asynchronous runtime: one io_context run by a pool of worker threads,
// the main thread driving its own task with block_on, and a pool of threads
// for blocking calls (standard input and output, host names).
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

// The number of worker threads: TARNEVOCOMIC_WORKER_THREADS when it is set
// (aborting when it is not a positive integer), else the CPUs this process
// may run on within its cgroup's CPU quota, else 1.
std::size_t worker_count();


// Threads that run the io_context until stop().
class WorkerThreads {
 public:
  // Aborts with a panic report when the threads cannot be started.
  WorkerThreads(asio::io_context& io, std::size_t count);
  ~WorkerThreads() {
    if (!threads_.empty()) stop();
  }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Stops the io_context and joins the threads; what is still queued stays
  // there until the io_context is destroyed.
  void stop();

 private:
  asio::io_context& io_;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running_;
  std::vector<std::thread> threads_;
};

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
