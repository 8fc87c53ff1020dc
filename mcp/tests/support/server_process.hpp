#pragma once
// Runs the real binary as a child process with pipes for its three standard
// streams, the way an MCP client does: the tests' conveniences on the
// child-process core that the benchmark shares.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "child_process.hpp"

namespace tarnevo::test {

using namespace std::chrono_literals;

// Environment changes for the child: a value sets the variable, nullopt
// removes it. The child starts from this process's environment without any
// TARNEVOCOMIC_* variable, proxy variable or REQUEST_METHOD.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Standard streams the child starts without (closed), as a bit set.
enum ClosedStreams : unsigned { kNoneClosed = 0, kStdinClosed = 1, kStdoutClosed = 2, kStderrClosed = 4 };

// The limits of open descriptors (RLIMIT_NOFILE) the child starts with.
using support::DescriptorLimit;

class ServerProcess {
 public:
  explicit ServerProcess(EnvChanges env = {}, std::string working_dir = {},
                         unsigned closed_streams = kNoneClosed,
                         std::optional<DescriptorLimit> descriptors = {});
  ~ServerProcess();  // ends the child if it still runs
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  void send(std::string_view bytes);  // raw bytes to standard input
  // As much of `bytes` as the server takes before it has stopped reading for
  // `patience`, without reading its output meanwhile; how much that was.
  std::size_t send_unread(std::string_view bytes, std::chrono::milliseconds patience = 1s);
  void send_line(std::string_view line);  // the line and "\n"
  void close_stdin() { child_.close_input(); }
  // The client stops reading: later writes of the server fail.
  void close_stdout() { child_.close_output(); }

  // From now on standard output is read at no more than `bytes_per_second`,
  // as a slow client reads it; 0 reads it as fast as it comes.
  void pace_output(std::size_t bytes_per_second) { child_.pace_output(bytes_per_second); }

  // The next line of standard output without its "\n"; nothing at the end of
  // output or when `timeout` passes.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = 10s);

  // Sends initialize (protocol version 2025-11-25, id 0) and reads its reply.
  std::string handshake();

  // Waits for the exit: the exit status, 128 + the signal when a signal ended
  // it, or -1 when it did not exit in time. Standard output is read on the
  // way unless `read_output` is false: a client that has stopped reading.
  int wait_exit(std::chrono::milliseconds timeout = 10s, bool read_output = true);

  // The server's resident memory now and at its peak so far, in bytes.
  using Memory = support::Memory;
  Memory memory() const { return child_.memory(); }
  // The peak resident memory of its whole life, in bytes, once wait_exit has
  // seen it exit; 0 before.
  std::size_t peak_at_exit() const { return exit_ ? exit_->peak_resident : 0; }
  // The memory once the resident size is at most `resident`, or as it is
  // when `timeout` passes: freed memory goes back a moment after the work.
  Memory memory_once_resident_at_most(std::size_t resident, std::chrono::milliseconds timeout = 5s) const;

  // The signal that ended the child, 0 when it exited or still runs.
  int term_signal() const { return exit_ ? exit_->signal : 0; }

  // Everything the child wrote to standard error so far (all of it after exit).
  std::string stderr_text();

  pid_t pid() const { return child_.pid(); }

  // The child's limits of open descriptors as it has them now.
  DescriptorLimit descriptor_limit() const { return child_.descriptor_limit(); }

 private:
  support::ChildProcess child_;
  std::optional<support::ChildProcess::Exit> exit_;
};

}  // namespace tarnevo::test
