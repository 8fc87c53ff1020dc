#pragma once
// What the process reads from its environment once, at start. The variables
// that a tool call reads anew each time (the endpoint file, the token, the
// data folders) are read where the call reads them.
#include <chrono>
#include <cstddef>
#include <string>

namespace tarnevo {

struct Settings {
  // TARNEVOCOMIC_MCP_SOURCE unchanged when it is set and valid UTF-8,
  // otherwise "Claude (sidecar)": sent as "source" with every call.
  std::string source_label;
  // TARNEVOCOMIC_WORKER_THREADS, otherwise the CPUs the process may use.
  std::size_t worker_threads = 1;
  // TARNEVOCOMIC_IDLE_CONNECTION_SECONDS, otherwise 90 s: how long a pooled
  // connection to the studio may stay idle.
  std::chrono::seconds idle_connection_limit{90};
};

// Reads the settings. A number that is set must be a positive decimal
// integer, digits only: any other value ends the process with a report that
// names the variable, before anything else is done.
Settings read_settings();

}  // namespace tarnevo
