#include "base/settings.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

#include "base/cpu_quota.hpp"
#include "base/standard_error.hpp"
#include "base/utf8.hpp"

namespace tarnevo {
namespace {

constexpr const char* kDefaultSourceLabel = "Claude (sidecar)";

// The value of a number setting, or nothing when it is unset.
std::optional<std::size_t> positive_integer(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  const std::string_view text = value;
  // Digits only, so a text that parses is ASCII; one that does not is shown
  // only when it is UTF-8.
  const auto number = parse_count(text);
  if (!number || *number == 0) {
    panic(std::string(name) + " must be a positive integer, not \"" +
          (is_valid_utf8(text) ? std::string(text) : std::string("(not UTF-8)")) + "\"");
  }
  return number;
}

}  // namespace

Settings read_settings() {
  Settings settings;
  const char* label = std::getenv("TARNEVOCOMIC_MCP_SOURCE");
  settings.source_label = label != nullptr && is_valid_utf8(label) ? label : kDefaultSourceLabel;
  settings.worker_threads =
      positive_integer("TARNEVOCOMIC_WORKER_THREADS").value_or(usable_cpus().value_or(1));
  if (const auto seconds = positive_integer("TARNEVOCOMIC_IDLE_CONNECTION_SECONDS")) {
    // Longer than a timer can wait counts as the longest it can.
    constexpr std::size_t kLongest = std::numeric_limits<std::int32_t>::max();
    settings.idle_connection_limit =
        std::chrono::seconds(static_cast<std::int64_t>(std::min(*seconds, kLongest)));
  }
  return settings;
}

}  // namespace tarnevo
