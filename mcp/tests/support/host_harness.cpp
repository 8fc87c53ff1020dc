/*
 * Drives host::call_host from tests and controls the process state around it. ScopedEnvironment
 * saves each variable before its first change, and its destructor writes the saved values back;
 * TempDir gives files a folder of their own. HostHarness runs an io_context on several threads and
 * keeps one ComicServer whose client is shared by its calls. Both call and call_many go through
 * start, which spawns a coroutine and returns a future. The environment has to be arranged before
 * a harness is built, because the client is created in the constructor.
 */
#include "support/host_harness.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "host/http_client.hpp"

namespace tarnevo::test {
namespace {

constexpr const char* kReadVariables[] = {"TARNEVOCOMIC_RPC_ENDPOINT",
                                          "TARNEVOCOMIC_TOKEN",
                                          "XDG_DATA_HOME",
                                          "HOME",
                                          "ALL_PROXY",
                                          "all_proxy",
                                          "HTTP_PROXY",
                                          "http_proxy",
                                          "HTTPS_PROXY",
                                          "https_proxy",
                                          "NO_PROXY",
                                          "no_proxy",
                                          "REQUEST_METHOD",
                                          "SSL_CERT_FILE",
                                          "SSL_CERT_DIR"};

// Owns copies of what call_host borrows, for the whole call.
asio::awaitable<host::ToolResult> owned_call(const ComicServer& server, std::string method,
                                             nlohmann::json params) {
  // Awaiting here keeps this frame, and so the method string, alive until call_host finishes. The
  // server is held by reference only and must outlive the call.
  co_return co_await host::call_host(server, method, std::move(params));
}

}  // namespace

ScopedEnvironment::ScopedEnvironment() {
  for (const char* name : kReadVariables) unset(name);
}

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

// Only the first change of a name saves its value. If HOME was "/a", was unset by the constructor
// and is then set twice, "/a" is still what comes back. A variable that did not exist is saved as
// nullopt, which the destructor turns into unsetenv.
void ScopedEnvironment::remember(const std::string& name) {
  if (saved_.contains(name)) return;
  const char* value = std::getenv(name.c_str());
  saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

void ScopedEnvironment::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

TempDir::TempDir() {
  std::string pattern = "/tmp/tarnevo-host-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  const std::filesystem::path file = path_ + "/" + name;
  std::filesystem::create_directories(file.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the content is written out
  // before the path is returned.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
  return file;
}

HostHarness::HostHarness(std::string source_label, int threads, std::shared_ptr<ReplyBudget> budget) {
  io_.emplace(threads);
  // Without this guard run() would return at once in each thread, as no work is queued yet.
  work_.emplace(io_->get_executor());
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_->run(); });
  server_.source_label = std::move(source_label);
  // As in the server, one lane of the client per thread.
  server_.http_client = host::HttpClient::create(io_->get_executor(), static_cast<std::size_t>(threads),
                                                 host::kDefaultIdleLimit, std::move(budget));
}

// Once the threads are joined, no handler runs beside shutdown(). The context goes while server_
// still exists, since frames of unfinished calls refer to it.
HostHarness::~HostHarness() {
  work_.reset();
  io_->stop();
  for (auto& thread : threads_) thread.join();
  server_.http_client->shutdown();
  io_.reset();
}

host::ToolResult HostHarness::call(const std::string& method, nlohmann::json params) {
  return std::move(call_many(1, method, std::move(params)).front());
}

std::future<host::ToolResult> HostHarness::start(const std::string& method, nlohmann::json params) {
  return asio::co_spawn(*io_, owned_call(server_, method, std::move(params)), asio::use_future);
}

std::vector<host::ToolResult> HostHarness::call_many(std::size_t count, const std::string& method,
                                                     nlohmann::json params) {
  std::vector<std::future<host::ToolResult>> futures;
  // All calls are started before the first is waited for, so they can overlap; each gets its own
  // copy of params.
  for (std::size_t i = 0; i < count; ++i) {
    futures.push_back(start(method, params));
  }
  std::vector<host::ToolResult> results;
  // The limit applies to each wait, not to the whole batch. get() rethrows what a call threw.
  for (auto& future : futures) {
    // Generous: a call that hangs fails the test instead of the whole run.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "call_host did not finish";
      std::abort();
    }
    results.push_back(future.get());
  }
  return results;
}

}  // namespace tarnevo::test
