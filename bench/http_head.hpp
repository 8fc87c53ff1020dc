#pragma once
// The one thing both ends of the benchmark's HTTP/1.1 need from a message
// head: where its body ends.
#include <charconv>
#include <cstddef>
#include <string_view>

namespace tarnevo::bench {

// The value of Content-Length in a message head (without its blank line),
// 0 when it has none.
inline std::size_t content_length(std::string_view head) {
  constexpr std::string_view name = "\r\ncontent-length:";
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
    if (head.size() - at < name.size()) break;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      const char c = head[at + i];
      same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c) == name[i];
    }
    if (!same) continue;
    std::size_t value_at = at + name.size();
    while (value_at < head.size() && head[value_at] == ' ') ++value_at;
    std::size_t length = 0;
    std::from_chars(head.data() + value_at, head.data() + head.size(), length);
    return length;
  }
  return 0;
}

}  // namespace tarnevo::bench
