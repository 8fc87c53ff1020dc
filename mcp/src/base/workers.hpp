#pragma once
// The worker threads, each running an io_context of its own. A request stays
// on the worker it was placed on, its HTTP exchange included, so that one
// call crosses no thread.
#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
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

}  // namespace tarnevo::runtime
