#pragma once
// libcurl's multi interface on the Asio reactor. libcurl tells which sockets
// it wants watched (on_socket) and when it wants to be woken (on_timer); a
// lane waits for that readiness with Asio and hands it back to libcurl.
// Every call into a multi handle runs on its lane's one thread: the worker
// that owns the lane, or a strand for a lane on an io_context that several
// threads run. So libcurl enters each handle from one thread at a time, and
// no thread of the client's own exists.
#include <curl/curl.h>

#include <asio/any_io_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>

#include "host/curl_transfer.hpp"
#include "host/idle_budget.hpp"

namespace tarnevo::host {

// A socket that libcurl asked to have watched. The descriptor stays
// libcurl's: it is released, never closed, before the watch goes.
struct Watch {
  Watch(const asio::any_io_executor& executor, curl_socket_t socket) : descriptor(executor), fd(socket) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch() { stop(); }

  void stop() {
    stopped = true;
    if (descriptor.is_open()) {
      asio::error_code ignored;
      descriptor.cancel(ignored);
      descriptor.release();
    }
  }

  bool& waiting(int direction) { return direction == CURL_POLL_IN ? reading : writing; }

  asio::posix::stream_descriptor descriptor;
  curl_socket_t fd;
  int wanted = 0;  // CURL_POLL_IN, CURL_POLL_OUT or both
  bool reading = false;
  bool writing = false;
  bool stopped = false;
};

// One multi handle with its own timer and pool of connections.
// libcurl's work for a call (finding a connection, sending, reading the
// reply) is serialized per multi handle, so the client spreads its calls
// over a few lanes; each lane reuses the connections its own calls leave,
// and keeps its idle ones within its part of the client's `idle_budget`.
class Lane final : public std::enable_shared_from_this<Lane> {
  using Clock = std::chrono::steady_clock;

 public:
  // `single_thread`: only one thread runs the executor's io_context, so the
  // lane needs no strand of its own. `index`: the lane's number in `idle_budget`.
  Lane(asio::any_io_executor executor, bool single_thread, std::chrono::seconds idle_limit,
       std::shared_ptr<IdleBudget> idle_budget, std::size_t index);
  ~Lane() { shutdown(); }
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // The calls under way on this lane; the client counts a call in when it
  // chooses the lane, the lane counts it out when it has finished.
  std::size_t load() const { return running_.load(std::memory_order_relaxed); }
  void count_in() { running_.fetch_add(1, std::memory_order_relaxed); }
  void count_out() { running_.fetch_sub(1, std::memory_order_relaxed); }

  void submit(std::unique_ptr<Transfer> transfer);
  void shutdown();

  // The sockets of the lane's connections, which its easy handles open and
  // close through these: so the lane knows how many are idle.
  SocketHooks socket_hooks() { return {&Lane::on_open_socket, &Lane::on_close_socket, this}; }

  // Has the lane look at its idle connections on its own thread; from any
  // thread while the runtime runs.
  void look_at_idle();

 private:
  // False when libcurl cannot make one (out of memory).
  bool open_multi();

  // Closes the pooled connections with the multi handle. Their watches stop
  // first, while the descriptors are still open.
  void close_multi();

  // --- on the lane's thread (serial_) from here on ---

  void start(std::unique_ptr<Transfer> transfer);
  void finish(CURL* easy, CURLcode rc, bool added = true);
  // Goes on with a transfer that waited for the reply budget; libcurl first
  // offers again the bytes it kept.
  void resume(CURL* easy);

  static curl_socket_t on_open_socket(void* self, curlsocktype, curl_sockaddr* address);
  static int on_close_socket(void* self, curl_socket_t socket);

  // Connections not in use: every socket beyond one per transfer.
  std::size_t idle() const { return sockets_ > transfers_.size() ? sockets_ - transfers_.size() : 0; }
  // Tells the idle budget after every change, and notes the fewest of the
  // window.
  void count_idle();
  // Sets libcurl's pool size so that a connection handed back closes the
  // oldest idle one once the lane holds its share, or while it has
  // connections to close.
  void size_pool();
  // Closes idle connections beyond the lane's part of the idle budget: all of
  // them with the multi handle when its last transfer ended the grace ago,
  // otherwise those it has not needed for the grace, as its transfers hand
  // theirs back. Looks again later while it holds more than its part.
  // `ask_others`: when the process then holds more idle ones than that, every
  // other lane looks too (one that kept its connections may now be the
  // one least recently used).
  void trim(bool ask_others);
  void wait_trim(Clock::time_point deadline);
  // Closes the multi handle, and with it every pooled connection.
  void close_pool();

  // libcurl closes an idle connection only when a later transfer on the same
  // multi handle looks at the pool, and a lane may get no further call for
  // good. So once the lane's last transfer has ended, it waits for the idle
  // limit: if it has had no transfer since, every connection it keeps has
  // been idle that long, and it closes them all with its multi handle; the
  // next transfer opens a new one.
  // The wait is not moved for every call that ends meanwhile; when it ends
  // early, it waits on for the rest.
  void wait_idle(Clock::time_point deadline);
  void on_idle(asio::error_code error);
  // One round of libcurl's work for readiness of `socket` (or a time-out),
  // then what it asked to run at once meanwhile.
  void act(curl_socket_t socket, int events);
  void round(curl_socket_t socket, int events);
  void run_what_is_due();
  static int on_socket(CURL*, curl_socket_t socket, int what, void* self, void* known);
  void watch(curl_socket_t socket, int what, Watch* known);
  void arm(const std::shared_ptr<Watch>& watch);

  // One wait at a time per direction, and only while libcurl asks for it.
  void wait_for(const std::shared_ptr<Watch>& watch, int direction);
  void on_ready(const std::shared_ptr<Watch>& watch, int direction, asio::error_code error);
  static int on_timer(CURLM*, long timeout_ms, void* self);

  // libcurl asks for one wake-up at a time, each request replacing the one
  // before. A request for now runs right after the current handler; the
  // timer is only set again for a deadline earlier than the one it waits
  // for, and when it goes off early it waits on for what libcurl last asked.
  // So a call on a pooled connection, for which libcurl asks for now and then
  // for its (endless) connect time-out, costs no timer at all.
  void set_timer(long timeout_ms);
  void arm_timer();
  asio::any_io_executor executor_;
  // What every call into the multi handle runs on; empty once shut down.
  std::optional<asio::any_io_executor> serial_;
  std::optional<asio::steady_timer> timer_;
  std::optional<Clock::time_point> wanted_;  // libcurl's deadline
  std::optional<Clock::time_point> armed_;   // the timer's, when it waits
  std::optional<asio::steady_timer> idle_timer_;
  std::chrono::seconds idle_limit_;
  Clock::time_point idle_since_;  // when the lane's last transfer ended
  bool idle_waiting_ = false;
  std::shared_ptr<IdleBudget> idle_budget_;
  std::size_t index_;
  std::size_t share_;         // the idle connections it keeps at any moment
  std::size_t sockets_ = 0;   // open sockets of its connections
  std::size_t to_close_ = 0;  // idle connections that transfers handing theirs back close first
  long pool_size_ = 0;        // CURLMOPT_MAXCONNECTS as last set; 0: not set on this multi handle
  std::optional<asio::steady_timer> trim_timer_;
  bool trim_waiting_ = false;
  Clock::time_point window_start_ = Clock::now();
  std::size_t min_idle_ = 0;  // the fewest idle connections since window_start_
  bool in_libcurl_ = false;   // inside a call into the multi handle
  bool run_now_ = false;      // libcurl asked to be run again at once meanwhile
  CURLM* multi_ = nullptr;
  std::atomic<std::size_t> running_{0};  // transfers handed to this lane, not yet finished
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
  std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
};

}  // namespace tarnevo::host
