/*
 * Hands blocking jobs to threads in order and starts another thread when the idle ones can't cover
 * the queue. One mutex guards the queue, the thread table, the idle count and the stop flag, and
 * jobs run with it released. A thread can't join itself, so one that leaves on idleness puts its
 * handle on a list that the next submit() or shutdown() joins.
 */
#include "base/blocking_pool.hpp"

#include <chrono>
#include <string>
#include <system_error>
#include <utility>

#include "base/standard_error.hpp"

namespace tarnevo::runtime {
namespace {

constexpr auto kIdleThreadLifetime = std::chrono::seconds(10);

}  // namespace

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
      // A woken thread lowers idle_ only once it has the lock back, so jobs still waiting for one
      // count too: with 2 idle, a third queued job starts a thread.
      wake = true;
    } else if (threads_.size() < kMaxThreads) {
      try {
        // work() first waits for the mutex held here, so the table entry exists before the thread
        // looks itself up.
        std::thread thread([this] { work(); });
        const auto id = thread.get_id();
        threads_.emplace(id, Thread{std::move(thread)});
      } catch (const std::system_error& error) {
        // With a thread left, the job stays queued until that one takes it; with none, it would
        // never run.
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
      // Destroys what the job captured while the lock is released: a destructor that calls
      // submit() would otherwise deadlock.
      job = nullptr;
      lock.lock();
      if (const auto me = self(); me != threads_.end()) me->second.busy = false;
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken =
        wake_.wait_for(lock, kIdleThreadLifetime, [this] { return !queue_.empty() || stopping_; });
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

}  // namespace tarnevo::runtime
