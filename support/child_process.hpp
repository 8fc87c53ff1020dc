#pragma once
// A child process spoken to over pipes, as an MCP client speaks to the
// server: the core that the tests and the benchmark share. It spawns, writes
// to standard input while it keeps the outputs flowing, reads standard output
// line by line from one buffer, collects standard error, waits for the exit,
// and reads the child's figures from /proc.
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnevo::support {

// Waits without a time limit.
inline constexpr std::chrono::milliseconds kForever{-1};

// What the child's standard stream n (0, 1, 2) is.
enum class Stream { kPipe, kClosed, kNull };

struct ChildSpec {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::vector<std::string> env;   // "NAME=value" entries: the whole environment
  std::string working_dir;        // empty: this process's
  std::array<Stream, 3> streams{Stream::kPipe, Stream::kPipe, Stream::kPipe};
};

// The limits of open descriptors (RLIMIT_NOFILE) of a process.
struct DescriptorLimit {
  unsigned long soft = 0;
  unsigned long hard = 0;
};

// Resident memory now and at its peak so far, in bytes.
struct Memory {
  std::size_t resident = 0;
  std::size_t peak = 0;
};

// The initialize request (protocol version 2025-11-25, id 0) of a client of
// the given name, with its "\n".
std::string initialize_line(std::string_view client_name, std::string_view client_version);

class ChildProcess {
 public:
  // Throws std::runtime_error when the child cannot be started.
  explicit ChildProcess(const ChildSpec& spec);
  // Kills the child if it still runs; whoever wants it to end on its own
  // closes its input and waits first.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  int input_fd() const { return in_fd_; }  // non-blocking; -1 once closed

  enum class Sent { kAll, kGone, kStalled, kFailed };
  // Writes all of `bytes` to standard input. While the input is full it
  // reads the outputs, so that neither side waits for the other. kGone when
  // the child no longer reads (its input closed), kStalled when it took
  // nothing for `stall`, kFailed on another error (in errno).
  Sent send(std::string_view bytes, std::chrono::milliseconds stall = kForever);
  void close_input();
  void close_output();  // stops reading standard output: later writes of the child fail

  // From now on standard output is read at no more than `bytes_per_second`,
  // as a slow client reads it; 0 reads it as fast as it comes.
  void pace_output(std::size_t bytes_per_second);

  // The next line of standard output without its "\n", valid until the next
  // call that reads output; nothing at the end of the output or once
  // `timeout` has passed.
  std::optional<std::string_view> read_line(std::chrono::milliseconds timeout = kForever);
  // A whole line that has been read already, as read_line gives it.
  std::optional<std::string_view> buffered_line();
  // Reads what the outputs hold, waiting up to `timeout` when they hold
  // nothing yet; standard output only if `read_output`. False when nothing
  // came.
  bool fill(std::chrono::milliseconds timeout, bool read_output = true);

  // Everything read from standard error so far.
  const std::string& errors() const { return err_buffer_; }

  struct Exit {
    int code = -1;                  // the exit status, or 128 + the signal that ended it
    int signal = 0;                 // 0 when it exited
    std::size_t peak_resident = 0;  // the peak resident memory of its life, in bytes
  };
  // Waits up to `timeout` for the exit, reading the outputs meanwhile (a
  // child blocked on a full pipe never exits), standard output only if
  // `read_output`; nothing when it still runs. After the exit it gives the
  // same exit again.
  std::optional<Exit> wait_exit(std::chrono::milliseconds timeout, bool read_output = true);
  // Kills the child and waits for it, unless it has exited already.
  void kill();

  Memory memory() const;
  // CPU time the process has used so far, user and system, in seconds.
  double cpu_seconds() const;
  // Context switches of its threads so far, voluntary or not.
  double context_switches() const;
  // Its limits of open descriptors as it has them now.
  DescriptorLimit descriptor_limit() const;

 private:
  pid_t pid_ = -1;
  std::optional<Exit> exit_;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_buffer_;   // standard output read and not yet taken
  std::size_t taken_ = 0;    // where the untaken part of out_buffer_ begins
  std::size_t scanned_ = 0;  // up to where it holds no line feed
  std::string err_buffer_;
  std::size_t pace_ = 0;  // bytes per second, 0 for no limit
  std::chrono::steady_clock::time_point paced_since_;
  std::size_t paced_bytes_ = 0;  // read since paced_since_

  // One read of each output without waiting; false when neither gave anything.
  bool read_available(bool read_output);
};

}  // namespace tarnevo::support
