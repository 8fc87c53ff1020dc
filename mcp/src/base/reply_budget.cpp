/*
 * Counts the bytes of many claims against one capacity, under one mutex. A take that must wait
 * leaves its wake in the claim's entry. When a claim shrinks or goes, grant sets bytes aside by
 * age and hands back the wakes to run. Between calls, used_ covers held and set-aside bytes alike.
 */
#include "base/reply_budget.hpp"

#include <algorithm>
#include <utility>

namespace tarnevo {

std::size_t ReplyBudget::used() const {
  const std::scoped_lock hold(mutex_);
  return used_;
}

std::size_t ReplyBudget::waiting() const {
  const std::scoped_lock hold(mutex_);
  return waiting_.size();
}

ReplyBudget::Claim::Claim(Claim&& other) noexcept
    : budget_(std::move(other.budget_)),
      age_(std::exchange(other.age_, 0)),
      held_(std::exchange(other.held_, 0)) {}

ReplyBudget::Claim& ReplyBudget::Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::move(other.budget_);
    age_ = std::exchange(other.age_, 0);
    held_ = std::exchange(other.held_, 0);
  }
  return *this;
}

bool ReplyBudget::Claim::take(std::size_t bytes, Wake wake) {
  if (budget_ && !budget_->take(*this, bytes, wake)) return false;
  held_ += bytes;
  return true;
}

void ReplyBudget::Claim::hold(std::size_t bytes) {
  // Comes before held_ changes, since the budget subtracts the old value from used_.
  if (budget_) budget_->hold(*this, bytes);
  held_ = bytes;
}

void ReplyBudget::Claim::release() {
  if (budget_ && age_ != 0) budget_->release(*this);
  age_ = 0;
  held_ = 0;
}

ReplyBudget::Entry& ReplyBudget::enter(Claim& claim) {
  // Ages start at 1, as 0 marks a claim that has no entry yet.
  if (claim.age_ == 0) claim.age_ = ++last_age_;
  return claims_[claim.age_];
}

bool ReplyBudget::take(Claim& claim, std::size_t bytes, Wake& wake) {
  const std::scoped_lock hold(mutex_);
  Entry& entry = enter(claim);
  if (entry.set_aside >= bytes) {
    // These bytes were added to used_ when they were granted, so used_ stays as it is.
    entry.set_aside -= bytes;
    return true;
  }
  const std::size_t more = bytes - entry.set_aside;
  const bool oldest = claims_.begin()->first == claim.age_;
  const bool none_older_waits = waiting_.empty() || *waiting_.begin() >= claim.age_;
  // With capacity 100 and 80 used, a younger claim asking for 30 waits, while the oldest gets it
  // and used_ becomes 110. From then on min keeps the subtraction from wrapping.
  if (oldest || (more <= capacity_ - std::min(used_, capacity_) && none_older_waits)) {
    used_ += more;
    entry.set_aside = 0;
    return true;
  }
  entry.wanted = more;
  entry.wake = std::move(wake);
  waiting_.insert(claim.age_);
  return false;
}

void ReplyBudget::hold(Claim& claim, std::size_t bytes) {
  std::vector<Wake> woken;
  {
    const std::scoped_lock hold(mutex_);
    enter(claim);
    used_ = used_ - claim.held_ + bytes;
    if (bytes < claim.held_) woken = grant();
  }
  // Run without the lock, since a wake that calls take would lock mutex_ again.
  for (Wake& wake : woken) wake();
}

void ReplyBudget::release(Claim& claim) {
  std::vector<Wake> woken;
  {
    const std::scoped_lock hold(mutex_);
    const auto found = claims_.find(claim.age_);
    used_ -= claim.held_ + found->second.set_aside;
    // A claim may go while it still waits; its wake is then dropped uncalled.
    waiting_.erase(claim.age_);
    claims_.erase(found);
    // The oldest may have gone: the next one, if it waits, goes on now.
    woken = grant();
  }
  for (Wake& wake : woken) wake();
}

std::vector<ReplyBudget::Wake> ReplyBudget::grant() {
  std::vector<Wake> woken;
  while (!waiting_.empty()) {
    const std::uint64_t age = *waiting_.begin();
    Entry& entry = claims_.find(age)->second;
    const bool oldest = claims_.begin()->first == age;
    // Stops at the first claim that does not fit, even if a younger one would, so small requests
    // cannot keep overtaking a large one.
    if (!oldest && entry.wanted > capacity_ - std::min(used_, capacity_)) break;
    used_ += entry.wanted;
    entry.set_aside += entry.wanted;
    entry.wanted = 0;
    woken.push_back(std::move(entry.wake));
    entry.wake = nullptr;
    waiting_.erase(waiting_.begin());
  }
  return woken;
}

}  // namespace tarnevo
