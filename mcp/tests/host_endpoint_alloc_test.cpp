// Running out of memory while the endpoint file is read or parsed fails that
// call with the endpoint file's text, while the request is built with the
// text of a request not sent, and nothing escapes call_host. This
// program replaces the global operator new, so that a case can make large
// allocations fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "support/host_harness.hpp"

namespace {

// Allocations of at least `fail_from` bytes fail, after `pass_first` of them have passed.
std::atomic<std::size_t> fail_from{std::numeric_limits<std::size_t>::max()};
std::atomic<int> pass_first{0};

void* allocate(std::size_t size) {
  if (size >= fail_from.load() && pass_first.fetch_sub(1) <= 0) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace tarnevo::test {
namespace {

TEST(HostEndpointMemory, AnAllocationThatFailsIsTheCallsOwnFailure) {
  const std::string json_start = R"({"url":"http://127.0.0.1:9/rpc","token":"t","x":")";
  ScopedEnvironment env;
  TempDir dir;
  const std::string unreadable = "读不到 TarnevoAI漫剧创作 MCP 端点文件 " + dir.file("mcp-rpc.json") +
                                 "（TarnevoAI漫剧创作 主应用没在运行？请先打开桌面端）";
  const std::string not_sent =
      "无法连接 TarnevoAI漫剧创作 主应用（error sending request）。请确认 TarnevoAI漫剧创作 桌面端正在运行。";
  const struct {
    const char* what;
    std::string file;
    std::size_t fail_from;
    int pass_first;
    nlohmann::json params;
    const std::string& text;
  } cases[] = {
      // The buffer of the read itself.
      {"reading", json_start + "\"}" + std::string((1 << 20) - json_start.size() - 2, ' '), 512 << 10, 0,
       nlohmann::json::object(), unreadable},
      // The read's buffer passes; the parser's copy of the long string does not.
      {"parsing", json_start + std::string(600 << 10, 'x') + "\"}", 256 << 10, 1, nlohmann::json::object(),
       unreadable},
      // The file is small; the request body written from a long argument is not.
      {"building the request",
       json_start + "\"}",
       512 << 10,
       0,
       {{"content", std::string(600 << 10, 'c')}},
       not_sent},
  };
  HostHarness host;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env.set("TARNEVOCOMIC_RPC_ENDPOINT", dir.write("mcp-rpc.json", c.file));
    auto call_params = c.params;
    pass_first = c.pass_first;
    fail_from = c.fail_from;
    auto call = host.start("update_chapter_content", std::move(call_params));
    const auto status = call.wait_for(std::chrono::seconds(30));
    fail_from = std::numeric_limits<std::size_t>::max();
    ASSERT_EQ(status, std::future_status::ready);
    host::ToolResult result;
    ASSERT_NO_THROW(result = call.get());
    EXPECT_TRUE(result.is_error);
    EXPECT_EQ(result.text(), c.text);
  }
}

}  // namespace
}  // namespace tarnevo::test
