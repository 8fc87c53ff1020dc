// The host link inside the real binary: the client it builds at start, and a
// call that still waits for the studio when the process ends.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "support/fake_studio.hpp"
#include "support/host_harness.hpp"
#include "support/server_process.hpp"

namespace tarnevo::test {
namespace {

std::string tools_call(int id, const std::string& tool) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
         tool + R"(","arguments":{}}})";
}

TEST(HostProcess, ProxyFromTheEnvironmentAtStart) {
  TempDir dir;
  FakeStudio proxy;
  const std::string endpoint =
      dir.write("mcp-rpc.json", R"({"url":"http://studio.invalid/rpc","token":"t"})");
  ServerProcess server({{"TARNEVOCOMIC_RPC_ENDPOINT", endpoint},
                        {"http_proxy", "127.0.0.1:" + std::to_string(proxy.port())}});
  server.handshake();
  server.send_line(tools_call(1, "list_projects"));
  const auto reply = server.read_line();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"{}"}],"isError":false}})");
  ASSERT_EQ(proxy.request_count(), 1u);
  EXPECT_EQ(proxy.requests().front().path, "http://studio.invalid/rpc");
  server.close_stdin();
  EXPECT_EQ(server.wait_exit(), 0);
}

TEST(HostProcess, CallsStillWaitingAtTheEndAreAbandoned) {
  TempDir dir;
  FakeStudio studio;
  const auto released = std::make_shared<std::atomic<bool>>(false);
  studio.set_handler([released](const httplib::Request&, httplib::Response& response) {
    for (int i = 0; i < 6000 && !*released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    response.set_content(R"({"ok":true})", "application/json");
  });
  studio.write_endpoint_file(dir.file("mcp-rpc.json"));
  ServerProcess server({{"TARNEVOCOMIC_RPC_ENDPOINT", dir.file("mcp-rpc.json")}});
  server.handshake();
  for (int id = 1; id <= 4; ++id) server.send_line(tools_call(id, "list_projects"));
  while (studio.request_count() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server.close_stdin();
  // The replies are waited for a while, then the process ends on its own,
  // cleanly, with the calls still open.
  EXPECT_EQ(server.wait_exit(std::chrono::seconds(30)), 0);
  EXPECT_EQ(server.term_signal(), 0);
  EXPECT_FALSE(server.read_line(std::chrono::milliseconds(100)));
  *released = true;
}

}  // namespace
}  // namespace tarnevo::test
