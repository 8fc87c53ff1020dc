#pragma once
// The CPUs this process may run on, within its control group's CPU quota.
#include <cstddef>
#include <optional>
#include <string_view>

namespace tarnevo {

// The CPUs of the process's affinity set (the online processors when it
// cannot be read), limited by its cgroup's CPU quota; nothing when neither
// can be determined.
std::optional<std::size_t> usable_cpus();

// The CPUs a cgroup quota allows: quota / period rounded down, at least 1;
// nothing when there is no quota ("max", "-1") or the texts are no numbers.
std::optional<std::size_t> quota_cpus(std::string_view quota, std::string_view period);

// A decimal number without sign, blanks or anything after it.
std::optional<std::size_t> parse_count(std::string_view text);

}  // namespace tarnevo
