// The CPUs this process may use: its CPU affinity, limited by the CPU quota of
// its control group (cgroup v2's cpu.max, or v1's cfs quota and period).
#include "base/cpu_quota.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarnevo {
namespace {

// A file that can't be opened reads as empty text, which the parsing below turns into no result.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string_view trim_newline(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

// The parts are views into `text`, whose owner must outlive them. Empty parts are kept: "a,,b"
// gives "a", "" and "b", and empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t end; (end = text.find(separator)) != std::string_view::npos;) {
    parts.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  parts.push_back(text);
  return parts;
}

bool names_cpu_controller(std::string_view list) {
  for (const auto name : split(list, ',')) {
    if (name == "cpu") return true;
  }
  return false;
}

// The folder of this process's cgroup in the v2 hierarchy or in the v1
// hierarchy of the cpu controller, found through where that hierarchy is
// mounted (inside a container the mount's root is the container's cgroup).
std::optional<std::string> cgroup_folder(bool v2) {
  std::optional<std::string_view> path;
  const std::string cgroups = read_file("/proc/self/cgroup");
  for (const auto line : split(cgroups, '\n')) {
    const auto fields = split(line, ':');
    if (fields.size() < 3) continue;
    // A line reads id:controllers:path. The v2 one is like "0::/app", a v1 one like
    // "4:cpu,cpuacct:/app".
    const bool wanted = v2 ? fields[0] == "0" && fields[1].empty() : names_cpu_controller(fields[1]);
    // Cut by length rather than taken from fields[2], because the path may itself hold colons: for
    // "0::/a:b" it skips 1 + 0 + 2 characters and keeps "/a:b".
    if (wanted) path = line.substr(fields[0].size() + fields[1].size() + 2);
  }
  if (!path) return std::nullopt;

  const std::string mounts = read_file("/proc/self/mountinfo");
  for (const auto line : split(mounts, '\n')) {
    const auto fields = split(line, ' ');
    // A mountinfo line has a varying number of optional fields before the "-", so the file system
    // type and its options are found by counting from there. The root and the mount point stand at
    // fixed places, 3 and 4, ahead of it.
    std::size_t dash = 0;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash < 5 || dash + 3 >= fields.size()) continue;
    const auto type = fields[dash + 1];
    const bool wanted = v2 ? type == "cgroup2" : type == "cgroup" && names_cpu_controller(fields[dash + 3]);
    if (!wanted) continue;
    const std::string_view root = fields[3];
    std::string_view inside = *path;
    // The mount shows only what lies under its root, so that part is cut from the path: root
    // "/box", path "/box/app" and mount point "/sys/fs/cgroup" give "/sys/fs/cgroup/app".
    if (root != "/") {
      if (!inside.starts_with(root)) continue;
      inside.remove_prefix(root.size());
    }
    return std::string(fields[4]) + std::string(inside);
  }
  return std::nullopt;
}

std::optional<std::size_t> cgroup_cpu_limit() {
  if (const auto folder = cgroup_folder(true)) {
    const std::string max = read_file(*folder + "/cpu.max");
    const auto parts = split(trim_newline(max), ' ');
    if (parts.size() == 2) {
      // Without a v2 quota, as with "max 100000", the search goes on to v1, whose cpu controller
      // may be mounted beside v2.
      if (const auto cpus = quota_cpus(parts[0], parts[1])) return cpus;
    }
  }
  if (const auto folder = cgroup_folder(false)) {
    // The texts read here are temporaries that live until the whole return expression is done, so
    // the trimmed views stay valid during the call.
    return quota_cpus(trim_newline(read_file(*folder + "/cpu.cfs_quota_us")),
                      trim_newline(read_file(*folder + "/cpu.cfs_period_us")));
  }
  return std::nullopt;
}

std::optional<std::size_t> affinity_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails when the kernel's CPU mask is larger than cpu_set_t; the count of online processors then
  // stands in.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    if (const int count = CPU_COUNT(&set); count > 0) return static_cast<std::size_t>(count);
  }
  if (const long online = sysconf(_SC_NPROCESSORS_ONLN); online > 0) {
    return static_cast<std::size_t>(online);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> quota_cpus(std::string_view quota, std::string_view period) {
  const auto q = parse_count(quota);
  const auto p = parse_count(period);
  // A zero period would divide by zero below.
  if (!q || !p || *q == 0 || *p == 0) return std::nullopt;
  // 250000 / 100000 gives 2; 50000 / 100000 gives 0, raised to 1.
  return std::max<std::size_t>(1, *q / *p);
}

std::optional<std::size_t> parse_count(std::string_view text) {
  std::size_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that is no digit, so "12x" leaves `stop` short of
  // `end`; a number too large for size_t sets `error`.
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

std::optional<std::size_t> usable_cpus() {
  const auto cpus = affinity_cpus();
  const auto limit = cgroup_cpu_limit();
  if (cpus && limit) return std::min(*cpus, *limit);
  return cpus ? cpus : limit;
}

}  // namespace tarnevo
