#pragma once
// The idle connections of all lanes of one client, counted together.
//
// Each lane keeps the connections its calls leave, and libcurl closes an
// idle one only when a transfer hands its connection back to a pool fuller
// than CURLMOPT_MAXCONNECTS (which counts the connections in use too: it
// then closes the pool's oldest idle one), or all of them with the multi
// handle. Within that, the lanes keep their idle connections to two bounds:
// - At any moment, a share of a sixteenth of the descriptors the process
//   may open (at least kIdleConnections): a burst of calls that all end at
//   once leaves descriptors for the calls after it.
// - For good, kIdleConnections over all lanes, those used last: beyond them,
//   a lane whose last transfer ended kIdleGrace ago closes its connections
//   with its multi handle, and a lane at work has its transfers close the
//   idle connections it did not need for that long as they hand theirs back.
//   A steady load leaves its connections idle for moments between calls;
//   within the grace none of them is closed.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace tarnevo::host {

class Lane;

// The idle connections the process keeps for longer than the grace.
inline constexpr std::size_t kIdleConnections = 64;
inline constexpr std::chrono::milliseconds kIdleGrace{500};

class IdleBudget {
 public:
  using Clock = std::chrono::steady_clock;

  // For `lanes` lanes of a process that may open `descriptors` descriptors.
  IdleBudget(std::size_t lanes, std::size_t descriptors);
  IdleBudget(const IdleBudget&) = delete;
  IdleBudget& operator=(const IdleBudget&) = delete;

  // The idle connections lane `lane` may keep at any moment.
  std::size_t share(std::size_t lane) const;

  // The lanes, in the order of their numbers; set once, before any of them
  // has work.
  void attach(std::vector<std::weak_ptr<Lane>> lanes) { lanes_ = std::move(lanes); }

  // What lane `lane` tells the others, from its own thread.
  void tell_idle(std::size_t lane, std::size_t idle) {
    slots_[lane].idle.store(idle, std::memory_order_relaxed);
  }
  void tell_at_work(std::size_t lane) { slots_[lane].used.store(kAtWork, std::memory_order_relaxed); }
  void tell_resting_since(std::size_t lane, Clock::time_point since) {
    slots_[lane].used.store(since.time_since_epoch().count(), std::memory_order_relaxed);
  }

  // The idle connections of all lanes.
  std::size_t idle() const;
  // Those of the lanes used after lane `lane`: the lanes at work, and those
  // whose last transfer ended later. Of two lanes alike, the one with the
  // lower number counts as used later.
  std::size_t idle_after(std::size_t lane) const;

  // Has every other lane look at its idle connections.
  void ask_others(std::size_t lane) const;

 private:
  static constexpr Clock::rep kAtWork = Clock::duration::max().count();

  // One cache line for each lane, which only it writes.
  struct alignas(64) Slot {
    std::atomic<std::size_t> idle{0};
    std::atomic<Clock::rep> used{0};  // when its last transfer ended; kAtWork while it has some
  };

  std::size_t count_;
  std::size_t at_once_;  // idle connections over all lanes at any moment
  std::unique_ptr<Slot[]> slots_;
  std::vector<std::weak_ptr<Lane>> lanes_;
};

}  // namespace tarnevo::host
