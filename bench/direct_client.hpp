#pragma once
// The direct call that the server stands for: the same POST, sent by a client
// of its own straight to the studio over keep-alive connections.
#include <cstddef>
#include <string>

#include "load.hpp"

namespace tarnevo::bench {

struct DirectTarget {
  unsigned short port;
  std::string path;  // "/rpc"
  std::string token;
  std::string body;  // the HostRequest the server would send
};

// `calls` POSTs over `in_flight` connections, each sending its next request
// when the previous answer is in, on `threads` threads. Latencies are
// recorded when `record_latencies` is set.
LoadRun run_direct(const DirectTarget& target, std::size_t in_flight, std::size_t calls, std::size_t threads,
                   bool record_latencies);

}  // namespace tarnevo::bench
