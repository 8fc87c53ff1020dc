/*
 * Works out how many worker threads to run, runs them, and keeps a second pool for jobs that
 * block. worker_count() obeys the environment variable if it is set, and otherwise takes the
 * smaller of the usable CPUs and the cgroup quota read through /proc. WorkerThreads runs one
 * io_context on a given number of threads. BlockingPool starts threads on demand; its queue, idle
 * count and thread lists are guarded by one mutex, which is released while a job runs.
 */
#include "main/runtime.hpp"

#include <sched.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "main/json_text.hpp"
#include "main/panic.hpp"

namespace tarnevo::runtime {
namespace {

constexpr std::string_view kWorkerThreadsVariable = "TARNEVOCOMIC_WORKER_THREADS";
constexpr auto kIdleThreadLifetime = std::chrono::seconds(10);

// The whole text must be one decimal number that fits: "8" gives 8, while "", "8 ", "-1" and "max"
// give nothing.
std::optional<std::size_t> parse_count(std::string_view text) {
  std::size_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

// A file that cannot be opened reads as empty text, which the callers then treat as no limit or no
// match.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string_view trim_newline(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

// Keeps empty parts and gives at least one, so "0::/a" at ':' gives "0", "" and "/a". The parts
// are views into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t end; (end = text.find(separator)) != std::string_view::npos;) {
    parts.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  parts.push_back(text);
  return parts;
}

bool names_cpu_controller(std::string_view list) {
  for (const auto name : split(list, ',')) {
    if (name == "cpu") return true;
  }
  return false;
}

// The folder of this process's cgroup in the v2 hierarchy or in the v1
// hierarchy of the cpu controller, found through where that hierarchy is
// mounted (inside a container the mount's root is the container's cgroup).
std::optional<std::string> cgroup_folder(bool v2) {
  std::optional<std::string_view> path;
  const std::string cgroups = read_file("/proc/self/cgroup");
  for (const auto line : split(cgroups, '\n')) {
    const auto fields = split(line, ':');
    if (fields.size() < 3) continue;
    const bool wanted = v2 ? fields[0] == "0" && fields[1].empty() : names_cpu_controller(fields[1]);
    // Cut by length because the path may itself hold colons: in "0::/app" the cut falls at 1 + 0 +
    // 2 = 3.
    if (wanted) path = line.substr(fields[0].size() + fields[1].size() + 2);
  }
  if (!path) return std::nullopt;

  const std::string mounts = read_file("/proc/self/mountinfo");
  for (const auto line : split(mounts, '\n')) {
    const auto fields = split(line, ' ');
    std::size_t dash = 0;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    // The number of optional fields before "-" varies, so type and options are counted from it,
    // while root and mount point stay at 3 and 4.
    if (dash < 5 || dash + 3 >= fields.size()) continue;
    const auto type = fields[dash + 1];
    const bool wanted = v2 ? type == "cgroup2" : type == "cgroup" && names_cpu_controller(fields[dash + 3]);
    if (!wanted) continue;
    const std::string_view root = fields[3];
    std::string_view inside = *path;
    // With root "/box", mount point "/sys/fs/cgroup" and path "/box/a", the result is
    // "/sys/fs/cgroup/a".
    if (root != "/") {
      if (!inside.starts_with(root)) continue;
      inside.remove_prefix(root.size());
    }
    return std::string(fields[4]) + std::string(inside);
  }
  return std::nullopt;
}

std::optional<std::size_t> cgroup_cpu_limit() {
  if (const auto folder = cgroup_folder(true)) {
    const std::string max = read_file(*folder + "/cpu.max");
    const auto parts = split(trim_newline(max), ' ');
    if (parts.size() == 2) {
      // "max 100000" means no quota and gives no number, so the v1 hierarchy is tried next.
      if (const auto cpus = quota_cpus(parts[0], parts[1])) return cpus;
    }
  }
  if (const auto folder = cgroup_folder(false)) {
    return quota_cpus(trim_newline(read_file(*folder + "/cpu.cfs_quota_us")),
                      trim_newline(read_file(*folder + "/cpu.cfs_period_us")));
  }
  return std::nullopt;
}

std::optional<std::size_t> usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts only CPUs this process may run on; the online count is the fallback
  // when the call fails.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    if (const int count = CPU_COUNT(&set); count > 0) return static_cast<std::size_t>(count);
  }
  if (const long online = sysconf(_SC_NPROCESSORS_ONLN); online > 0) {
    return static_cast<std::size_t>(online);
  }
  return std::nullopt;
}

}  // namespace

// Rounds down to whole CPUs but never below one: 250000 over 100000 gives 2, and 50000 over 100000
// gives 1.
std::optional<std::size_t> quota_cpus(std::string_view quota, std::string_view period) {
  const auto q = parse_count(quota);
  const auto p = parse_count(period);
  if (!q || !p || *q == 0 || *p == 0) return std::nullopt;
  return std::max<std::size_t>(1, *q / *p);
}

// A setting that is present but empty, zero or not a number panics instead of falling back to
// detection.
std::size_t worker_count() {
  if (const char* setting = std::getenv(kWorkerThreadsVariable.data())) {
    const std::string_view text = setting;
    if (!is_valid_utf8(text)) {
      panic(std::string(kWorkerThreadsVariable) + " must be valid UTF-8");
    }
    const auto count = parse_count(text);
    if (!count || *count == 0) {
      panic(std::string(kWorkerThreadsVariable) + " must be a positive integer, not \"" +
            std::string(text) + "\"");
    }
    return *count;
  }
  const auto cpus = usable_cpus();
  const auto limit = cgroup_cpu_limit();
  if (cpus && limit) return std::min(*cpus, *limit);
  return cpus ? *cpus : limit.value_or(1);
}

WorkerThreads::WorkerThreads(asio::io_context& io, std::size_t count)
    : io_(io), keep_running_(io.get_executor()) {
  try {
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([&io] { io.run(); });
  } catch (const std::system_error& error) {
    panic(std::string("Failed building the Runtime: ") + error.what());
  }
}

// Handlers still queued are not run, but one already running is waited for, so a worker thread
// must not call this itself.
void WorkerThreads::stop() {
  keep_running_.reset();
  io_.stop();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

// Never deleted, because threads detached by shutdown() may still lock the mutex while the process
// exits.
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
      // A notified thread counts as idle until it holds the lock again, but its job is still
      // queued too. With one idle thread, a second quick job makes 2 > 1 and starts a new thread.
      wake = true;
    } else if (threads_.size() < kMaxThreads) {
      try {
        // The new thread blocks on mutex_ until it has been entered in threads_, so work() finds
        // its own entry.
        std::thread thread([this] { work(); });
        const auto id = thread.get_id();
        threads_.emplace(id, Thread{std::move(thread)});
      } catch (const std::system_error& error) {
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
      // The job's captures are destroyed before the lock is taken again, so their destructors may
      // call submit() without deadlock.
      job = nullptr;
      lock.lock();
      if (const auto me = self(); me != threads_.end()) me->second.busy = false;
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken = wake_.wait_for(lock, kIdleThreadLifetime,
                                      [this] { return !queue_.empty() || stopping_; });
    --idle_;
    // The wait returns the predicate's value, so a job that arrives just at the timeout is still
    // taken.
    if (!woken) break;
  }
  if (const auto me = self(); me != threads_.end()) {
    // A thread cannot join itself, so it leaves its handle for the next submit() or for shutdown()
    // to join.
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
      // A busy thread may be blocked for good, so it is let go; the others see stopping_ and end.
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
  // Joined without the lock, which the waiting threads need in order to wake and leave.
  for (auto& thread : idle) thread.join();
}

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
