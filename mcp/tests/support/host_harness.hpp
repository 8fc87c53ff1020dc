#pragma once
// call_host in this process: a runtime of a few worker threads, the one HTTP
// client and a server value, with the environment of each test case under
// the test's control.
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/reply_budget.hpp"
#include "host/call_host.hpp"
#include "host/comic_server.hpp"

namespace tarnevo::test {

// Sets and unsets variables for one test and puts back what was there. It
// starts by unsetting every variable that call_host or the HTTP client reads.
class ScopedEnvironment {
 public:
  ScopedEnvironment();
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `content` to `name` under the folder (creating folders).
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

class HostHarness {
 public:
  // Builds the client now, so it reads the proxy and certificate variables
  // as they are at this point.
  // Its replies share `budget`, or the client's own of the default size.
  explicit HostHarness(std::string source_label = "test-source", int threads = 4,
                       std::shared_ptr<ReplyBudget> budget = nullptr);
  ~HostHarness();  // the order of the process's own end: threads, client, runtime
  HostHarness(const HostHarness&) = delete;
  HostHarness& operator=(const HostHarness&) = delete;

  host::ToolResult call(const std::string& method, nlohmann::json params = nlohmann::json::object());
  // Starts one call and leaves it running.
  std::future<host::ToolResult> start(const std::string& method,
                                      nlohmann::json params = nlohmann::json::object());
  // `count` calls at once; their results in the order of starting.
  std::vector<host::ToolResult> call_many(std::size_t count, const std::string& method,
                                          nlohmann::json params = nlohmann::json::object());

  asio::io_context& io() { return *io_; }
  const ComicServer& server() const { return server_; }

 private:
  std::optional<asio::io_context> io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
  ComicServer server_;
};

}  // namespace tarnevo::test
