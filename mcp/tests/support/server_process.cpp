#include "support/server_process.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

extern char** environ;

namespace tarnevo::test {
namespace {

using Clock = std::chrono::steady_clock;
using support::ChildProcess;

// Variables that would change what the server does, so no test inherits them
// from the shell that runs it.
bool is_filtered(std::string_view name) {
  static const std::set<std::string_view> names = {"ALL_PROXY",  "all_proxy",   "HTTP_PROXY",
                                                   "http_proxy", "HTTPS_PROXY", "https_proxy",
                                                   "NO_PROXY",   "no_proxy",    "REQUEST_METHOD"};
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

support::ChildSpec server_spec(const EnvChanges& env, std::string working_dir, unsigned closed_streams,
                               const std::optional<DescriptorLimit>& descriptors) {
  support::ChildSpec spec;
  spec.argv = {TARNEVO_BINARY};
  if (descriptors) {
    // posix_spawn sets no limits: a shell sets them and becomes the server,
    // which keeps the child's process id.
    spec.argv = {"/bin/sh", "-c",
                 "ulimit -S -n " + std::to_string(descriptors->soft) + " && ulimit -H -n " +
                     std::to_string(descriptors->hard) + " && exec \"$0\"",
                 TARNEVO_BINARY};
  }
  spec.env = child_environment(env);
  spec.working_dir = std::move(working_dir);
  for (std::size_t n = 0; n < 3; ++n) {
    if (closed_streams & (1u << n)) spec.streams[n] = support::Stream::kClosed;
  }
  return spec;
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

}  // namespace

ServerProcess::ServerProcess(EnvChanges env, std::string working_dir, unsigned closed_streams,
                             std::optional<DescriptorLimit> descriptors)
    : child_(server_spec(env, std::move(working_dir), closed_streams, descriptors)) {}

ServerProcess::~ServerProcess() {
  if (!exit_) {
    // Ending the input lets the child exit on its own, so that the checks a
    // sanitized build makes at exit (leaks) still run; it is killed only when
    // it does not end in time.
    close_stdin();
    if (wait_exit(kExitGrace) < 0) child_.kill();
  }
  // A sanitized child that found a fault fails the test, whatever the test
  // itself looked at.
  if (const std::string err = stderr_text(); has_sanitizer_report(err)) {
    ADD_FAILURE() << "the server's sanitizer reported a fault; its standard error:\n" << err;
  }
}

void ServerProcess::send(std::string_view bytes) {
  switch (child_.send(bytes, 60s)) {
    case ChildProcess::Sent::kAll:
    case ChildProcess::Sent::kGone:  // the server no longer reads; what it has is what counts
      return;
    case ChildProcess::Sent::kFailed:
      ADD_FAILURE() << "writing to the server's standard input: " << std::strerror(errno);
      return;
    case ChildProcess::Sent::kStalled:
      ADD_FAILURE() << "the server stopped reading its standard input";
      return;
  }
}

std::size_t ServerProcess::send_unread(std::string_view bytes, std::chrono::milliseconds patience) {
  const int fd = child_.input_fd();
  std::size_t sent = 0;
  auto give_up = Clock::now() + patience;
  while (sent < bytes.size() && fd >= 0) {
    const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      give_up = Clock::now() + patience;
      continue;
    }
    if (errno != EAGAIN && errno != EINTR) break;
    if (Clock::now() > give_up) break;
    pollfd room{fd, POLLOUT, 0};
    ::poll(&room, 1, 10);
  }
  return sent;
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

std::optional<std::string> ServerProcess::read_line(std::chrono::milliseconds timeout) {
  const auto line = child_.read_line(timeout);
  if (!line) return std::nullopt;
  return std::string(*line);
}

std::string ServerProcess::handshake() {
  send(support::initialize_line("test-client", "1.0.0"));
  auto reply = read_line();
  if (!reply) {
    ADD_FAILURE() << "no reply to initialize; standard error: " << stderr_text();
    return {};
  }
  return *reply;
}

int ServerProcess::wait_exit(std::chrono::milliseconds timeout, bool read_output) {
  if (auto exit = child_.wait_exit(timeout, read_output)) exit_ = exit;
  return exit_ ? exit_->code : -1;
}

std::string ServerProcess::stderr_text() {
  while (child_.fill(0ms)) {
  }
  return child_.errors();
}

}  // namespace tarnevo::test
