/*
 * Turns the environment and one small JSON file into the URL and token for a call, or into the
 * message that becomes the tool's result. read_endpoint goes through path, content, JSON, url and
 * token in that order, and the first step that fails decides the message.
 */
#include "host/endpoint.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "main/json_text.hpp"

namespace tarnevo::host {
namespace {

constexpr std::string_view kNoPath = "未设置 TARNEVOCOMIC_RPC_ENDPOINT 且无法推断默认路径；请在客户端 mcp 配置的 env 里指向 TarnevoAI漫剧创作 的 mcp-rpc.json";
constexpr std::string_view kUnreadableBefore = "读不到 TarnevoAI漫剧创作 MCP 端点文件 ";
constexpr std::string_view kUnreadableAfter = "（TarnevoAI漫剧创作 主应用没在运行？请先打开桌面端）";
constexpr std::string_view kNotJson = "mcp-rpc.json 内容不是合法 JSON";
constexpr std::string_view kNoUrl = "mcp-rpc.json 缺 url 字段";
constexpr std::string_view kNoToken = "mcp-rpc.json 缺 token 字段，且未设置 TARNEVOCOMIC_TOKEN";

// The range ends at U+200A, so a value made only of zero-width spaces (U+200B) counts as text.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// A variable that counts: set, valid UTF-8 and not blank.
const char* meaningful_variable(const char* name) {
  // getenv gives a pointer into the environment, not a copy; the callers turn it into a
  // std::string at once.
  const char* value = std::getenv(name);
  return value != nullptr && is_valid_utf8(value) && !is_blank(value) ? value : nullptr;
}

std::string joined(std::string base, std::string_view part) {
  if (!base.empty() && base.back() != '/') base += '/';
  base += part;
  return base;
}

std::optional<std::string> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;  // a folder fails here
    }
    // An empty file gives an empty string, distinct from the nullopt of a failed read.
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace

bool is_blank(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // Bytes that are not UTF-8 count as text and end the scan with false.
    const auto code = next_code_point(text, at);
    if (!code || !is_white_space(*code)) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t begin = at;
    // The loop relies on next_code_point moving `at` forward even when it returns nothing.
    if (next_code_point(bytes, at)) {
      out.append(bytes.substr(begin, at - begin));
    } else {
      out.append("\xEF\xBF\xBD");
    }
  }
  return out;
}

std::optional<std::string> endpoint_file_path() {
  // The test looks at the value as a whole, but a path with blanks around
  // it is used as it stands.
  if (const char* path = meaningful_variable("TARNEVOCOMIC_RPC_ENDPOINT")) return path;
  std::string base;
  if (const char* data_home = std::getenv("XDG_DATA_HOME")) {
    base = data_home;
  } else if (const char* home = std::getenv("HOME")) {
    base = joined(home, ".local/share");
  } else {
    return std::nullopt;
  }
  return joined(joined(std::move(base), "com.tarnevo.comic"), "mcp-rpc.json");
}

std::variant<Endpoint, std::string> read_endpoint() {
  const auto path = endpoint_file_path();
  if (!path) return std::string(kNoPath);
  const auto content = read_whole_file(*path);
  // Content that is not UTF-8 is reported like an unreadable file. The path can itself hold such
  // bytes, since XDG_DATA_HOME and HOME are not checked, so it is cleaned before it enters the
  // message.
  if (!content || !is_valid_utf8(*content)) {
    return std::string(kUnreadableBefore) + utf8_lossy(*path) + std::string(kUnreadableAfter);
  }
  const auto file = parse_json_text(*content);
  if (!file) return std::string(kNotJson);
  // A member of the wrong type counts as missing: {"url": 5} gives the message for no url. The
  // pointer leads into `file`, so the strings are copied into the Endpoint before returning.
  const auto field = [&](const char* key) -> const std::string* {
    if (!file->is_object()) return nullptr;
    const auto found = file->find(key);
    return found != file->end() && found->is_string() ? found->get_ptr<const std::string*>()
                                                      : nullptr;
  };
  const std::string* url = field("url");
  if (url == nullptr) return std::string(kNoUrl);
  // The variable wins over the file, whose token is then not looked at and may be absent; the file
  // must still supply the url.
  if (const char* token = meaningful_variable("TARNEVOCOMIC_TOKEN")) return Endpoint{*url, token};
  const std::string* token = field("token");
  if (token == nullptr) return std::string(kNoToken);
  return Endpoint{*url, *token};
}

}  // namespace tarnevo::host
