#include "host/endpoint.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "base/json_text.hpp"
#include "base/run_blocking.hpp"
#include "base/utf8.hpp"
#include "host/failure_texts.hpp"

namespace tarnevo::host {
namespace {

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

// The most an endpoint file may hold. The studio's own file is a few hundred
// bytes; the bound keeps a wrong path (a link to /dev/zero, a huge log) from
// filling memory.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;

struct FileContent {
  enum class Outcome { kRead, kUnreadable, kTooLarge } outcome = Outcome::kUnreadable;
  std::string text;
};

// Whether reading may wait for the kernel. A file read anew on every call
// is nearly always in the kernel's caches; only when it is not is the read
// handed to the blocking pool, where a slow file holds up its own call only.
enum class Waiting { no, yes };

// Opens `path` without waiting for a FIFO's writer; with Waiting::no, also
// without looking up any part of the path that the kernel has not cached.
// -1 with errno when it cannot; errno EAGAIN when it would have to wait.
int open_without_waiting(const std::string& path, Waiting waiting) {
  if (waiting == Waiting::yes) return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  open_how how{};
  how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  how.resolve = RESOLVE_CACHED;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  // A kernel without openat2 or without this flag: as if it had to wait.
  if (fd < 0 && (errno == ENOSYS || errno == EINVAL || errno == E2BIG)) errno = EAGAIN;
  return static_cast<int>(fd);
}

// The whole content of the regular file at `path`, up to one byte past
// kMaxFileBytes, to tell a file that is too large. Opening does not wait:
// opening a FIFO without a writer would otherwise wait for one. Whatever is
// not a regular file once open (a FIFO, a device such as /dev/zero, a
// folder) is refused before anything is read from it; a socket cannot be
// opened at all. With Waiting::no, nothing where the kernel would have to
// wait for the file. Throws nothing: it may run on the blocking pool.
std::optional<FileContent> read_regular_file(const std::string& path, Waiting waiting) noexcept {
  FileContent file;
  const int fd = open_without_waiting(path, waiting);
  if (fd < 0) {
    if (errno == EAGAIN) return std::nullopt;
    return file;
  }
  bool would_wait = false;
  try {
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
      // The size is a hint only: the file may grow or shrink meanwhile.
      const auto hint = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
      file.text.resize(std::min(hint, kMaxFileBytes) + 1);
      std::size_t filled = 0;
      for (;;) {
        if (filled == file.text.size()) {
          if (filled > kMaxFileBytes) break;
          file.text.resize(std::min(2 * filled, kMaxFileBytes + 1));
        }
        iovec room{file.text.data() + filled, file.text.size() - filled};
        const ssize_t n =
            ::preadv2(fd, &room, 1, static_cast<off_t>(filled), waiting == Waiting::no ? RWF_NOWAIT : 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && waiting == Waiting::no && (errno == EAGAIN || errno == EOPNOTSUPP)) {
          would_wait = true;
          break;
        }
        if (n <= 0) {
          if (n == 0) file.outcome = FileContent::Outcome::kRead;
          break;
        }
        filled += static_cast<std::size_t>(n);
        // A regular file gives less than was asked for only at its end.
        if (static_cast<std::size_t>(n) < room.iov_len) {
          file.outcome = FileContent::Outcome::kRead;
          break;
        }
      }
      file.text.resize(filled);
      if (filled > kMaxFileBytes) file.outcome = FileContent::Outcome::kTooLarge;
    }
  } catch (const std::bad_alloc&) {
    file.outcome = FileContent::Outcome::kUnreadable;
  }
  ::close(fd);
  if (would_wait) return std::nullopt;
  return file;
}

std::string unreadable(const std::string& path) {
  return std::string(kUnreadableBefore) + utf8_lossy(path) + std::string(kUnreadableAfter);
}

// The URL and the token from the file's content and TARNEVOCOMIC_TOKEN.
std::variant<Endpoint, std::string> endpoint_from(const std::string& path, const FileContent& file) {
  if (file.outcome == FileContent::Outcome::kTooLarge) return std::string(kNotJson);
  if (file.outcome != FileContent::Outcome::kRead || !is_valid_utf8(file.text)) return unreadable(path);
  const auto parsed = parse_json_text(file.text);
  if (!parsed) return std::string(kNotJson);
  const auto field = [&](const char* key) -> const std::string* {
    if (!parsed->is_object()) return nullptr;
    const auto found = parsed->find(key);
    return found != parsed->end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* url = field("url");
  if (url == nullptr) return std::string(kNoUrl);
  if (const char* token = meaningful_variable("TARNEVOCOMIC_TOKEN")) return Endpoint{*url, token};
  const std::string* token = field("token");
  if (token == nullptr) return std::string(kNoToken);
  return Endpoint{*url, *token};
}

}  // namespace

std::optional<std::string> endpoint_file_path() {
  // The test looks at the value as a whole, but a path with blanks around
  // it is used as it stands.
  if (const char* path = meaningful_variable("TARNEVOCOMIC_RPC_ENDPOINT")) return path;
  // As the base-directory convention that the studio follows has it, a base
  // that is empty or relative is no base: it would make the file one under
  // the working directory, where anyone could have put a file that then
  // gets the user's text and token.
  const auto absolute = [](const char* value) { return value != nullptr && value[0] == '/'; };
  std::string base;
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); absolute(data_home)) {
    base = data_home;
  } else if (const char* home = std::getenv("HOME"); absolute(home)) {
    base = joined(home, ".local/share");
  } else {
    return std::nullopt;
  }
  return joined(joined(std::move(base), "com.tarnevo.comic"), "mcp-rpc.json");
}

asio::awaitable<std::variant<Endpoint, std::string>> read_endpoint() {
  const auto path = endpoint_file_path();
  if (!path) co_return std::string(kNoEndpointPath);
  // However the file fails, running out of memory included, it is this
  // call's failure and no one else's.
  try {
    auto file = read_regular_file(*path, Waiting::no);
    if (!file) {
      auto read = [path = *path] { return read_regular_file(path, Waiting::yes); };
      file = co_await runtime::run_blocking(std::move(read));
    }
    co_return endpoint_from(*path, *file);
  } catch (const std::exception&) {
  }
  co_return unreadable(*path);
}

}  // namespace tarnevo::host
