#pragma once
// Standard error: written whole under one lock so that the banner, the fatal
// report and a panic report never interleave with each other.
#include <string>
#include <string_view>

namespace tarnevo {

// Writes all of `text` to standard error under the lock; false when the
// write failed (the text of errno then tells why).
bool write_stderr(std::string_view text);

// Reports an unrecoverable fault on standard error and aborts the process.
[[noreturn]] void panic(std::string_view message);

// The OS error text as the reports show it, e.g. "Broken pipe (os error 32)".
std::string os_error_text(int error_number);

}  // namespace tarnevo
