/*
 * Starts a server binary as a child process, exchanges JSON messages with it one per line over two
 * pipes, and measures its speed, memory, CPU time and context switches. Outgoing text goes through
 * send(); incoming bytes collect in buffer_ through fill(), and buffered_line() hands out views
 * into that buffer, so a view is good only until the next fill(). The load runs read the CPU and
 * switch counters under /proc before and after their calls and report the differences, so they
 * need the child alive and come before finish().
 */
#include "server_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tarnevo::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The reason comes from errno, so call this before anything else can overwrite it.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Id 0 stays apart from the ids of append_request(), which start at 1.
constexpr std::string_view kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
    "\n";

}  // namespace

ServerProcess::ServerProcess(const std::string& binary, const std::vector<std::string>& env) {
  int in[2], out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. If the child inherited in[1], it
  // would hold its own input open and never see it end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> envp;
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
  const int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, envp.data());
  // The parent also drops the child's two ends; while it held out[1], fill() could never see the
  // end of output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  in_fd_ = in[1];
  out_fd_ = out[0];
  if (spawned != 0) {
    // posix_spawn returns its error number, while fail() looks in errno.
    errno = spawned;
    fail("starting " + binary);
  }
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) finish();
  // Closed only after the child is gone, so output written while it drains still has a reader.
  if (out_fd_ >= 0) ::close(out_fd_);
}

int ServerProcess::finish() {
  if (in_fd_ >= 0) ::close(in_fd_);
  in_fd_ = -1;
  int status = 0;
  // The server drains for at most 5 s after its input ends; past that it hangs.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      // Collects the killed child; its status then gives 128 + 9 = 137.
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ServerProcess::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // A pipe may accept only part of the bytes; the loop sends the rest.
    const ssize_t n = ::write(in_fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("writing to the server");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ServerProcess::fill() {
  if (taken_ == buffer_.size()) {
    buffer_.clear();
    taken_ = scanned_ = 0;
  } else if (taken_ > (1u << 20)) {
    // Erasing moves the unread tail, so it waits until over 1 MiB is taken. scanned_ is never
    // below taken_: 1100000 and 1100300 become 0 and 300.
    buffer_.erase(0, taken_);
    scanned_ -= taken_;
    taken_ = 0;
  }
  char chunk[65536];
  ssize_t n;
  do {
    n = ::read(out_fd_, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n < 0) fail("reading from the server");
  if (n == 0) throw std::runtime_error("the server closed its output");
  buffer_.append(chunk, static_cast<std::size_t>(n));
}

std::optional<std::string_view> ServerProcess::buffered_line() {
  // With "ab\ncd" buffered, the first call gives "ab" and the second sets scanned_ to 5. Once
  // "e\n" arrives, the search resumes at 5 and gives "cde" without rescanning.
  const std::size_t end = buffer_.find('\n', scanned_);
  if (end == std::string::npos) {
    scanned_ = buffer_.size();
    return std::nullopt;
  }
  std::string_view line(buffer_.data() + taken_, end - taken_);
  taken_ = scanned_ = end + 1;
  return line;
}

std::string_view ServerProcess::read_line() {
  for (;;) {
    if (auto line = buffered_line()) return *line;
    fill();
  }
}

void ServerProcess::handshake() {
  send(kInitialize);
  if (read_line().find(R"("protocolVersion")") == std::string_view::npos) {
    throw std::runtime_error("the server did not answer initialize");
  }
}

Memory ServerProcess::memory() const {
  Memory memory;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string key;
  double kib;
  while (status >> key) {
    // The file counts in KiB, so 20480 becomes 20. A label that is absent leaves its field at 0.
    if (key == "VmRSS:" && status >> kib) memory.rss_mib = kib / 1024;
    if (key == "VmHWM:" && status >> kib) memory.peak_mib = kib / 1024;
  }
  return memory;
}

double ServerProcess::cpu_seconds() const {
  // Fields 14 and 15 of /proc/<pid>/stat; the second field, the command in
  // parentheses, may hold blanks, so counting starts after its ")".
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The last ")" is the one sought, since the command may hold some itself; adding 2 also passes
  // the blank, leaving field 3 next.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int field = 3; field < 14; ++field) fields >> skip;
  double user = 0, system = 0;
  fields >> user >> system;
  // The fields count clock ticks: 150 + 50 at 100 ticks a second gives 2 seconds.
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ServerProcess::context_switches() const {
  double total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  std::error_code error;
  // With the error code passed, a directory that can't be opened gives an empty range and a total
  // of 0.
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream status(task.path() / "status");
    std::string key;
    double count;
    while (status >> key) {
      if ((key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") && status >> count) {
        total += count;
      }
    }
  }
  return total;
}

// Method and params go in unescaped, so params must be valid JSON without a line feed.
void ServerProcess::append_request(std::string& out, const Call& call) {
  out += R"({"jsonrpc":"2.0","id":)";
  out += std::to_string(next_id_++);
  out += R"(,"method":")";
  out += call.method;
  out += R"(","params":)";
  out += call.params;
  out += "}\n";
}

LoadRun ServerProcess::sequential(const Call& call, std::size_t calls) {
  LoadRun run;
  run.latencies.reserve(calls);
  std::string request;
  const double cpu_before = cpu_seconds();
  const double switches_before = context_switches();
  const auto first = Clock::now();
  for (std::size_t i = 0; i < calls; ++i) {
    request.clear();
    append_request(request, call);
    const auto start = Clock::now();
    send(request);
    const std::string_view reply = read_line();
    // Taken before the reply is checked, so the search stays out of the latency, in microseconds.
    run.latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (reply.find(call.answered) == std::string_view::npos) ++run.failures;
    ++run.calls;
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - first).count();
  run.cpu_seconds = cpu_seconds() - cpu_before;
  run.context_switches = context_switches() - switches_before;
  return run;
}

// in_flight must be at least 1 when calls is not 0, or fill() waits for a reply to nothing.
// Replies are counted, not matched by id, so their order is free; latencies stay empty.
LoadRun ServerProcess::pipelined(const Call& call, std::size_t in_flight, std::size_t calls) {
  LoadRun run;
  std::string batch;
  std::size_t sent = 0;
  const double cpu_before = cpu_seconds();
  const double switches_before = context_switches();
  const auto start = Clock::now();
  for (; sent < std::min(in_flight, calls); ++sent) append_request(batch, call);
  send(batch);
  while (run.calls < calls) {
    fill();
    batch.clear();
    while (auto reply = buffered_line()) {
      if (reply->find(call.answered) == std::string_view::npos) ++run.failures;
      ++run.calls;
      // One new request per reply keeps the number in flight steady until all are sent. With 5
      // calls and 2 in flight, a read holding two replies puts requests 3 and 4 into one write.
      if (sent < calls) {
        append_request(batch, call);
        ++sent;
      }
    }
    if (!batch.empty()) send(batch);
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpu_seconds = cpu_seconds() - cpu_before;
  run.context_switches = context_switches() - switches_before;
  return run;
}

}  // namespace tarnevo::bench
