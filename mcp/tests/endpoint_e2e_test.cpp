// The endpoint file as the real binary finds and reads it: a file that is
// not a regular one, or too large, fails its own call only, and the default
// path is never one under the working directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/recording_studio.hpp"
#include "support/studio_calls.hpp"

namespace tarnevo::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

const std::string kNoPath =
    "未设置 TARNEVOCOMIC_RPC_ENDPOINT 且无法推断默认路径；请在客户端 mcp 配置的 env 里指向 "
    "TarnevoAI漫剧创作 的 mcp-rpc.json";
const std::string kNotJson = "mcp-rpc.json 内容不是合法 JSON";
constexpr std::size_t kMiB = std::size_t{1} << 20;

std::string unreadable(const std::string& path) {
  return "读不到 TarnevoAI漫剧创作 MCP 端点文件 " + path +
         "（TarnevoAI漫剧创作 主应用没在运行？请先打开桌面端）";
}

std::string make_fifo(const TempDir& dir) {
  const std::string path = dir.file("mcp-rpc.json");
  if (::mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
  return path;
}

// Feeds a FIFO one byte a second to whoever opens it for reading, until the
// test ends: a reader that waits for the end of the file waits for good.
class TrickleWriter {
 public:
  explicit TrickleWriter(std::string path)
      : thread_([this, path = std::move(path)] {
          int fd = -1;
          while (!stop_ && fd < 0) {
            fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until a reader comes
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          auto next = Clock::now();
          while (!stop_) {
            if (Clock::now() >= next) {
              if (::write(fd, "{", 1) < 0 && errno != EAGAIN) break;  // the reader has gone
              next += std::chrono::seconds(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          if (fd >= 0) ::close(fd);
        }) {}
  ~TrickleWriter() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(EndpointFile, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
  RecordingStudio studio;
  const auto valid_padded_to = [&studio](std::size_t size) {
    std::string text = json{{"url", studio.url()}, {"token", "t"}}.dump();
    text.resize(size, ' ');
    return text;
  };
  struct Case {
    const char* what;
    // Makes the endpoint file in the folder and gives its path; may leave
    // something running until the case ends.
    std::function<std::string(const TempDir&, std::shared_ptr<void>&)> arrange;
    std::function<std::string(const std::string& path)> text;  // empty for a success
  };
  const auto text_2 = [](const std::string& path) { return unreadable(path); };
  const Case cases[] = {
      {"a FIFO that nobody writes", [](const TempDir& dir, std::shared_ptr<void>&) { return make_fifo(dir); },
       text_2},
      {"a FIFO whose writer sends a byte a second",
       [](const TempDir& dir, std::shared_ptr<void>& running) {
         const std::string path = make_fifo(dir);
         running = std::make_shared<TrickleWriter>(path);
         return path;
       },
       text_2},
      {"a symbolic link to /dev/zero",
       [](const TempDir& dir, std::shared_ptr<void>&) {
         const std::string path = dir.file("mcp-rpc.json");
         std::filesystem::create_symlink("/dev/zero", path);
         return path;
       },
       text_2},
      {"a regular file of 1 MiB and one byte",
       [&](const TempDir& dir, std::shared_ptr<void>&) {
         return dir.write("mcp-rpc.json", valid_padded_to(kMiB + 1));
       },
       [](const std::string&) { return kNotJson; }},
      {"a valid file of exactly 1 MiB",
       [&](const TempDir& dir, std::shared_ptr<void>&) {
         return dir.write("mcp-rpc.json", valid_padded_to(kMiB));
       },
       [](const std::string&) { return std::string(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::shared_ptr<void> running;
    const std::string path = c.arrange(dir, running);
    ServerProcess server({{"TARNEVOCOMIC_RPC_ENDPOINT", path}});
    server.handshake();
    server.send_line(tool_call_line(1, "list_projects", json::object()));
    const auto reply = server.read_line();
    const std::string text = c.text(path);
    EXPECT_EQ(reply.value_or("(no reply)"),
              text.empty() ? tool_reply_line(1, "{}", false) : tool_reply_line(1, text, true));
    // Nothing of the call is left to hold up the next request or the end.
    server.send_line(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    EXPECT_EQ(server.read_line(std::chrono::seconds(1)).value_or("(no reply)"),
              R"({"jsonrpc":"2.0","id":2,"result":{}})");
    server.close_stdin();
    EXPECT_EQ(server.wait_exit(std::chrono::seconds(7)), 0);
  }
}

TEST(EndpointFile, TheDefaultPathNeedsAnAbsoluteBase) {
  RecordingStudio studio;
  const std::string default_file = "com.tarnevo.comic/mcp-rpc.json";
  const auto endpoint = [&studio](const std::string& token) {
    return json{{"url", studio.url()}, {"token", token}}.dump();
  };
  struct Case {
    const char* what;
    EnvChanges env;     // "<dir>" stands for the working directory
    std::string token;  // the token sent, empty for text 1
  };
  const Case cases[] = {
      {"an empty XDG_DATA_HOME counts as unset",
       {{"XDG_DATA_HOME", ""}, {"HOME", "<dir>/home"}},
       "home-token"},
      {"a relative XDG_DATA_HOME counts as unset",
       {{"XDG_DATA_HOME", "data"}, {"HOME", "<dir>/home"}},
       "home-token"},
      {"an absolute XDG_DATA_HOME is the base",
       {{"XDG_DATA_HOME", "<dir>/data"}, {"HOME", "<dir>/home"}},
       "data-token"},
      {"an empty HOME gives no default path", {{"XDG_DATA_HOME", ""}, {"HOME", ""}}, ""},
      {"a relative HOME gives no default path", {{"XDG_DATA_HOME", std::nullopt}, {"HOME", "home"}}, ""},
      {"a relative TARNEVOCOMIC_RPC_ENDPOINT is still read from the working directory",
       {{"TARNEVOCOMIC_RPC_ENDPOINT", "data/" + default_file}, {"HOME", "<dir>/home"}},
       "data-token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("home/.local/share/" + default_file, endpoint("home-token"));
    dir.write("data/" + default_file, endpoint("data-token"));
    // Where a relative base would lead: under the working directory.
    dir.write(default_file, endpoint("planted-token"));
    dir.write(".local/share/" + default_file, endpoint("planted-token"));
    EnvChanges env = c.env;
    for (auto& [name, value] : env) {
      if (value && value->starts_with("<dir>")) value = dir.path() + value->substr(5);
    }
    const std::size_t before = studio.request_count();
    ServerProcess server(env, dir.path());
    server.handshake();
    server.send_line(tool_call_line(1, "list_projects", json::object()));
    const auto reply = server.read_line();
    if (c.token.empty()) {
      EXPECT_EQ(reply.value_or("(no reply)"), tool_reply_line(1, kNoPath, true));
      EXPECT_EQ(studio.request_count(), before);
      continue;
    }
    EXPECT_EQ(reply.value_or("(no reply)"), tool_reply_line(1, "{}", false));
    ASSERT_EQ(studio.request_count(), before + 1);
    EXPECT_EQ(studio.requests().back().headers.find("Authorization")->second, "Bearer " + c.token);
  }
}

}  // namespace
}  // namespace tarnevo::test
