// Which proxy the client uses, read once from the environment, and that the
// studio on loopback is always reached directly.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host/proxy.hpp"
#include "support/recording_studio.hpp"
#include "support/host_harness.hpp"

namespace tarnevo::test {
namespace {

const std::string kLoopback = "localhost,127.0.0.0/8,::1,0.0.0.0,::";

TEST(HostProxyChoice, FromTheEnvironment) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> variables;
    std::string http;
    std::string https;
    std::string no_proxy = kLoopback;
  };
  const Case cases[] = {
      {"nothing set", {}, "", ""},
      {"HTTP_PROXY for http only", {{"HTTP_PROXY", "http://proxy:3128"}}, "http://proxy:3128/", ""},
      {"the upper-case name first",
       {{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", "http://lower:1"}},
       "http://upper:1/",
       ""},
      {"else the lower-case one", {{"https_proxy", "http://lower:1"}}, "", "http://lower:1/"},
      {"an empty upper-case value still counts, and is absent",
       {{"HTTP_PROXY", ""}, {"http_proxy", "http://lower:1"}},
       "",
       ""},
      {"a value that is not UTF-8 does not count",
       {{"HTTP_PROXY", "http://\xFF:1"}, {"http_proxy", "http://lower:1"}},
       "http://lower:1/",
       ""},
      {"ALL_PROXY for both",
       {{"ALL_PROXY", "socks5h://127.0.0.1:1080"}},
       "socks5h://127.0.0.1:1080",
       "socks5h://127.0.0.1:1080"},
      {"the scheme's own proxy before ALL_PROXY",
       {{"all_proxy", "http://all:1"}, {"HTTPS_PROXY", "https://secure:443"}},
       "http://all:1/",
       "https://secure/"},
      {"a proxy without a scheme speaks http",
       {{"HTTP_PROXY", "proxy.local:8080"}},
       "http://proxy.local:8080/",
       ""},
      {"credentials stay in the proxy URL",
       {{"HTTP_PROXY", "http://u:p%40ss@proxy:8080"}},
       "http://u:p%40ss@proxy:8080/",
       ""},
      {"an unusable value falls back to ALL_PROXY",
       {{"HTTP_PROXY", "http://[bad"}, {"HTTPS_PROXY", "ftp://proxy:21"}, {"ALL_PROXY", "http://all:1"}},
       "http://all:1/",
       "http://all:1/"},
      {"NO_PROXY hosts and the loopback ones",
       {{"NO_PROXY", "a.example,.b.example"}},
       "",
       "",
       "a.example,.b.example," + kLoopback},
      {"no_proxy when NO_PROXY is unset", {{"no_proxy", "c.example"}}, "", "", "c.example," + kLoopback},
      {"a lone star stays alone", {{"NO_PROXY", "*"}, {"HTTP_PROXY", "http://p:1"}}, "http://p:1/", "", "*"},
      {"REQUEST_METHOD, even empty, means no proxy at all",
       {{"REQUEST_METHOD", ""}, {"HTTP_PROXY", "http://p:1"}, {"ALL_PROXY", "http://p:1"}},
       "",
       "",
       ""},
  };
  for (const Case& c : cases) {
    ScopedEnvironment env;
    for (const auto& [name, value] : c.variables) env.set(name, value);
    const host::ProxyChoice choice = host::ProxyChoice::from_environment();
    EXPECT_EQ(choice.http, c.http) << c.what;
    EXPECT_EQ(choice.https, c.https) << c.what;
    EXPECT_EQ(choice.no_proxy, c.no_proxy) << c.what;
    EXPECT_EQ(&choice.for_scheme("http"), &choice.http);
    EXPECT_EQ(&choice.for_scheme("https"), &choice.https);
  }
}

TEST(HostProxyChoice, MappedLocalAddresses) {
  for (const char* host : {"[::ffff:7f00:1]", "::ffff:127.0.0.1", "[::FFFF:7FFF:FFFF]",
                           "[0:0:0:0:0:ffff:7f00:1]", "[::ffff:0:0]", "[::ffff:0.0.0.0]"}) {
    EXPECT_TRUE(host::is_mapped_local(host)) << host;
  }
  // Outside the mapped ranges, or no IPv6 address at all; ::1 and :: the list itself names.
  for (const char* host : {"[::ffff:8000:1]", "[::ffff:7e00:1]", "[::ffff:0:1]", "[::7f00:1]", "[::1]",
                           "[::]", "[::fffe:7f00:1]", "127.0.0.1", "localhost", "[::ffff:7f00:1", "[]", ""}) {
    EXPECT_FALSE(host::is_mapped_local(host)) << host;
  }
}

class HostProxy : public ::testing::Test {
 protected:
  HostProxy() {
    // The variables as they are when the client is built; the proxy speaks
    // http, so it stands in for every kind.
    env.set("HTTP_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port()));
    env.set("ALL_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port()));
    host.emplace();
  }
  void point_at(const std::string& url) {
    env.set("TARNEVOCOMIC_RPC_ENDPOINT",
            dir.write("mcp-rpc.json", nlohmann::json{{"url", url}, {"token", "t"}}.dump()));
  }

  ScopedEnvironment env;
  TempDir dir;
  RecordingStudio proxy;  // answers the requests it forwards itself
  RecordingStudio studio;
  std::optional<HostHarness> host;
};

TEST_F(HostProxy, OtherHostsGoThroughTheProxy) {
  // The name is never looked up here: the proxy is asked for it.
  point_at("http://studio.invalid:8123/rpc?q=1");
  const host::ToolResult result = host->call("get_project", {{"id", 1}});
  EXPECT_FALSE(result.is_error) << result.text();
  ASSERT_EQ(proxy.request_count(), 1u);
  const StudioRequest forwarded = proxy.requests().front();
  EXPECT_EQ(forwarded.path, "http://studio.invalid:8123/rpc?q=1");
  EXPECT_EQ(forwarded.headers.find("Host")->second, "studio.invalid:8123");
  EXPECT_EQ(forwarded.body, R"({"args":{"id":1},"source":"test-source","tool":"get_project"})");
}

TEST_F(HostProxy, LoopbackNeverDoes) {
  const std::string port = std::to_string(studio.port());
  for (const std::string& url : {"http://127.0.0.1:" + port + "/rpc", "http://localhost:" + port + "/rpc",
                                 "http://127.1:" + port + "/rpc"}) {
    point_at(url);
    const host::ToolResult result = host->call("get_project");
    EXPECT_FALSE(result.is_error) << url << ": " << result.text();
  }
  EXPECT_EQ(studio.request_count(), 3u);
  EXPECT_EQ(proxy.request_count(), 0u);
}

}  // namespace
}  // namespace tarnevo::test
