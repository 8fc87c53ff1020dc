#include "support/server_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace tarnevo::test {
namespace {

using Clock = std::chrono::steady_clock;

// Variables that would change what the server does, so no test inherits them
// from the shell that runs it.
bool is_filtered(std::string_view name) {
  static const std::set<std::string_view> names = {
      "ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy",     "HTTPS_PROXY",
      "https_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"};
  return name.starts_with("TARNEVOCOMIC_") || names.contains(name);
}

std::vector<std::string> child_environment(const EnvChanges& changes) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string name(text.substr(0, text.find('=')));
    if (!is_filtered(name) && !changes.contains(name)) env.emplace_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) env.push_back(name + "=" + *value);
  }
  // The suite runs some programs again with a given number of workers; a
  // test that sets the number itself keeps its own.
  const char* workers = std::getenv("TARNEVO_TEST_WORKER_THREADS");
  if (workers != nullptr && !changes.contains("TARNEVOCOMIC_WORKER_THREADS")) {
    env.push_back(std::string("TARNEVOCOMIC_WORKER_THREADS=") + workers);
  }
  return env;
}

void check(int rc, const char* what) {
  if (rc != 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(rc));
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// How long a child still running at the end of a test may take to exit
// after its input ends: the drain of calls still running, slowed down by a
// sanitizer.
constexpr auto kExitGrace = 20s;

// Every sanitizer ends its report with a line "SUMMARY: <Name>Sanitizer: ...".
bool has_sanitizer_report(std::string_view err) {
  for (auto at = err.find("SUMMARY: "); at != std::string_view::npos; at = err.find("SUMMARY: ", at + 1)) {
    const std::string_view line = err.substr(at, err.find('\n', at) - at);
    if ((at == 0 || err[at - 1] == '\n') && line.find("Sanitizer") != std::string_view::npos) return true;
  }
  return false;
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

ServerProcess::ServerProcess(EnvChanges env, std::string working_dir, unsigned closed_streams,
                             std::optional<DescriptorLimit> descriptors) {
  // A write to a server that has gone must fail here, not kill the test.
  ::signal(SIGPIPE, SIG_IGN);

  // pipes[n] is the pipe for the child's descriptor n; the child's end is
  // [0] for standard input and [1] for the two outputs.
  std::array<std::array<int, 2>, 3> pipes{{{-1, -1}, {-1, -1}, {-1, -1}}};
  posix_spawn_file_actions_t actions;
  check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
  for (int n = 0; n < 3; ++n) {
    auto& ends = pipes[static_cast<std::size_t>(n)];
    if (closed_streams & (1u << n)) {
      check(posix_spawn_file_actions_addclose(&actions, n), "addclose");
      continue;
    }
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    check(posix_spawn_file_actions_adddup2(&actions, ends[n == 0 ? 0 : 1], n), "adddup2");
  }
  if (!working_dir.empty()) {
    check(posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str()), "addchdir");
  }

  std::vector<std::string> env_text = child_environment(env);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char binary[] = TARNEVO_BINARY;
  std::vector<std::string> words{binary};
  if (descriptors) {
    // posix_spawn sets no limits: a shell sets them and becomes the server,
    // which keeps the child's process id.
    words = {"/bin/sh", "-c",
             "ulimit -S -n " + std::to_string(descriptors->soft) + " && ulimit -H -n " +
                 std::to_string(descriptors->hard) + " && exec \"$0\"",
             binary};
  }
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  for (std::size_t n = 0; n < 3; ++n) close_fd(pipes[n][n == 0 ? 0 : 1]);
  stdin_fd_ = pipes[0][1];
  stdout_fd_ = pipes[1][0];
  stderr_fd_ = pipes[2][0];
  for (int fd : {stdin_fd_, stdout_fd_, stderr_fd_}) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  if (rc != 0) {
    pid_ = -1;
    check(rc, "posix_spawn " TARNEVO_BINARY);
  }
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0 && status_ < 0) {
    // Ending the input lets the child exit on its own, so that the checks a
    // sanitized build makes at exit (leaks) still run; it is killed only when
    // it does not end in time.
    close_stdin();
    if (wait_exit(kExitGrace) < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A sanitized child that found a fault fails the test, whatever the test
  // itself looked at.
  if (const std::string err = stderr_text(); has_sanitizer_report(err)) {
    ADD_FAILURE() << "the server's sanitizer reported a fault; its standard error:\n" << err;
  }
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
}

bool ServerProcess::pump(std::chrono::milliseconds timeout, bool read_output) {
  const int out = read_output ? stdout_fd_ : -1;
  std::array<pollfd, 2> fds{{{out, POLLIN, 0}, {stderr_fd_, POLLIN, 0}}};
  if (out < 0 && stderr_fd_ < 0) return false;
  if (::poll(fds.data(), fds.size(), static_cast<int>(timeout.count())) <= 0) return false;
  bool progress = false;
  for (auto [fd, buffer] : {std::pair{&stdout_fd_, &out_buffer_}, std::pair{&stderr_fd_, &err_buffer_}}) {
    if (fd == &stdout_fd_ && !read_output) continue;
    char chunk[65536];
    while (*fd >= 0) {
      const ssize_t n = ::read(*fd, chunk, sizeof chunk);
      if (n > 0) {
        buffer->append(chunk, static_cast<std::size_t>(n));
        progress = true;
        if (fd == &stdout_fd_ && pace_ > 0) {
          paced_bytes_ += static_cast<std::size_t>(n);
          std::this_thread::sleep_until(paced_since_ + std::chrono::microseconds(paced_bytes_ * 1'000'000 / pace_));
          break;
        }
      } else if (n == 0) {
        close_fd(*fd);
        progress = true;
      } else if (errno != EINTR) {
        break;  // EAGAIN: nothing more for now
      }
    }
  }
  return progress;
}

void ServerProcess::pace_output(std::size_t bytes_per_second) {
  pace_ = bytes_per_second;
  paced_since_ = Clock::now();
  paced_bytes_ = 0;
}

void ServerProcess::send(std::string_view bytes) {
  const auto deadline = Clock::now() + 60s;
  while (!bytes.empty() && stdin_fd_ >= 0) {
    const ssize_t n = ::write(stdin_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EPIPE) return;  // the server no longer reads; what it has is what counts
    if (errno != EAGAIN && errno != EINTR) {
      ADD_FAILURE() << "writing to the server's standard input: " << std::strerror(errno);
      return;
    }
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the server stopped reading its standard input";
      return;
    }
    // Keep the server's output flowing while its input is full, so that
    // neither side waits for the other; the input is written again as soon
    // as it has room.
    pollfd out{stdin_fd_, POLLOUT, 0};
    if (::poll(&out, 1, 10) <= 0) pump(0ms);
  }
}

std::size_t ServerProcess::send_unread(std::string_view bytes, std::chrono::milliseconds patience) {
  std::size_t sent = 0;
  auto give_up = Clock::now() + patience;
  while (sent < bytes.size() && stdin_fd_ >= 0) {
    const ssize_t n = ::write(stdin_fd_, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      give_up = Clock::now() + patience;
      continue;
    }
    if (errno != EAGAIN && errno != EINTR) break;
    if (Clock::now() > give_up) break;
    pollfd room{stdin_fd_, POLLOUT, 0};
    ::poll(&room, 1, 10);
  }
  return sent;
}

DescriptorLimit ServerProcess::descriptor_limit() const {
  std::ifstream limits("/proc/" + std::to_string(pid_) + "/limits");
  DescriptorLimit limit;
  for (std::string line; std::getline(limits, line);) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream words(line.substr(std::string_view("Max open files").size()));
    words >> limit.soft >> limit.hard;
  }
  return limit;
}

ServerProcess::Memory ServerProcess::memory() const {
  Memory memory;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string name;
  std::size_t kib = 0;
  while (status >> name) {
    if (name == "VmRSS:" && status >> kib) memory.resident = kib * 1024;
    if (name == "VmHWM:" && status >> kib) memory.peak = kib * 1024;
  }
  return memory;
}

ServerProcess::Memory ServerProcess::memory_once_resident_at_most(std::size_t resident,
                                                                  std::chrono::milliseconds timeout) const {
  const auto give_up = Clock::now() + timeout;
  auto now = memory();
  while (now.resident > resident && Clock::now() < give_up) {
    std::this_thread::sleep_for(50ms);
    now = memory();
  }
  return now;
}

void ServerProcess::send_line(std::string_view line) {
  std::string bytes(line);
  bytes.push_back('\n');
  send(bytes);
}

void ServerProcess::close_stdin() { close_fd(stdin_fd_); }

void ServerProcess::close_stdout() { close_fd(stdout_fd_); }

std::optional<std::string> ServerProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // A long line arrives in many pieces; each is searched once. Lines taken
  // are cut off the buffer only now and then, so that reading many lines
  // from a full buffer does not move the rest of it for each.
  std::size_t searched = out_taken_;
  for (;;) {
    if (const auto end = out_buffer_.find('\n', searched); end != std::string::npos) {
      std::string line = out_buffer_.substr(out_taken_, end - out_taken_);
      out_taken_ = end + 1;
      if (out_taken_ * 2 > out_buffer_.size()) {
        out_buffer_.erase(0, out_taken_);
        out_taken_ = 0;
      }
      return line;
    }
    searched = out_buffer_.size();
    if (stdout_fd_ < 0 || Clock::now() >= deadline) return std::nullopt;
    pump(std::chrono::milliseconds(remaining_ms(deadline)));
  }
}

std::string ServerProcess::handshake() {
  send_line(
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
      R"("capabilities":{},"clientInfo":{"name":"test-client","version":"1.0.0"}}})");
  auto reply = read_line();
  if (!reply) {
    ADD_FAILURE() << "no reply to initialize; standard error: " << stderr_text();
    return {};
  }
  return *reply;
}

int ServerProcess::wait_exit(std::chrono::milliseconds timeout, bool read_output) {
  const auto deadline = Clock::now() + timeout;
  while (status_ < 0) {
    int wstatus = 0;
    rusage usage{};
    const pid_t done = ::wait4(pid_, &wstatus, WNOHANG, &usage);
    if (done == pid_) {
      peak_at_exit_ = static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // given in kilobytes
      if (WIFSIGNALED(wstatus)) {
        signal_ = WTERMSIG(wstatus);
        status_ = 128 + signal_;
      } else {
        status_ = WEXITSTATUS(wstatus);
      }
      break;
    }
    if (Clock::now() >= deadline) return -1;
    // Drain the outputs meanwhile: a child blocked on a full pipe never exits.
    if (!pump(20ms, read_output)) ::usleep(5000);
  }
  while (pump(0ms, read_output)) {
  }
  return status_;
}

std::string ServerProcess::stderr_text() {
  while (pump(0ms)) {
  }
  return err_buffer_;
}

}  // namespace tarnevo::test
