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

class ServerProcess {
 public:
  explicit ServerProcess(EnvChanges env = {}, std::string working_dir = {},
                         unsigned closed_streams = kNoneClosed);
  ~ServerProcess();  // kills the child if it still runs
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  void send(std::string_view bytes);      // raw bytes to standard input
  void send_line(std::string_view line);  // the line and "\n"
  void close_stdin();
  void close_stdout();  // the client stops reading: later writes of the server fail

  // The next line of standard output without its "\n"; nothing at the end of
  // output or when `timeout` passes.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = 10s);

  // Sends initialize (protocol version 2025-11-25, id 0) and reads its reply.
  std::string handshake();

  // Waits for the exit: the exit status, 128 + the signal when a signal ended
  // it, or -1 when it did not exit in time.
  int wait_exit(std::chrono::milliseconds timeout = 10s);

  // The signal that ended the child, 0 when it exited or still runs.
  int term_signal() const { return signal_; }

  // Everything the child wrote to standard error so far (all of it after exit).
  std::string stderr_text();

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::string out_buffer_;
  std::string err_buffer_;
  int status_ = -1;
  int signal_ = 0;

  // Moves whatever the child has written into the buffers, waiting up to
  // `timeout` for the first byte; false when nothing arrived.
  bool pump(std::chrono::milliseconds timeout);
};

}  // namespace tarnevo::test
