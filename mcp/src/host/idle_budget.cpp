#include "host/idle_budget.hpp"

#include <algorithm>

#include "host/curl_lane.hpp"

namespace tarnevo::host {

IdleBudget::IdleBudget(std::size_t lanes, std::size_t descriptors)
    : count_(std::max<std::size_t>(lanes, 1)),
      at_once_(std::max(kIdleConnections, descriptors / 16)),
      slots_(std::make_unique<Slot[]>(count_)) {}

std::size_t IdleBudget::share(std::size_t lane) const {
  return at_once_ / count_ + (lane < at_once_ % count_ ? 1 : 0);
}

std::size_t IdleBudget::idle() const {
  std::size_t total = 0;
  for (std::size_t i = 0; i < count_; ++i) total += slots_[i].idle.load(std::memory_order_relaxed);
  return total;
}

std::size_t IdleBudget::idle_after(std::size_t lane) const {
  const Clock::rep mine = slots_[lane].used.load(std::memory_order_relaxed);
  std::size_t total = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const Clock::rep used = slots_[i].used.load(std::memory_order_relaxed);
    if (i != lane && (used > mine || (used == mine && i < lane))) {
      total += slots_[i].idle.load(std::memory_order_relaxed);
    }
  }
  return total;
}

void IdleBudget::ask_others(std::size_t lane) const {
  for (std::size_t i = 0; i < lanes_.size(); ++i) {
    if (i == lane) continue;
    if (const auto other = lanes_[i].lock()) other->look_at_idle();
  }
}

}  // namespace tarnevo::host
