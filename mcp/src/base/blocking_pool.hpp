#pragma once
// The threads that run blocking calls off the workers: a read of standard
// input or of a file, a write to a full pipe.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tarnevo::runtime {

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

}  // namespace tarnevo::runtime
