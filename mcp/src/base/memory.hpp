#pragma once
// Giving freed memory back to the system. The heap keeps what a large message
// or a burst of calls freed, for the next one; a server that idles for hours
// between such peaks should not hold on to them.
#include <cstddef>
#include <mutex>

namespace tarnevo {

namespace runtime {
class Workers;
}

// Whether the heap keeps its free pages per thread (mimalloc), so that each
// thread that allocated must give back its own; glibc's malloc gives back
// those of every arena from any thread.
bool free_memory_is_per_thread();

// Returns the free pages of the calling thread's heap to the system, or of
// the whole heap when it is not kept per thread. Takes the allocator's locks
// for a moment.
void return_free_memory();

// When a server of messages gives its heap back: after the peaks that leave
// it holding far more free memory than the calls still running need. It is
// told of messages and requests from any thread.
class HeapGiveBack {
 public:
  // What makes the heap worth giving back: a message of this size, or this
  // many requests running at once.
  static constexpr std::size_t kLargeMessage = std::size_t{1} << 20;
  static constexpr std::size_t kBurst = 32;

  // Gives back the heap of each of `workers` when every thread keeps its own.
  explicit HeapGiveBack(runtime::Workers& workers) : workers_(workers) {}
  HeapGiveBack(const HeapGiveBack&) = delete;
  HeapGiveBack& operator=(const HeapGiveBack&) = delete;

  // A line of kLargeMessage bytes or more was read: the heap is given back
  // when the next request has finished.
  void large_message_read();
  // A request has started or finished; `running` are those running now.
  void request_started(std::size_t running);
  // Gives back after a large line, or once a burst has mostly been answered.
  void request_finished(std::size_t running);
  // Messages have gone out, the largest of them `largest` bytes, freed by
  // now: a large one is given back at once.
  void messages_written(std::size_t largest);

 private:
  // Off the workers when one call gives back the whole heap; on each worker
  // when every thread keeps its own, each after the job it is running.
  void give_back();

  runtime::Workers& workers_;
  std::mutex mutex_;
  std::size_t running_peak_ = 0;  // the most running at once since the heap was last given back
  bool large_message_ = false;    // a large line read since the heap was last given back
};

}  // namespace tarnevo
