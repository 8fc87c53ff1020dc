#include "base/runtime.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "base/standard_error.hpp"

namespace tarnevo::runtime {
namespace {

constexpr auto kIdleThreadLifetime = std::chrono::seconds(10);

thread_local Worker* this_worker = nullptr;

}  // namespace

Worker* current_worker() { return this_worker; }

Worker::Worker(std::size_t index) : index_(index) {}

namespace {

void run_worker(Worker& worker, asio::io_context& io) {
  this_worker = &worker;
  auto keep_running = asio::make_work_guard(io);
  io.run();
}

[[noreturn]] void failed_building(const std::system_error& error) {
  panic(std::string("Failed building the Runtime: ") + error.what());
}

}  // namespace

Workers::Workers(std::size_t count) {
  try {
    for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) {
      workers_.push_back(std::make_unique<Worker>(i));
    }
    // The first worker starts the threads of the others before it runs its
    // own context: the start-up goes on meanwhile (the HTTP client), and
    // the handshake, which the first worker serves, waits for none of them.
    workers_.front()->thread_ = std::thread([this] {
      try {
        for (std::size_t i = 1; i < workers_.size(); ++i) {
          Worker& worker = *workers_[i];
          worker.thread_ = std::thread([&worker] { run_worker(worker, worker.io_); });
        }
      } catch (const std::system_error& error) {
        failed_building(error);
      }
      run_worker(*workers_.front(), workers_.front()->io_);
    });
  } catch (const std::system_error& error) {
    failed_building(error);
  }
}

Workers::~Workers() {
  stop();
  for (auto& worker : workers_) worker->io_.shutdown();
  workers_.clear();
}

Worker& Workers::place(Worker& reader) {
  // The reader takes a request only while it runs none: what its requests
  // do there (the text of a large reply, say) holds up the reading of
  // every other request, a ping included.
  if (reader.load() == 0 || workers_.size() == 1) return reader;
  Worker* chosen = nullptr;
  for (const auto& worker : workers_) {
    if (worker.get() != &reader && (chosen == nullptr || worker->load() < chosen->load())) chosen = worker.get();
  }
  return *chosen;
}

void Workers::stop() {
  if (stopped_) return;
  stopped_ = true;
  for (auto& worker : workers_) worker->io_.stop();
  // The first thread has started the others' before it ends.
  for (auto& worker : workers_) {
    if (worker->thread_.joinable()) worker->thread_.join();
  }
}

BlockingPool& BlockingPool::instance() {
  static BlockingPool* const pool = new BlockingPool;
  return *pool;
}

void BlockingPool::submit(std::function<void()> job) {
  std::vector<std::thread> exited;
  bool wake = false;
  {
    const std::scoped_lock hold(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(job));
    exited.swap(exited_);
    // Every queued job needs a thread of its own: one that waits on the
    // console must never hold up another.
    if (queue_.size() <= idle_) {
      wake = true;
    } else if (threads_.size() < kMaxThreads) {
      try {
        std::thread thread([this] { work(); });
        const auto id = thread.get_id();
        threads_.emplace(id, Thread{std::move(thread)});
      } catch (const std::system_error& error) {
        if (threads_.empty()) panic(std::string("OS can't spawn a blocking thread: ") + error.what());
      }
    }
  }
  // Woken outside the lock, the idle thread does not stop at once to wait for it.
  if (wake) wake_.notify_one();
  for (auto& thread : exited) thread.join();
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  // Not found once shutdown() has taken the threads over.
  const auto self = [this] { return threads_.find(std::this_thread::get_id()); };
  for (;;) {
    if (!queue_.empty()) {
      auto job = std::move(queue_.front());
      queue_.pop_front();
      if (const auto me = self(); me != threads_.end()) me->second.busy = true;
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      if (const auto me = self(); me != threads_.end()) me->second.busy = false;
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken = wake_.wait_for(lock, kIdleThreadLifetime,
                                      [this] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woken) break;
  }
  if (const auto me = self(); me != threads_.end()) {
    exited_.push_back(std::move(me->second.thread));
    threads_.erase(me);
  }
}

void BlockingPool::shutdown() {
  std::vector<std::thread> idle;
  {
    const std::scoped_lock hold(mutex_);
    stopping_ = true;
    queue_.clear();
    for (auto& [id, thread] : threads_) {
      if (thread.busy) {
        thread.thread.detach();
      } else {
        idle.push_back(std::move(thread.thread));
      }
    }
    threads_.clear();
    for (auto& thread : exited_) idle.push_back(std::move(thread));
    exited_.clear();
  }
  wake_.notify_all();
  for (auto& thread : idle) thread.join();
}

namespace detail {

void PendingCompletions::shutdown() {
  std::unordered_map<std::uint64_t, std::unique_ptr<Waiter>> dropped;
  {
    const std::scoped_lock hold(registry_->mutex);
    registry_->closed = true;
    dropped.swap(registry_->waiters);
  }
  // Destroying the handlers destroys the coroutines that wait, outside the
  // lock: their destructors may release other things of this context.
}

}  // namespace detail
}  // namespace tarnevo::runtime
