#include "base/run_blocking.hpp"

namespace tarnevo::runtime {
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
