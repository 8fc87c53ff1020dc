#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tarnevo::support {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Lines taken are cut off the buffer only now and then: once this much has
// been taken and it is more than what is left, so that reading many lines
// does not move the rest of the buffer for each, nor a long line that
// arrives piece by piece for each piece.
constexpr std::size_t kCompactAt = std::size_t{1} << 20;

void check(int rc, const char* what) {
  if (rc != 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(rc));
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int poll_ms(std::chrono::milliseconds timeout) {
  if (timeout < 0ms) return -1;
  return timeout.count() > INT_MAX ? INT_MAX : static_cast<int>(timeout.count());
}

std::string proc_path(pid_t pid, const char* name) { return "/proc/" + std::to_string(pid) + "/" + name; }

}  // namespace

std::string initialize_line(std::string_view client_name, std::string_view client_version) {
  std::string line =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
      R"("capabilities":{},"clientInfo":{"name":")";
  line += client_name;
  line += R"(","version":")";
  line += client_version;
  line += "\"}}}\n";
  return line;
}

ChildProcess::ChildProcess(const ChildSpec& spec) {
  // A write to a child that has gone must fail here, not end this process.
  ::signal(SIGPIPE, SIG_IGN);

  // pipes[n] is the pipe for the child's descriptor n; the child's end is
  // [0] for standard input and [1] for the two outputs.
  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  posix_spawn_file_actions_t actions;
  check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
  for (int n = 0; n < 3; ++n) {
    const int child_end = n == 0 ? 0 : 1;
    switch (spec.streams[static_cast<std::size_t>(n)]) {
      case Stream::kClosed: check(posix_spawn_file_actions_addclose(&actions, n), "addclose"); break;
      case Stream::kNull:
        check(posix_spawn_file_actions_addopen(&actions, n, "/dev/null", n == 0 ? O_RDONLY : O_WRONLY, 0),
              "addopen");
        break;
      case Stream::kPipe:
        if (::pipe2(pipes[n], O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        check(posix_spawn_file_actions_adddup2(&actions, pipes[n][child_end], n), "adddup2");
        break;
    }
  }
  if (!spec.working_dir.empty()) {
    check(posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir.c_str()), "addchdir");
  }

  std::vector<std::string> words = spec.argv;
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries = spec.env;
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close_fd(pipes[0][0]);
  close_fd(pipes[1][1]);
  close_fd(pipes[2][1]);
  in_fd_ = pipes[0][1];
  out_fd_ = pipes[1][0];
  err_fd_ = pipes[2][0];
  for (int fd : {in_fd_, out_fd_, err_fd_}) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  if (rc != 0) {
    pid_ = -1;
    close_input();
    close_output();
    close_fd(err_fd_);
    check(rc, ("posix_spawn " + spec.argv.at(0)).c_str());
  }
}

ChildProcess::~ChildProcess() {
  kill();
  close_input();
  close_output();
  close_fd(err_fd_);
}

void ChildProcess::kill() {
  if (pid_ <= 0 || exit_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  rusage usage{};
  if (::wait4(pid_, &status, 0, &usage) == pid_) {
    exit_ = Exit{128 + SIGKILL, SIGKILL, static_cast<std::size_t>(usage.ru_maxrss) * 1024};
  }
}

ChildProcess::Sent ChildProcess::send(std::string_view bytes, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!bytes.empty()) {
    if (in_fd_ < 0) return Sent::kGone;
    const ssize_t n = ::write(in_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EPIPE) return Sent::kGone;
    if (errno != EAGAIN && errno != EINTR) return Sent::kFailed;
    if (limit >= 0ms && Clock::now() > deadline) return Sent::kStalled;
    // Keep the outputs flowing while the input is full; the input is
    // written again as soon as it has room.
    pollfd room{in_fd_, POLLOUT, 0};
    if (::poll(&room, 1, 10) <= 0) fill(0ms);
  }
  return Sent::kAll;
}

void ChildProcess::close_input() { close_fd(in_fd_); }

void ChildProcess::close_output() { close_fd(out_fd_); }

void ChildProcess::pace_output(std::size_t bytes_per_second) {
  pace_ = bytes_per_second;
  paced_since_ = Clock::now();
  paced_bytes_ = 0;
}

bool ChildProcess::read_available(bool read_output) {
  bool progress = false;
  char chunk[65536];
  for (int* fd : {&out_fd_, &err_fd_}) {
    const bool output = fd == &out_fd_;
    if (*fd < 0 || (output && !read_output)) continue;
    if (output) {
      if (taken_ == out_buffer_.size()) {
        out_buffer_.clear();
        taken_ = scanned_ = 0;
      } else if (taken_ > kCompactAt && taken_ * 2 > out_buffer_.size()) {
        out_buffer_.erase(0, taken_);
        scanned_ -= taken_;
        taken_ = 0;
      }
    }
    ssize_t n;
    do {
      n = ::read(*fd, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      (output ? out_buffer_ : err_buffer_).append(chunk, static_cast<std::size_t>(n));
      progress = true;
      if (output && pace_ > 0) {
        paced_bytes_ += static_cast<std::size_t>(n);
        std::this_thread::sleep_until(paced_since_ +
                                      std::chrono::microseconds(paced_bytes_ * 1'000'000 / pace_));
      }
    } else if (n == 0 || errno != EAGAIN) {
      close_fd(*fd);  // the end of that output, or an error that would not pass
      progress = true;
    }
  }
  return progress;
}

bool ChildProcess::fill(std::chrono::milliseconds timeout, bool read_output) {
  if (read_available(read_output)) return true;
  const int out = read_output ? out_fd_ : -1;
  if ((out < 0 && err_fd_ < 0) || timeout == 0ms) return false;
  pollfd fds[] = {{out, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  int ready;
  do {
    ready = ::poll(fds, 2, poll_ms(timeout));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  return read_available(read_output);
}

std::optional<std::string_view> ChildProcess::buffered_line() {
  const std::size_t end = out_buffer_.find('\n', scanned_);
  if (end == std::string::npos) {
    scanned_ = out_buffer_.size();
    return std::nullopt;
  }
  const std::string_view line(out_buffer_.data() + taken_, end - taken_);
  taken_ = scanned_ = end + 1;
  return line;
}

std::optional<std::string_view> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const bool limited = timeout >= 0ms;
  const auto deadline = limited ? Clock::now() + timeout : Clock::time_point{};
  for (;;) {
    if (auto line = buffered_line()) return line;
    if (out_fd_ < 0) return std::nullopt;
    if (!limited) {
      fill(kForever);
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return std::nullopt;
    fill(left);
  }
}

std::optional<ChildProcess::Exit> ChildProcess::wait_exit(std::chrono::milliseconds timeout,
                                                          bool read_output) {
  const auto deadline = Clock::now() + timeout;
  while (!exit_ && pid_ > 0) {
    int status = 0;
    rusage usage{};
    if (::wait4(pid_, &status, WNOHANG, &usage) == pid_) {
      Exit exit;
      exit.peak_resident = static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // given in kilobytes
      if (WIFSIGNALED(status)) {
        exit.signal = WTERMSIG(status);
        exit.code = 128 + exit.signal;
      } else {
        exit.code = WEXITSTATUS(status);
      }
      exit_ = exit;
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    if (!fill(20ms, read_output)) std::this_thread::sleep_for(5ms);
  }
  while (fill(0ms, read_output)) {
  }
  return exit_;
}

Memory ChildProcess::memory() const {
  Memory memory;
  std::ifstream status(proc_path(pid_, "status"));
  std::string name;
  std::size_t kib = 0;
  while (status >> name) {
    if (name == "VmRSS:" && status >> kib) memory.resident = kib * 1024;
    if (name == "VmHWM:" && status >> kib) memory.peak = kib * 1024;
  }
  return memory;
}

double ChildProcess::cpu_seconds() const {
  // Fields 14 and 15 of /proc/<pid>/stat; the second field, the command in
  // parentheses, may hold blanks, so counting starts after its ")".
  std::ifstream stat(proc_path(pid_, "stat"));
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int field = 3; field < 14; ++field) fields >> skip;
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ChildProcess::context_switches() const {
  double total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(proc_path(pid_, "task"), error)) {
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

DescriptorLimit ChildProcess::descriptor_limit() const {
  std::ifstream limits(proc_path(pid_, "limits"));
  DescriptorLimit limit;
  for (std::string line; std::getline(limits, line);) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream words(line.substr(std::string_view("Max open files").size()));
    words >> limit.soft >> limit.hard;
  }
  return limit;
}

}  // namespace tarnevo::support
