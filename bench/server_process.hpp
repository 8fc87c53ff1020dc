#pragma once
// The server under measurement: the real binary as a child process, spoken to
// over pipes the way an MCP client does.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "load.hpp"

namespace tarnevo::bench {

struct Memory {
  double rss_mib = 0;   // VmRSS
  double peak_mib = 0;  // VmHWM
};

// One kind of request: its method and params (compact JSON), and a text that
// every reply of the expected kind holds.
struct Call {
  std::string_view method;
  std::string_view params;
  std::string_view answered;
};

class ServerProcess {
 public:
  // Starts `binary` with `env` ("NAME=value" entries) as its whole
  // environment; its standard error goes to /dev/null.
  ServerProcess(const std::string& binary, const std::vector<std::string>& env);
  ~ServerProcess();  // closes its input and waits for its exit
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Sends initialize and reads its reply; throws when no reply comes.
  void handshake();
  Memory memory() const;
  // CPU time the process has used so far, user and system, in seconds.
  double cpu_seconds() const;
  // Context switches of its threads so far, voluntary or not.
  double context_switches() const;

  // `calls` requests, one after another, each timed.
  LoadRun sequential(const Call& call, std::size_t calls);
  // `calls` requests kept `in_flight` at a time: a new request goes out as
  // each reply comes in.
  LoadRun pipelined(const Call& call, std::size_t in_flight, std::size_t calls);

  // Closes its input and gives its exit status (128 + signal when killed).
  int finish();

 private:
  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  std::string buffer_;          // output read and not yet taken
  std::size_t taken_ = 0;       // where the untaken part of buffer_ begins
  std::size_t scanned_ = 0;     // up to where it holds no line feed
  std::size_t next_id_ = 1;

  void send(std::string_view bytes);
  void append_request(std::string& out, const Call& call);
  std::optional<std::string_view> buffered_line();  // a whole line already read
  std::string_view read_line();                     // throws at the end of output
  void fill();                                      // reads more output
};

}  // namespace tarnevo::bench
