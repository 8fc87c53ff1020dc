#include "host/curl_lane.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <asio/bind_executor.hpp>
#include <asio/defer.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <algorithm>
#include <climits>

namespace tarnevo::host {
namespace {

// The longest one wait of a lane's timer: libcurl asks for up to about
// 49 days (the connect time-out that stands for none).
constexpr long kLongestTimerMs = 60L * 60 * 1000;

}  // namespace

Lane::Lane(asio::any_io_executor executor, bool single_thread, std::chrono::seconds idle_limit,
           std::shared_ptr<IdleBudget> idle_budget, std::size_t index)
    : executor_(executor),
      serial_(single_thread ? executor : asio::any_io_executor(asio::make_strand(executor))),
      timer_(std::in_place, executor),
      idle_timer_(std::in_place, executor),
      idle_limit_(idle_limit),
      idle_budget_(std::move(idle_budget)),
      index_(index),
      share_(idle_budget_->share(index)),
      trim_timer_(std::in_place, executor) {}

void Lane::submit(std::unique_ptr<Transfer> transfer) {
  if (!serial_) return;  // shut down: the waiting coroutine is dropped
  // On the lane's own thread, or a strand that is free, the transfer starts
  // right here; otherwise it waits its turn.
  asio::dispatch(*serial_, [self = shared_from_this(), transfer = std::move(transfer)]() mutable {
    self->start(std::move(transfer));
  });
}

void Lane::shutdown() {
  if (!serial_) return;
  if (multi_ != nullptr) {
    for (auto& [easy, transfer] : transfers_) curl_multi_remove_handle(multi_, easy);
    // Drops the handlers of the waiting coroutines; the runtime destroys
    // those coroutines when it goes.
    transfers_.clear();
    close_multi();
  }
  // The executors and the timers belong to the runtime, which may go before
  // the client does.
  timer_.reset();
  idle_timer_.reset();
  trim_timer_.reset();
  serial_.reset();
}

void Lane::look_at_idle() {
  if (!serial_) return;
  asio::post(*serial_, [self = shared_from_this()] { self->trim(false); });
}

bool Lane::open_multi() {
  multi_ = curl_multi_init();
  if (multi_ == nullptr) return false;
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Lane::on_socket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Lane::on_timer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
  pool_size_ = 0;  // set with the first transfer
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
  curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, 0L);
  return true;
}

void Lane::close_multi() {
  for (auto& [fd, watch] : watches_) watch->stop();
  watches_.clear();
  curl_multi_cleanup(multi_);
  multi_ = nullptr;
  sockets_ = 0;
  to_close_ = 0;
}

void Lane::close_pool() {
  close_multi();
  // The next transfer's handle asks for its own wake-ups.
  wanted_.reset();
  count_idle();
}

void Lane::start(std::unique_ptr<Transfer> transfer) {
  if (!serial_) return;  // shut down: the waiting coroutine is dropped
  // A lane has its multi handle, and so its connections, only while it has
  // had work within the idle limit: one that has never had any costs nothing.
  CURL* easy = transfer->easy;
  if (transfers_.empty()) idle_budget_->tell_at_work(index_);
  // Set aside on whatever thread freed the bytes; the transfer goes on on
  // this lane's own. Should the transfer be gone by then, or its handle be
  // another transfer's, resuming finds nothing paused.
  transfer->resume = [lane = weak_from_this(), serial = *serial_, easy] {
    asio::post(serial, [lane, easy] {
      if (const auto self = lane.lock()) self->resume(easy);
    });
  };
  transfers_.emplace(easy, std::move(transfer));
  if (multi_ == nullptr && !open_multi()) return finish(easy, CURLE_OUT_OF_MEMORY, false);
  in_libcurl_ = true;
  const CURLMcode added = curl_multi_add_handle(multi_, easy);
  in_libcurl_ = false;
  if (added != CURLM_OK) finish(easy, CURLE_OUT_OF_MEMORY, false);
  size_pool();
  count_idle();
  run_what_is_due();
}

void Lane::finish(CURL* easy, CURLcode rc, bool added) {
  auto node = transfers_.extract(easy);
  if (node.empty()) return;
  if (added) curl_multi_remove_handle(multi_, easy);
  size_pool();
  count_idle();
  std::unique_ptr<Transfer> transfer = std::move(node.mapped());
  HttpResponse response = transfer->outcome(rc);
  auto completion = std::move(transfer->completion);
  transfer.reset();
  running_.fetch_sub(1, std::memory_order_relaxed);
  completion->complete(std::move(response));
  if (transfers_.empty()) {
    idle_since_ = Clock::now();
    idle_budget_->tell_resting_since(index_, idle_since_);
    if (!idle_waiting_) wait_idle(idle_since_ + idle_limit_);
    if (!trim_waiting_) wait_trim(idle_since_ + kIdleGrace);
  }
}

void Lane::resume(CURL* easy) {
  const auto found = transfers_.find(easy);
  if (!serial_ || multi_ == nullptr || found == transfers_.end() || !found->second->paused) return;
  found->second->paused = false;
  in_libcurl_ = true;
  curl_easy_pause(easy, CURLPAUSE_CONT);
  in_libcurl_ = false;
  run_what_is_due();
}

curl_socket_t Lane::on_open_socket(void* self, curlsocktype, curl_sockaddr* address) {
  const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket != CURL_SOCKET_BAD) {
    auto& lane = *static_cast<Lane*>(self);
    ++lane.sockets_;
    lane.count_idle();
  }
  return socket;
}

int Lane::on_close_socket(void* self, curl_socket_t socket) {
  auto& lane = *static_cast<Lane*>(self);
  if (lane.sockets_ > 0) --lane.sockets_;
  if (lane.to_close_ > 0) --lane.to_close_;
  lane.count_idle();
  return ::close(socket);
}

void Lane::count_idle() {
  const std::size_t now_idle = idle();
  min_idle_ = std::min(min_idle_, now_idle);
  idle_budget_->tell_idle(index_, now_idle);
}

void Lane::size_pool() {
  if (multi_ == nullptr) return;
  // When a transfer hands its connection back, libcurl closes the oldest
  // idle one if the pool then holds more than this, the connections in use
  // counted. The transfer is still counted here, its connection no longer
  // in use. 0 would be libcurl's own default.
  const std::size_t in_use = transfers_.empty() ? 0 : transfers_.size() - 1;
  const std::size_t kept = to_close_ > 0 ? 0 : share_;
  const long size = static_cast<long>(std::clamp<std::size_t>(in_use + kept, 1, INT_MAX));
  if (size == pool_size_) return;
  pool_size_ = size;
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, size);
}

void Lane::wait_trim(Clock::time_point deadline) {
  trim_waiting_ = true;
  trim_timer_->expires_at(deadline);
  trim_timer_->async_wait(asio::bind_executor(*serial_, [self = shared_from_this()](asio::error_code error) {
    self->trim_waiting_ = false;
    if (!error) self->trim(true);
  }));
}

void Lane::trim(bool ask_others) {
  if (!serial_ || multi_ == nullptr) return;
  const auto now = Clock::now();
  const std::size_t idle = this->idle();
  const std::size_t after = idle_budget_->idle_after(index_);
  const std::size_t kept = after < kIdleConnections ? kIdleConnections - after : 0;
  const bool resting = transfers_.empty() && now - idle_since_ >= kIdleGrace;
  // Those that stayed idle through a whole window of the grace: a lane at
  // work takes the connections libcurl made first, so the ones it has not
  // needed are the same all along, and the oldest idle ones.
  std::size_t unneeded = resting ? idle : 0;
  if (now - window_start_ >= kIdleGrace) {
    if (!resting) unneeded = min_idle_;
    window_start_ = now;
    min_idle_ = idle;
  }
  if (idle <= kept) {
    to_close_ = 0;
  } else if (resting) {
    close_pool();
  } else {
    to_close_ = std::min(idle - kept, unneeded);
    if (!trim_waiting_) wait_trim(transfers_.empty() ? idle_since_ + kIdleGrace : now + kIdleGrace);
  }
  size_pool();
  if (ask_others && idle_budget_->idle() > kIdleConnections) idle_budget_->ask_others(index_);
}

void Lane::wait_idle(Clock::time_point deadline) {
  idle_waiting_ = true;
  idle_timer_->expires_at(deadline);
  auto on_idle = [self = shared_from_this()](asio::error_code error) { self->on_idle(error); };
  idle_timer_->async_wait(asio::bind_executor(*serial_, std::move(on_idle)));
}

void Lane::on_idle(asio::error_code error) {
  idle_waiting_ = false;
  // A lane at work waits again when its last transfer ends.
  if (error || multi_ == nullptr || !transfers_.empty()) return;
  if (const auto due = idle_since_ + idle_limit_; Clock::now() < due) return wait_idle(due);
  close_pool();
}

void Lane::act(curl_socket_t socket, int events) {
  round(socket, events);
  run_what_is_due();
}

void Lane::round(curl_socket_t socket, int events) {
  int running = 0;
  in_libcurl_ = true;
  curl_multi_socket_action(multi_, socket, events, &running);
  in_libcurl_ = false;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
  }
  // Connections closed meanwhile may have ended the closing of idle ones.
  size_pool();
}

void Lane::run_what_is_due() {
  // A few rounds right away; after that the lane gives the other work of its
  // thread a turn (a long body asks for one round after another).
  for (int rounds = 0; run_now_ && multi_ != nullptr; ++rounds) {
    run_now_ = false;
    if (rounds == 4) {
      asio::defer(*serial_, [self = shared_from_this()] {
        if (self->multi_ != nullptr) self->act(CURL_SOCKET_TIMEOUT, 0);
      });
      return;
    }
    round(CURL_SOCKET_TIMEOUT, 0);
  }
}

int Lane::on_socket(CURL*, curl_socket_t socket, int what, void* self, void* known) {
  static_cast<Lane*>(self)->watch(socket, what, static_cast<Watch*>(known));
  return 0;
}

void Lane::watch(curl_socket_t socket, int what, Watch* known) {
  if (what == CURL_POLL_REMOVE) {
    if (const auto found = watches_.find(socket); found != watches_.end()) {
      found->second->stop();
      watches_.erase(found);
    }
    return;
  }
  auto& slot = watches_[socket];
  if (known == nullptr || slot.get() != known) {
    // A socket new to libcurl; a watch left under its number belonged to
    // a socket that has gone.
    if (slot) slot->stop();
    slot = std::make_shared<Watch>(executor_, socket);
    asio::error_code error;
    slot->descriptor.assign(socket, error);
    if (error) {
      // Unwatchable: libcurl learns of it as an error on the socket.
      asio::post(*serial_, [self = shared_from_this(), socket] {
        if (self->multi_ != nullptr) self->act(socket, CURL_CSELECT_ERR);
      });
      slot->stopped = true;
      return;
    }
    curl_multi_assign(multi_, socket, slot.get());
  }
  slot->wanted = what;
  arm(slot);
}

void Lane::arm(const std::shared_ptr<Watch>& watch) {
  wait_for(watch, CURL_POLL_IN);
  wait_for(watch, CURL_POLL_OUT);
}

void Lane::wait_for(const std::shared_ptr<Watch>& watch, int direction) {
  if ((watch->wanted & direction) == 0 || watch->waiting(direction)) return;
  watch->waiting(direction) = true;
  watch->descriptor.async_wait(
      direction == CURL_POLL_IN ? asio::posix::stream_descriptor::wait_read
                                : asio::posix::stream_descriptor::wait_write,
      asio::bind_executor(*serial_, [self = shared_from_this(), watch, direction](asio::error_code error) {
        watch->waiting(direction) = false;
        self->on_ready(watch, direction, error);
      }));
}

void Lane::on_ready(const std::shared_ptr<Watch>& watch, int direction, asio::error_code error) {
  if (watch->stopped || multi_ == nullptr || error == asio::error::operation_aborted) return;
  if ((watch->wanted & direction) == 0) return;  // no longer asked for
  const int event = error ? CURL_CSELECT_ERR : direction == CURL_POLL_IN ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
  act(watch->fd, event);
  if (!watch->stopped) arm(watch);
}

int Lane::on_timer(CURLM*, long timeout_ms, void* self) {
  static_cast<Lane*>(self)->set_timer(timeout_ms);
  return 0;
}

void Lane::set_timer(long timeout_ms) {
  if (!timer_) return;
  wanted_.reset();
  if (timeout_ms == 0 && in_libcurl_) {
    // Asked from inside a call into libcurl, which must not be entered
    // again: the call that is under way runs it once libcurl has returned.
    run_now_ = true;
  } else if (timeout_ms == 0) {
    asio::defer(*serial_, [self = shared_from_this()] {
      if (self->multi_ != nullptr) self->act(CURL_SOCKET_TIMEOUT, 0);
    });
  } else if (timeout_ms > 0) {
    wanted_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
    if (!armed_ || *wanted_ < *armed_) arm_timer();
  }
}

void Lane::arm_timer() {
  const auto deadline = std::min(*wanted_, Clock::now() + std::chrono::milliseconds(kLongestTimerMs));
  armed_ = deadline;
  timer_->expires_at(deadline);
  timer_->async_wait(
      asio::bind_executor(*serial_, [self = shared_from_this(), deadline](asio::error_code error) {
        // A wait that was replaced, or that went off just before it was.
        if (error || self->multi_ == nullptr || self->armed_ != deadline) return;
        self->armed_.reset();
        if (!self->wanted_) return;  // libcurl no longer asks for a wake-up
        if (Clock::now() < *self->wanted_) return self->arm_timer();
        self->wanted_.reset();
        self->act(CURL_SOCKET_TIMEOUT, 0);
      }));
}

}  // namespace tarnevo::host
