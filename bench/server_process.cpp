/*
 * Drives a child server with newline-ended JSON-RPC requests and measures how it copes. Both load
 * methods build requests with one shared id counter, match replies by a text search rather than by
 * id, and report wall time beside the child's CPU time and context switches. Failed writes and
 * ended output surface as exceptions, which abandon the run, while an unexpected reply is merely
 * counted.
 */
#include "server_process.hpp"

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace tarnevo::bench {
namespace {

using Clock = std::chrono::steady_clock;

support::ChildSpec server_spec(const std::string& binary, const std::vector<std::string>& env) {
  support::ChildSpec spec;
  spec.argv = {binary};
  spec.env = env;
  spec.streams[2] = support::Stream::kNull;
  return spec;
}

}  // namespace

ServerProcess::ServerProcess(const std::string& binary, const std::vector<std::string>& env)
    : child_(server_spec(binary, env)) {}

ServerProcess::~ServerProcess() { finish(); }

// Ending the input is the request to stop, so it precedes the wait; a child still running after 10
// s is killed. Gives -1 when even then no exit status is available.
int ServerProcess::finish() {
  child_.close_input();
  // The server drains for at most 5 s after its input ends; past that it hangs.
  auto exit = child_.wait_exit(std::chrono::seconds(10));
  if (!exit) {
    child_.kill();
    exit = child_.wait_exit(std::chrono::seconds(0));
  }
  return exit ? exit->code : -1;
}

void ServerProcess::send(std::string_view bytes) {
  if (child_.send(bytes) != support::ChildProcess::Sent::kAll) {
    throw std::runtime_error(std::string("writing to the server: ") + std::strerror(errno));
  }
}

void ServerProcess::fill() {
  if (!child_.fill(support::kForever)) throw std::runtime_error("the server closed its output");
}

std::string_view ServerProcess::read_line() {
  const auto line = child_.read_line();
  if (!line) throw std::runtime_error("the server closed its output");
  return *line;
}

void ServerProcess::handshake() {
  send(support::initialize_line("bench", "1"));
  // An error reply lacks this key, so it throws just as an unrelated line would.
  if (read_line().find(R"("protocolVersion")") == std::string_view::npos) {
    throw std::runtime_error("the server did not answer initialize");
  }
}

Memory ServerProcess::memory() const {
  const support::Memory memory = child_.memory();
  constexpr double kMiB = 1 << 20;
  return {static_cast<double>(memory.resident) / kMiB, static_cast<double>(memory.peak) / kMiB};
}

// Method and params are spliced in unescaped, so the method must need no JSON escaping and the
// params must be one JSON value without a line feed. With id 7, method "ping" and params "{}" the
// line is {"jsonrpc":"2.0","id":7,"method":"ping","params":{}}.
void ServerProcess::append_request(std::string& out, const Call& call) {
  out += R"({"jsonrpc":"2.0","id":)";
  out += std::to_string(next_id_++);
  out += R"(,"method":")";
  out += call.method;
  out += R"(","params":)";
  out += call.params;
  out += "}\n";
}

LoadRun ServerProcess::sequential(const Call& call, std::size_t calls) {
  LoadRun run;
  run.latencies.reserve(calls);
  std::string request;
  // Readings from before the load are subtracted at the end, which leaves out startup, handshake
  // and earlier runs.
  const double cpu_before = child_.cpu_seconds();
  const double switches_before = child_.context_switches();
  const auto first = Clock::now();
  for (std::size_t i = 0; i < calls; ++i) {
    request.clear();
    append_request(request, call);
    const auto start = Clock::now();
    send(request);
    const std::string_view reply = read_line();
    // Taken before the reply is searched, so a latency covers just the write and the wait for the
    // line.
    run.latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (reply.find(call.answered) == std::string_view::npos) ++run.failures;
    ++run.calls;
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - first).count();
  run.cpu_seconds = child_.cpu_seconds() - cpu_before;
  run.context_switches = child_.context_switches() - switches_before;
  return run;
}

// Records no latencies. `in_flight` must be at least 1 unless `calls` is 0, or the loop waits for
// replies to requests never sent.
LoadRun ServerProcess::pipelined(const Call& call, std::size_t in_flight, std::size_t calls) {
  LoadRun run;
  std::string batch;
  std::size_t sent = 0;
  const double cpu_before = child_.cpu_seconds();
  const double switches_before = child_.context_switches();
  const auto start = Clock::now();
  for (; sent < std::min(in_flight, calls); ++sent) append_request(batch, call);
  send(batch);
  while (run.calls < calls) {
    // Whole lines may be waiting already: a send reads output while the
    // server's input is full.
    batch.clear();
    while (auto reply = child_.buffered_line()) {
      if (reply->find(call.answered) == std::string_view::npos) ++run.failures;
      ++run.calls;
      // Each reply frees one slot until `calls` requests are out. With 4 in flight of 10, three
      // buffered replies make a batch of three, bringing `sent` to 7 and the outstanding requests
      // back to 4.
      if (sent < calls) {
        append_request(batch, call);
        ++sent;
      }
    }
    if (!batch.empty()) {
      send(batch);
    } else if (run.calls < calls) {
      // Reached only with nothing to send and replies still due; waiting after the last reply
      // would block, as no more output is owed.
      fill();
    }
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpu_seconds = child_.cpu_seconds() - cpu_before;
  run.context_switches = child_.context_switches() - switches_before;
  return run;
}

}  // namespace tarnevo::bench
