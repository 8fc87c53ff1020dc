// The server's cost beside the direct call it stands for, measured in one
// run: start-up, tools/list, get_chapter round trips, calls per second at
// several depths of concurrency and resident memory, each beside the same
// POST sent straight to the same studio. Prints one table and writes it as
// JSON.
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "direct_client.hpp"
#include "fast_studio.hpp"
#include "server_process.hpp"

// The process's own environment: NAME=value strings, ended by a null pointer.
extern char** environ;

namespace tarnevo::bench {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The defaults named here repeat those in Options, so change both together.
constexpr const char* kUsage =
    "usage: bench_driver [--quick] [--binary PATH] [--json PATH] [--studio-threads N] [--client-threads N]\n"
    "  --quick             fewer requests per figure (under a minute)\n"
    "  --binary PATH       the server to measure (default: the one built beside the driver)\n"
    "  --json PATH         where the table goes as JSON (default: bench-results.json)\n"
    "  --studio-threads N  threads of the fake studio (default 4)\n"
    "  --client-threads N  threads of the direct client (default 4, at most one per call in flight)\n";

// figures_of ties some targets to the depths 1 and 256 by value; a depth changed here loses those
// targets without any message.
constexpr std::size_t kDepths[] = {1, 16, 256};
constexpr const char* kToken = "bench-token";
// The body the server posts for get_chapter with {"chapter_id":1}: the
// chapter id goes out as "id", and the source label is the default one.
constexpr const char* kHostBody =
    R"body({"args":{"id":1},"source":"Claude (sidecar)","tool":"get_chapter"})body";

constexpr Call kToolsList{"tools/list", "{}", R"("tools":[)"};
// Must ask for the same chapter as kHostBody, or the two sides would be compared on different
// requests. measure warns when the bodies differ.
constexpr Call kGetChapter{"tools/call", R"({"name":"get_chapter","arguments":{"chapter_id":1}})",
                           R"("isError":false)"};

struct Options {
  bool quick = false;
  std::string binary = TARNEVO_BENCH_SERVER;
  std::string json_path = "bench-results.json";
  std::size_t studio_threads = 4;
  std::size_t client_threads = 4;
};

// How many requests each figure is drawn from.
struct Sizes {
  std::size_t cold_starts, list_requests, round_trips, calls_per_depth;
};

// Gives nullopt for an unknown option and for one whose value is missing at the end of the line;
// main then prints the usage. When an option is repeated, the last value wins.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--quick") {
      options.quick = true;
    } else if (arg == "--binary" && has_value) {
      options.binary = argv[++i];
    } else if (arg == "--json" && has_value) {
      options.json_path = argv[++i];
    } else if (arg == "--studio-threads" && has_value) {
      // atoi gives 0 for text that is no number, so "abc", "0" and "-3" all become 1. The maximum
      // is taken before the cast, which would turn a negative number into a huge one.
      options.studio_threads = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
    } else if (arg == "--client-threads" && has_value) {
      options.client_threads = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// Counts the CPUs this process may run on, which can be fewer than are online: 2 under a mask of
// two CPUs on a machine with 8. Gives 0 when the mask can't be read.
std::size_t cpus_allowed() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<std::size_t>(CPU_COUNT(&set)) : 0;
}

// A folder of its own for the endpoint file, removed at the end.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/tarnevo-bench-XXXXXX";
    if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = name;
  }
  ~TempFolder() {
    // With an error_code a failed removal is ignored; the other overload would throw from a
    // destructor and end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// This process's environment without what would steer the server elsewhere,
// plus the endpoint file.
std::vector<std::string> server_environment(const std::string& endpoint_file) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    std::string lower(name);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Lower-casing catches both HTTP_PROXY and https_proxy. The worker thread count is let
    // through, so it can be set for the measured server from outside.
    const bool steers = (name.starts_with("TARNEVOCOMIC_") && name != "TARNEVOCOMIC_WORKER_THREADS") ||
                        lower.ends_with("_proxy") || name == "REQUEST_METHOD";
    if (!steers) env.emplace_back(text);
  }
  // An inherited value was dropped by the prefix test above, so the server sees this variable
  // exactly once.
  env.push_back("TARNEVOCOMIC_RPC_ENDPOINT=" + endpoint_file);
  return env;
}

// Only warns: the run goes on with the figures it has, and the exit code doesn't change.
void check_answers(const char* what, const LoadRun& run) {
  if (run.failures != 0) {
    std::fprintf(stderr, "warning: %s: %zu of %zu calls were not answered as expected\n", what, run.failures,
                 run.calls + run.failures);
  }
}

void check_exit(int status) {
  if (status != 0) std::fprintf(stderr, "warning: the server exited with %d\n", status);
}

// Everything one run measures.
struct Depth {
  std::size_t in_flight;
  LoadRun server, direct;
  std::size_t server_connections;  // opened by the server since it started
  std::size_t direct_connections;  // opened by the direct client's measured run
};

// Raw results, filled by measure and turned into rows by figures_of. Both memory readings come
// from the same server process, the one that carries the load.
struct Measurements {
  std::vector<double> cold_ms;
  Memory after_handshake, after_load;
  LoadRun list, server_trips, direct_trips;
  std::vector<Depth> depths;
};

// Runs the steps in a fixed order, since later ones build on the state of earlier ones. The studio
// is declared before the servers, so it is destroyed after them and can answer for as long as they
// live.
Measurements measure(const Options& options, const Sizes& sizes) {
  FastStudio studio(options.studio_threads);
  const TempFolder folder;
  const std::string endpoint_file = folder.path / "mcp-rpc.json";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the first server starts.
  std::ofstream(endpoint_file) << json{{"url", studio.url()}, {"token", kToken}}.dump();
  const auto env = server_environment(endpoint_file);
  const DirectTarget direct{studio.port(), "/rpc", kToken, kHostBody};
  Measurements m;

  // (a) Cold start: from spawning the process to the initialize reply.
  for (std::size_t i = 0; i < sizes.cold_starts; ++i) {
    const auto start = Clock::now();
    ServerProcess server(options.binary, env);
    server.handshake();
    // Taken before finish(), so that shutting the process down isn't part of the figure.
    m.cold_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    check_exit(server.finish());
  }
  std::printf("cold start: %zu runs\n", m.cold_ms.size());

  // This one process serves all the steps below, so its memory and its open connections carry over
  // from step to step.
  ServerProcess server(options.binary, env);
  server.handshake();
  // Has to come before the first request, or the figure would include memory taken by the load.
  m.after_handshake = server.memory();

  // (b) tools/list, one request after another.
  server.sequential(kToolsList, 50);
  m.list = server.sequential(kToolsList, sizes.list_requests);
  check_answers("tools/list", m.list);
  std::printf("tools/list: %zu requests\n", m.list.calls);

  // The studio counts the connections it accepts. The server and the direct
  // client never run at the same time, so each side's share is exact.
  std::size_t server_opened = 0;
  // Adds the connections opened during one run to the total and passes the run's result on. With 3
  // before and 19 after, the total grows by 16.
  const auto by_server = [&](auto&& run) {
    const std::size_t before = studio.connections();
    auto result = run();
    server_opened += studio.connections() - before;
    return result;
  };

  // (c) get_chapter round trips beside the same POST sent directly.
  studio.sample_next_body();
  by_server([&] { return server.sequential(kGetChapter, 100); });
  // Compares the exact text, so even another order of keys brings the warning.
  if (const std::string sent = studio.sampled_body(); sent != kHostBody) {
    std::fprintf(stderr, "warning: the server posted %s, the direct client posts %s\n", sent.c_str(),
                 kHostBody);
  }
  m.server_trips = by_server([&] { return server.sequential(kGetChapter, sizes.round_trips); });
  // A warm-up for the studio and the client code; the measured run after it opens a connection of
  // its own.
  run_direct(direct, 1, 100, 1, false);
  m.direct_trips = run_direct(direct, 1, sizes.round_trips, 1, true);
  check_answers("get_chapter (server)", m.server_trips);
  check_answers("get_chapter (direct)", m.direct_trips);
  std::printf("get_chapter round trips: %zu each\n", m.server_trips.calls);

  // (d) Calls per second at each depth, server and direct in turn, each
  // after a warm-up that opens the connections it needs.
  for (const std::size_t in_flight : kDepths) {
    // Gives 200 calls at depths 1 and 16, and 512 at 256, where 200 would be fewer than the calls
    // in flight.
    const std::size_t warm_up = std::max<std::size_t>(200, 2 * in_flight);
    // Threads beyond the number of connections would have nothing to do: with the default of 4,
    // depth 1 gets 1 thread and depth 16 gets 4.
    const std::size_t threads = std::min(options.client_threads, in_flight);
    Depth depth{in_flight, {}, {}, 0, 0};
    // The warm-up runs inside by_server so that its connections are counted, but only the second
    // run's figures are returned.
    depth.server = by_server([&] {
      server.pipelined(kGetChapter, in_flight, warm_up);
      return server.pipelined(kGetChapter, in_flight, sizes.calls_per_depth);
    });
    // A running total that includes the shallower depths, not the number opened at this depth.
    depth.server_connections = server_opened;
    run_direct(direct, in_flight, warm_up, threads, false);
    // Read after the warm-up because each run_direct opens new connections; otherwise the
    // warm-up's would be counted as well.
    const std::size_t before = studio.connections();
    depth.direct = run_direct(direct, in_flight, sizes.calls_per_depth, threads, false);
    depth.direct_connections = studio.connections() - before;
    check_answers("calls per second (server)", depth.server);
    check_answers("calls per second (direct)", depth.direct);
    std::printf("%zu in flight: %zu calls each\n", in_flight, depth.server.calls);
    m.depths.push_back(std::move(depth));
  }
  m.after_load = server.memory();
  check_exit(server.finish());
  return m;
}

// One row of the table: the server's figure, the direct call's where there
// is one, and the target where there is one.
struct Figure {
  std::string name;
  std::string unit;
  double server;
  std::optional<double> direct = {};
  std::string target = {};       // empty: none
  std::optional<bool> met = {};  // nullopt: no target

  // Empty without a direct figure or when that figure is 0, which avoids dividing by zero. The
  // table then shows "-" and the JSON null.
  std::optional<double> ratio() const {
    if (!direct || *direct == 0) return std::nullopt;
    return server / *direct;
  }
};

// Keeps about three digits: 3 gives "3", 2.5 gives "2.50", 12.34 gives "12.3" and 123.4 gives
// "123".
std::string number(double value) {
  char text[32];
  const bool whole = value == std::floor(value) && std::fabs(value) < 1e12;
  std::snprintf(text, sizeof text, whole || value >= 100 ? "%.0f" : value >= 10 ? "%.1f" : "%.2f", value);
  return text;
}

// The order of the calls below is the order of the rows in both the table and the JSON.
std::vector<Figure> figures_of(const Measurements& m) {
  std::vector<Figure> figures;
  const auto add = [&](Figure figure) { figures.push_back(std::move(figure)); };
  // The limit decides whether the target is met, while the text is only shown; they are passed
  // separately and must agree.
  const auto at_most = [&](std::string name, std::string unit, double server, double limit,
                           std::string target) {
    add({std::move(name), std::move(unit), server, {}, std::move(target), server <= limit});
  };

  at_most("cold start to initialize reply, median", "ms", quantile(m.cold_ms, 0.5), 5, "<= 5 ms");
  // Dereferencing the maximum needs at least one cold start; both sets of sizes in run have 20.
  add({"cold start to initialize reply, max", "ms", *std::max_element(m.cold_ms.begin(), m.cold_ms.end())});
  at_most("tools/list latency, p50", "us", quantile(m.list.latencies, 0.5), 200, "<= 200 us");
  add({"tools/list latency, p99", "us", quantile(m.list.latencies, 0.99)});

  const double trip_p50 = quantile(m.server_trips.latencies, 0.5);
  const double direct_p50 = quantile(m.direct_trips.latencies, 0.5);
  // The limit moves with the direct call: at a direct median of 40 us the server may take 100 us.
  add({"get_chapter round trip, p50", "us", trip_p50, direct_p50, "<= 2.5x direct",
       trip_p50 <= 2.5 * direct_p50});
  add({"get_chapter round trip, p99", "us", quantile(m.server_trips.latencies, 0.99),
       quantile(m.direct_trips.latencies, 0.99)});

  for (const auto& d : m.depths) {
    Figure f{"calls per second, " + std::to_string(d.in_flight) + " in flight", "1/s", d.server.per_second(),
             d.direct.per_second()};
    // A share of 0 stands for no target, which is the case at depth 16. At 256, a direct rate of
    // 50000 per second asks for 15000 from the server.
    if (const double share = d.in_flight == 1 ? 0.35 : d.in_flight == 256 ? 0.3 : 0; share > 0) {
      f.target = ">= " + number(share) + "x direct";
      f.met = f.server >= share * *f.direct;
    }
    add(std::move(f));
  }

  at_most("resident memory after the handshake", "MiB", m.after_handshake.rss_mib, 14, "<= 14 MiB");
  at_most("resident memory, peak after the load", "MiB", m.after_load.peak_mib, 32, "<= 32 MiB");

  for (const auto& d : m.depths) {
    // About one connection per call in flight; every call beyond reuses one.
    const auto limit = d.in_flight + d.in_flight / 4;
    add({"studio connections after " + std::to_string(d.in_flight) + " in flight", "count",
         static_cast<double>(d.server_connections), static_cast<double>(d.direct_connections),
         "<= " + std::to_string(limit), d.server_connections <= limit});
  }

  // What each call costs the server itself, for finding where the time goes.
  add({"server CPU per tools/list", "us", m.list.cpu_per_call_us()});
  add({"server CPU per get_chapter, one at a time", "us", m.server_trips.cpu_per_call_us()});
  add({"server context switches per get_chapter, one at a time", "count",
       m.server_trips.switches_per_call()});
  for (const auto& d : m.depths) {
    const std::string depth = std::to_string(d.in_flight) + " in flight";
    Figure cpu{"server CPU per call, " + depth, "us", d.server.cpu_per_call_us()};
    Figure switches{"server context switches per call, " + depth, "count", d.server.switches_per_call()};
    // Each of the two targets holds at one depth only; at the others the row is there for
    // information.
    if (d.in_flight == 256) {
      cpu.target = "<= 120 us";
      cpu.met = cpu.server <= 120;
    }
    if (d.in_flight == 1) {
      switches.target = "<= 3";
      switches.met = switches.server <= 3;
    }
    add(std::move(cpu));
    add(std::move(switches));
  }
  return figures;
}

// Builds the names first, because the width of the first column depends on the longest one.
void print_table(const std::vector<Figure>& figures) {
  std::vector<std::string> names;
  std::size_t width = std::string_view("figure").size();
  for (const auto& f : figures) {
    names.push_back(f.name + " (" + f.unit + ")");
    width = std::max(width, names.back().size());
  }
  // The * in a printf format takes an int, not a size_t.
  const int w = static_cast<int>(width);
  std::printf("\n%-*s %10s %10s %7s  %-15s %s\n", w, "figure", "server", "direct", "ratio", "target", "met");
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const auto& f = figures[i];
    const auto ratio = f.ratio();
    // The strings made by number() live until the end of this full statement, so their c_str()
    // pointers are valid during the call.
    std::printf("%-*s %10s %10s %7s  %-15s %s\n", w, names[i].c_str(), number(f.server).c_str(),
                f.direct ? number(*f.direct).c_str() : "-", ratio ? number(*ratio).c_str() : "-",
                f.target.empty() ? "-" : f.target.c_str(),
                !f.met   ? ""
                : *f.met ? "yes"
                         : "NO");
  }
}

// Writes the figures unrounded, unlike the table, and null where a row has no direct figure, ratio
// or target.
json report_json(const Options& options, const Sizes& sizes, const std::vector<Figure>& figures) {
  json rows = json::array();
  for (const auto& f : figures) {
    const auto ratio = f.ratio();
    rows.push_back({{"name", f.name},
                    {"unit", f.unit},
                    {"server", f.server},
                    {"direct", f.direct ? json(*f.direct) : json(nullptr)},
                    {"ratio", ratio ? json(*ratio) : json(nullptr)},
                    {"target", f.target.empty() ? json(nullptr) : json(f.target)},
                    {"met", f.met ? json(*f.met) : json(nullptr)}});
  }
  return {{"mode", options.quick ? "quick" : "full"},
          {"binary", options.binary},
          {"cpus_allowed", cpus_allowed()},
          {"cpus_online", sysconf(_SC_NPROCESSORS_ONLN)},
          {"studio_threads", options.studio_threads},
          {"client_threads", options.client_threads},
          {"sizes",
           {{"cold_starts", sizes.cold_starts},
            {"tools_list_requests", sizes.list_requests},
            {"get_chapter_round_trips", sizes.round_trips},
            {"calls_per_depth", sizes.calls_per_depth}}},
          {"figures", std::move(rows)}};
}

int run(const Options& options) {
  // At depth 256 the direct client's connections get 19 or 20 calls each in a quick run, and 117
  // or 118 in a full one.
  const Sizes sizes = options.quick ? Sizes{20, 500, 1000, 5000} : Sizes{20, 2000, 5000, 30000};
  std::printf("cpus: %zu of %ld online; studio threads %zu, direct client threads %zu; %s run\n",
              cpus_allowed(), sysconf(_SC_NPROCESSORS_ONLN), options.studio_threads, options.client_threads,
              options.quick ? "quick" : "full");
  const auto figures = figures_of(measure(options, sizes));
  print_table(figures);
  std::ofstream(options.json_path) << report_json(options, sizes, figures).dump(2) << '\n';
  std::printf("\nwritten to %s\n", options.json_path.c_str());
  // A row without a target counts as met, so it can't spoil the verdict.
  const bool all_met =
      std::all_of(figures.begin(), figures.end(), [](const Figure& f) { return f.met.value_or(true); });
  std::printf("%s\n", all_met ? "every target met" : "some targets missed");
  // Missed targets don't change the exit code; a script has to read "met" in the JSON. Exceptions
  // give 1 and bad usage gives 2.
  return 0;
}

}  // namespace
}  // namespace tarnevo::bench

int main(int argc, char** argv) {
  // Handled only as the sole argument; beside others, parse_options rejects it.
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(tarnevo::bench::kUsage, stdout);
    return 0;
  }
  const auto options = tarnevo::bench::parse_options(argc, argv);
  if (!options) {
    std::fputs(tarnevo::bench::kUsage, stderr);
    return 2;
  }
  // Catching here makes sure the stack is unwound, so the temporary folder is removed after an
  // error too.
  try {
    return tarnevo::bench::run(*options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_driver: %s\n", error.what());
    return 1;
  }
}
