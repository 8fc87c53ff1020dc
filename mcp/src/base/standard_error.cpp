/*
 * Puts whole texts on standard error with raw write calls, aborts the process after a panic
 * report, and words OS error numbers.
 */
#include "base/standard_error.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

namespace tarnevo {

bool write_stderr(std::string_view text) {
  static std::mutex lock;
  const std::scoped_lock hold(lock);
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 also counts as failure, or the loop might never end.
    if (n <= 0) return false;
    // One write may take only part of the text.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void panic(std::string_view message) {
  std::string report = "tarnevo-comic-mcp panicked: ";
  report.append(message);
  report.push_back('\n');
  write_stderr(report);
  std::abort();
}

std::string os_error_text(int error_number) {
  return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace tarnevo
