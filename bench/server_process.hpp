#pragma once
// The server under measurement: the real binary as a child process, spoken to
// over pipes the way an MCP client does, and the load the benchmark puts on
// it. The child process itself is the core the tests share.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.hpp"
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

  // Sends initialize and reads its reply; throws when no reply comes.
  void handshake();
  Memory memory() const;

  // `calls` requests, one after another, each timed.
  LoadRun sequential(const Call& call, std::size_t calls);
  // `calls` requests kept `in_flight` at a time: a new request goes out as
  // each reply comes in.
  LoadRun pipelined(const Call& call, std::size_t in_flight, std::size_t calls);

  // Closes its input and gives its exit status (128 + signal when killed).
  int finish();

 private:
  support::ChildProcess child_;
  std::size_t next_id_ = 1;

  void send(std::string_view bytes);
  void append_request(std::string& out, const Call& call);
  std::string_view read_line();  // throws at the end of output
  void fill();                   // reads more output; throws at its end
};

}  // namespace tarnevo::bench
