#pragma once
// Runs the real binary as a child process with pipes for its three standard
// streams, the way an MCP client does.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarnevo::test {

using namespace std::chrono_literals;

// Environment changes for the child: a value sets the variable, nullopt
// removes it. The child starts from this process's environment without any
// TARNEVOCOMIC_* variable, proxy variable or REQUEST_METHOD.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Standard streams the child starts without (closed), as a bit set.
enum ClosedStreams : unsigned { kNoneClosed = 0, kStdinClosed = 1, kStdoutClosed = 2, kStderrClosed = 4 };

// The limits of open descriptors (RLIMIT_NOFILE) the child starts with.
struct DescriptorLimit {
  unsigned long soft = 0;
  unsigned long hard = 0;
};

class ServerProcess {
 public:
  explicit ServerProcess(EnvChanges env = {}, std::string working_dir = {},
                         unsigned closed_streams = kNoneClosed,
                         std::optional<DescriptorLimit> descriptors = {});
  ~ServerProcess();  // kills the child if it still runs
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  void send(std::string_view bytes);      // raw bytes to standard input
  // As much of `bytes` as the server takes before it has stopped reading for
  // `patience`, without reading its output meanwhile; how much that was.
  std::size_t send_unread(std::string_view bytes, std::chrono::milliseconds patience = 1s);
  void send_line(std::string_view line);  // the line and "\n"
  void close_stdin();
  void close_stdout();  // the client stops reading: later writes of the server fail

  // From now on standard output is read at no more than `bytes_per_second`,
  // as a slow client reads it; 0 reads it as fast as it comes.
  void pace_output(std::size_t bytes_per_second);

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
  struct Memory {
    std::size_t resident = 0;
    std::size_t peak = 0;
  };
  Memory memory() const;
  // The peak resident memory of its whole life, in bytes, once wait_exit has
  // seen it exit; 0 before.
  std::size_t peak_at_exit() const { return peak_at_exit_; }
  // The memory once the resident size is at most `resident`, or as it is
  // when `timeout` passes: freed memory goes back a moment after the work.
  Memory memory_once_resident_at_most(std::size_t resident, std::chrono::milliseconds timeout = 5s) const;

  // The signal that ended the child, 0 when it exited or still runs.
  int term_signal() const { return signal_; }

  // Everything the child wrote to standard error so far (all of it after exit).
  std::string stderr_text();

  pid_t pid() const { return pid_; }

  // The child's limits of open descriptors as it has them now.
  DescriptorLimit descriptor_limit() const;

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::string out_buffer_;
  std::size_t out_taken_ = 0;  // the bytes of out_buffer_ already given as lines
  std::string err_buffer_;
  int status_ = -1;
  int signal_ = 0;
  std::size_t pace_ = 0;  // bytes per second, 0 for no limit
  std::chrono::steady_clock::time_point paced_since_;
  std::size_t paced_bytes_ = 0;  // read since paced_since_
  std::size_t peak_at_exit_ = 0;

  // Moves whatever the child has written into the buffers, waiting up to
  // `timeout` for the first byte; false when nothing arrived.
  bool pump(std::chrono::milliseconds timeout, bool read_output = true);
};

}  // namespace tarnevo::test
