#include "base/memory.hpp"

#include <malloc.h>

#include <algorithm>
#include <asio/post.hpp>
#include <utility>

#include "base/blocking_pool.hpp"
#include "base/workers.hpp"

// mimalloc when the binary is linked with it; null in the tests and the
// sanitizer builds, which keep glibc's malloc.
extern "C" void mi_collect(bool force) __attribute__((weak));

namespace tarnevo {

bool free_memory_is_per_thread() { return mi_collect != nullptr; }

void return_free_memory() {
  if (mi_collect != nullptr) {
    mi_collect(true);
  } else {
    malloc_trim(0);
  }
}

void HeapGiveBack::large_message_read() {
  const std::scoped_lock hold(mutex_);
  large_message_ = true;
}

void HeapGiveBack::request_started(std::size_t running) {
  const std::scoped_lock hold(mutex_);
  running_peak_ = std::max(running_peak_, running);
}

void HeapGiveBack::request_finished(std::size_t running) {
  bool give = false;
  {
    const std::scoped_lock hold(mutex_);
    // After a large line, or once a burst has mostly been answered, the
    // heap holds far more free memory than the calls still running need.
    const bool burst_over = running_peak_ >= kBurst && running <= running_peak_ / 8;
    if (std::exchange(large_message_, false) || burst_over) {
      give = true;
      running_peak_ = running;
    }
  }
  if (give) give_back();
}

void HeapGiveBack::messages_written(std::size_t largest) {
  // A large reply's memory is given back once it is out, not when it is
  // handed over: until then its bytes are still in use.
  if (largest >= kLargeMessage) give_back();
}

void HeapGiveBack::give_back() {
  if (!free_memory_is_per_thread()) {
    runtime::BlockingPool::instance().submit([] { return_free_memory(); });
    return;
  }
  for (std::size_t index = 0; index < workers_.size(); ++index) {
    asio::post(workers_[index].executor(), [] { return_free_memory(); });
  }
}

}  // namespace tarnevo
