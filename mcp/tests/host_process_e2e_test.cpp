// The host link inside the real binary: the client it builds at start, the
// connections it keeps, and a call that still waits for the studio when the
// process ends.
#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <iostream>
#include <memory>
#include <thread>

#include "host/http_client.hpp"
#include "support/recording_studio.hpp"
#include "support/host_harness.hpp"
#include "support/scripted_studio.hpp"
#include "support/server_process.hpp"
#include "support/studio_calls.hpp"

namespace tarnevo::test {
namespace {

std::string tools_call(int id, const std::string& tool) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
         tool + R"(","arguments":{}}})";
}

TEST(HostProcess, ProxyFromTheEnvironmentAtStart) {
  TempDir dir;
  RecordingStudio proxy;
  const std::string endpoint =
      dir.write("mcp-rpc.json", R"({"url":"http://studio.invalid/rpc","token":"t"})");
  ServerProcess server(
      {{"TARNEVOCOMIC_RPC_ENDPOINT", endpoint}, {"http_proxy", "127.0.0.1:" + std::to_string(proxy.port())}});
  server.handshake();
  server.send_line(tools_call(1, "list_projects"));
  const auto reply = server.read_line();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply,
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"{}"}],"isError":false}})");
  ASSERT_EQ(proxy.request_count(), 1u);
  EXPECT_EQ(proxy.requests().front().path, "http://studio.invalid/rpc");
  server.close_stdin();
  EXPECT_EQ(server.wait_exit(), 0);
}

TEST(HostProcess, CallsStillWaitingAtTheEndAreAbandoned) {
  TempDir dir;
  RecordingStudio studio;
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

// Whether this machine connects to `address` (an IP address without brackets) on `port` at all.
bool connects(const std::string& address, unsigned short port) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  asio::error_code error;
  const auto ip = asio::ip::make_address(address, error);
  if (!error) socket.connect({ip, port}, error);
  return !error;
}

TEST(HostProcess, LocalAddressesInEveryFormBypassTheProxy) {
  RecordingStudio proxy;  // answers what it is sent itself, so a proxied call succeeds too
  ScriptedStudio studio(ScriptedStudio::acting([](const ScriptedRequest& request) {
    const std::string target = request.head.substr(0, request.head.find("\r\n"));
    if (target.starts_with("POST /hop?to=")) {
      return StudioAct{StudioAct::Kind::kRedirect, target.substr(13, target.rfind(' ') - 13)};
    }
    return StudioAct{StudioAct::Kind::kAnswer, ok_body("\"direct\"")};
  }));
  const std::string port = std::to_string(studio.port());
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  LinkedServer server(studio.url(), "t", {{"HTTP_PROXY", proxy_url}, {"ALL_PROXY", proxy_url}});
  struct Case {
    std::string url;
    std::string address;  // what the machine must connect to, for the case to count
  };
  const Case cases[] = {
      {"http://[::ffff:127.0.0.1]:" + port + "/rpc", "::ffff:127.0.0.1"},
      {"http://[::ffff:0.0.0.0]:" + port + "/rpc", "::ffff:0.0.0.0"},
      {"http://0.0.0.0:" + port + "/rpc", "0.0.0.0"},
      {"http://[::]:" + port + "/rpc", "::"},
      // libcurl follows the redirect and chooses anew for the target.
      {"http://127.0.0.1:" + port + "/hop?to=http://[::ffff:127.0.0.1]:" + port + "/rpc", "::ffff:127.0.0.1"},
      {"http://127.0.0.1:" + port + "/hop?to=http://[0:0::ffff:7f00:1]:" + port + "/rpc", "::ffff:127.0.0.1"},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    if (!connects(c.address, studio.port())) {
      std::cout << "skipped: this machine does not connect to " << c.address << "\n";
      continue;
    }
    server.point_at(c.url, "t");
    const std::size_t proxied = proxy.request_count();
    server.process.send_line(tool_call_line(++id, "list_projects", nlohmann::json::object()));
    EXPECT_EQ(server.process.read_line().value_or("(no reply)"), tool_reply_line(id, "\"direct\"", false));
    EXPECT_EQ(proxy.request_count(), proxied);
  }
}

TEST(HostProcess, IdleConnectionsCloseWithoutAFurtherCall) {
  // Answers held back a little, so that the calls overlap and spread over
  // the client's lanes, each with connections of its own.
  ScriptedStudio studio(ScriptedStudio::acting([](const ScriptedRequest&) {
    return StudioAct{StudioAct::Kind::kAnswer, ok_body("1"), std::chrono::milliseconds(100)};
  }));
  LinkedServer server(studio.url(), "t", {{"TARNEVOCOMIC_IDLE_CONNECTION_SECONDS", "1"}});
  constexpr int kCalls = 32;
  std::string burst;
  for (int id = 1; id <= kCalls; ++id) {
    burst += tool_call_line(id, "list_projects", nlohmann::json::object()) + "\n";
  }
  server.process.send(burst);
  for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(server.process.read_line()) << i;
  EXPECT_GT(studio.connection_count(), 1u);

  const auto all_closed_soon = [&studio] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (studio.open_connection_count() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return studio.open_connection_count() == 0;
  };
  EXPECT_TRUE(all_closed_soon()) << studio.open_connection_count() << " of " << studio.connection_count();

  // The lanes work on after closing their connections. A call half the limit
  // after the one before reuses its connection, and the limit counts from
  // the later one.
  const std::size_t before = studio.connection_count();
  for (int id : {kCalls + 1, kCalls + 2}) {
    if (id > kCalls + 1) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    server.process.send_line(tool_call_line(id, "list_projects", nlohmann::json::object()));
    EXPECT_EQ(server.process.read_line().value_or("(no reply)"), tool_reply_line(id, "1", false));
  }
  EXPECT_EQ(studio.connection_count(), before + 1);
  EXPECT_TRUE(all_closed_soon());
}

}  // namespace
}  // namespace tarnevo::test
