#pragma once
// What one load run measured, and the figures drawn from it.
#include <cstddef>
#include <vector>

namespace tarnevo::bench {

struct LoadRun {
  std::size_t calls = 0;          // answered calls
  std::size_t failures = 0;       // answers that were not the studio's success
  double seconds = 0;             // from the first request to the last answer
  double cpu_seconds = 0;         // the server's CPU time over the run (not for direct runs)
  double context_switches = 0;    // the server's context switches over the run (likewise)
  std::vector<double> latencies;  // µs per call, when the run records them

  double per_second() const { return seconds > 0 ? static_cast<double>(calls) / seconds : 0; }
  double cpu_per_call_us() const { return calls > 0 ? cpu_seconds * 1e6 / static_cast<double>(calls) : 0; }
  double switches_per_call() const { return calls > 0 ? context_switches / static_cast<double>(calls) : 0; }
};

// The q-quantile (0 ≤ q ≤ 1) by the nearest rank; 0 for no values.
double quantile(std::vector<double> values, double q);

}  // namespace tarnevo::bench
