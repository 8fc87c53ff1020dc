// call_host against a studio on 127.0.0.1: what the studio receives, how its
// replies become tool results, and how failed exchanges are told apart.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_studio.hpp"
#include "support/host_harness.hpp"

namespace tarnevo::test {
namespace {

using host::ToolResult;
using nlohmann::json;

const std::string kUnreachableBefore = "无法连接 TarnevoAI漫剧创作 主应用（";
const std::string kUnreachableAfter = "）。请确认 TarnevoAI漫剧创作 桌面端正在运行。";
const std::string kUnparsable = "TarnevoAI漫剧创作 主应用返回的响应无法解析: error decoding response body";

std::string unreachable(const std::string& description) {
  return kUnreachableBefore + description + kUnreachableAfter;
}

std::vector<std::string> header_values(const StudioRequest& request, const std::string& name) {
  std::vector<std::string> values;
  for (const auto& [key, value] : request.headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) values.push_back(value);
  }
  return values;
}

// A TCP server that hands each accepted connection to `serve` and closes it:
// for exchanges that no HTTP server library would produce, and for the exact
// bytes of a request.
class RawServer {
 public:
  explicit RawServer(std::function<void(int fd)> serve) : serve_(std::move(serve)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("raw server: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        if (stopping_) {
          ::close(fd);
          return;
        }
        serve_(fd);
        ::close(fd);
      }
    });
  }
  ~RawServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/rpc"; }

  // Reads one request head and its Content-Length body.
  static std::string read_request(int fd) {
    std::string data;
    char buffer[65536];
    std::size_t wanted = std::string::npos;
    while (data.size() < wanted) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
      const auto head_end = data.find("\r\n\r\n");
      if (wanted == std::string::npos && head_end != std::string::npos) {
        const auto at = data.find("Content-Length: ");
        const std::size_t body = at < head_end ? std::stoul(data.substr(at + 16)) : 0;
        wanted = head_end + 4 + body;
      }
    }
    return data;
  }
  static void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  std::function<void(int)> serve_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A port on 127.0.0.1 on which nothing listens.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class HostExchange : public ::testing::Test {
 protected:
  HostExchange() { env.set("TARNEVOCOMIC_RPC_ENDPOINT", endpoint_file()); }

  std::string endpoint_file() const { return dir.file("mcp-rpc.json"); }
  void point_at(const std::string& url, const std::string& token = "test-token") {
    dir.write("mcp-rpc.json", json{{"url", url}, {"token", token}}.dump());
  }
  // The studio answers every request with `body` and `status`.
  void answer(std::string body, int status = 200, std::string type = "application/json") {
    studio.set_handler([=](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content(body, type.c_str());
    });
  }

  ScopedEnvironment env;
  TempDir dir;
  RecordingStudio studio;
  HostHarness host;
};

TEST_F(HostExchange, SendsOneCompactPostWithExactlyTheNamedHeaders) {
  point_at(studio.url() + "/x?b=2&a=%20");
  const ToolResult result = host.call("update_chapter", {{"title", "第一章 / \"x\""}, {"b", 1}, {"a", {}}});
  ASSERT_FALSE(result.is_error) << result.text();
  ASSERT_EQ(studio.request_count(), 1u);
  const StudioRequest request = studio.requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/rpc/x?b=2&a=%20");
  EXPECT_EQ(
      request.body,
      R"({"args":{"a":null,"b":1,"title":"第一章 / \"x\""},"source":"test-source","tool":"update_chapter"})");
  EXPECT_EQ(header_values(request, "Accept"), std::vector<std::string>{"*/*"});
  EXPECT_EQ(header_values(request, "Authorization"), std::vector<std::string>{"Bearer test-token"});
  EXPECT_EQ(header_values(request, "Content-Type"), std::vector<std::string>{"application/json"});
  for (const char* absent : {"User-Agent", "Accept-Encoding", "Expect", "Referer", "Cookie"}) {
    EXPECT_TRUE(header_values(request, absent).empty()) << absent;
  }
}

TEST_F(HostExchange, TokenBytesAndLargeBodiesGoOutAsTheyAre) {
  // The exact bytes on the wire: blanks around a token stay, an empty token
  // leaves "Bearer " and nothing more, a large body goes without Expect.
  std::string raw;
  RawServer server([&](int fd) {
    raw = RawServer::read_request(fd);
    RawServer::write_all(fd,
                         "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\n{\"ok\":true}");
  });
  struct Case {
    std::string token;
    std::string header;
  };
  for (const Case& c :
       {Case{"", "Authorization: Bearer \r\n"}, Case{" t\tk ", "Authorization: Bearer  t\tk \r\n"},
        Case{"令牌", "Authorization: Bearer 令牌\r\n"}}) {
    point_at(server.url(), c.token);
    const ToolResult result = host.call("ping_tool");
    EXPECT_FALSE(result.is_error) << result.text();
    EXPECT_NE(raw.find("\r\n" + c.header), std::string::npos) << raw;
  }
  const std::string big(3 << 20, 'x');
  point_at(server.url());
  ASSERT_FALSE(host.call("import_novel", {{"text", big}}).is_error);
  EXPECT_EQ(raw.find("Expect"), std::string::npos);
  EXPECT_NE(raw.find("\r\n\r\n{\"args\":{\"text\":\"" + big + "\"},\"source\""), std::string::npos);
}

TEST_F(HostExchange, SuccessTextIsThePrettyData) {
  point_at(studio.url());
  struct Case {
    const char* data;    // as the studio writes it
    const char* pretty;  // what the client sees
  };
  const Case cases[] = {
      {R"("plain")", R"("plain")"},
      {R"("a/b \"q\" \\ \u0001\u001F\u007f\b\f\n\r\t 漫剧 😀")",
       "\"a/b \\\"q\\\" \\\\ \\u0001\\u001f\x7f\\b\\f\\n\\r\\t 漫剧 😀\""},
      {R"({"b":1,"a":[]})", "{\n  \"a\": [],\n  \"b\": 1\n}"},
      {R"({"z":{"y":[1,{"x":null}],"w":{}},"é":true,"E":false})",
       "{\n  \"E\": false,\n  \"z\": {\n    \"w\": {},\n    \"y\": [\n      1,\n      {\n        \"x\": null\n"
       "      }\n    ]\n  },\n  \"é\": true\n}"},
      {"[]", "[]"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"0.1", "0.1"},
      {"-2.5e-3", "-0.0025"},
      {"3.141592653589793238", "3.141592653589793"},
      {"1E2", "100.0"},
      {"5e-324", "5e-324"},
  };
  for (const Case& c : cases) {
    answer(std::string(R"({"kind":"ignored","ok":true,"data":)") + c.data + "}");
    const ToolResult result = host.call("get_project");
    EXPECT_FALSE(result.is_error) << c.data;
    EXPECT_EQ(result.text(), c.pretty) << c.data;
  }
}

TEST_F(HostExchange, RepliesThatAreNoSuccessWhateverTheStatus) {
  point_at(studio.url());
  struct Case {
    int status;
    std::string body;
    std::string text;
    bool is_error;
  };
  // Its text would be some 10^12 bytes, far past the limit.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  const Case cases[] = {
      {500, R"({"ok":false,"kind":"internal","error":"boom"})", "[internal] boom", true},
      {404, "<html><body>Not Found</body></html>", kUnparsable, true},
      {500, R"({"ok":true,"data":{"still":"fine"}})", "{\n  \"still\": \"fine\"\n}", false},
      {200, R"({"ok":true})", "null", false},
      {200, R"({"ok":"true","data":1})", "[error] 未知错误", true},
      {200, R"({"ok":1,"data":1})", "[error] 未知错误", true},
      {200, "[1,2]", "[error] 未知错误", true},
      {200, R"({"ok":false,"kind":7,"error":"x"})", "[error] x", true},
      {200, R"({"ok":false,"kind":"denied"})", "[denied] 未知错误", true},
      {200, R"({"ok":false,"ok":true,"data":2})", "2", false},  // the later key counts
      {200, "", kUnparsable, true},
      {200, "\xEF\xBB\xBF{\"ok\":true}", kUnparsable, true},
      {200, R"({"ok":true} x)", kUnparsable, true},
      {200, "{\"ok\":true,\"data\":\"\xFF\"}", kUnparsable, true},
      {200, "{\"ok\":true,\"data\":" + deep + "}", kUnparsable, true},
  };
  for (const Case& c : cases) {
    answer(c.body, c.status);
    const ToolResult result = host.call("get_project");
    EXPECT_EQ(result.text(), c.text) << c.body.substr(0, 200);
    EXPECT_EQ(result.is_error, c.is_error) << c.body.substr(0, 200);
  }
}

TEST_F(HostExchange, FailedSendingNamesTheUrlWithoutItsPassword) {
  const std::string closed = "127.0.0.1:" + std::to_string(closed_port());
  struct Case {
    std::string url;
    std::string description;
  };
  const Case cases[] = {
      {"http://[::1", "builder error"},
      {"/rpc", "builder error"},
      {"", "builder error"},
      {"ftp://127.0.0.1/x", "builder error for url (ftp://127.0.0.1/x)"},
      {"mailto:studio@example.com", "builder error for url (mailto:studio@example.com)"},
      {"http://" + closed + "/rpc", "error sending request for url (http://" + closed + "/rpc)"},
      {"HTTP://" + closed + "/a/../rpc#top", "error sending request for url (http://" + closed + "/rpc#top)"},
      {"http://user:secret@" + closed + "/rpc",
       "error sending request for url (http://user@" + closed + "/rpc)"},
      {"ftp://user:secret@127.0.0.1/x", "builder error for url (ftp://user@127.0.0.1/x)"},
  };
  for (const Case& c : cases) {
    point_at(c.url);
    const ToolResult result = host.call("get_project");
    EXPECT_TRUE(result.is_error);
    EXPECT_EQ(result.text(), unreachable(c.description)) << c.url;
  }
}

TEST_F(HostExchange, TokenThatNoHeaderCanCarryIsNeverSent) {
  for (const std::string& token :
       std::vector<std::string>{"line\nfeed", "carriage\rreturn", std::string("nul\0x", 5), "del\x7f"}) {
    point_at(studio.url(), token);
    const ToolResult result = host.call("get_project");
    EXPECT_TRUE(result.is_error);
    EXPECT_EQ(result.text(), unreachable("builder error"));
  }
  // The same holds for a token from the environment.
  point_at(studio.url());
  env.set("TARNEVOCOMIC_TOKEN", "injected\r\nX-Evil: 1");
  EXPECT_EQ(host.call("get_project").text(), unreachable("builder error"));
  EXPECT_EQ(studio.request_count(), 0u);
}

TEST_F(HostExchange, CredentialsInTheUrlTravelAsBasicBesideTheBearer) {
  point_at("http://us%20er:p%40ss%3Aw@127.0.0.1:" + std::to_string(studio.port()) + "/rpc");
  ASSERT_FALSE(host.call("get_project").is_error);
  const StudioRequest request = studio.requests().front();
  // base64("us er:p@ss:w")
  EXPECT_EQ(header_values(request, "Authorization"),
            (std::vector<std::string>{"Bearer test-token", "Basic dXMgZXI6cEBzczp3"}));
  EXPECT_EQ(request.path, "/rpc");

  point_at("http://only@127.0.0.1:" + std::to_string(studio.port()) + "/rpc");
  ASSERT_FALSE(host.call("get_project").is_error);
  EXPECT_EQ(header_values(studio.requests().back(), "Authorization"),
            (std::vector<std::string>{"Bearer test-token", "Basic b25seTo="}));  // "only:"
}

TEST_F(HostExchange, SequentialCallsShareOneConnection) {
  point_at(studio.url());
  for (int i = 0; i < 25; ++i) ASSERT_FALSE(host.call("get_project", {{"i", i}}).is_error);
  EXPECT_EQ(studio.request_count(), 25u);
  EXPECT_EQ(studio.connection_count(), 1u);
}

TEST_F(HostExchange, ConcurrentCallsWaitTogether) {
  point_at(studio.url());
  constexpr auto kDelay = std::chrono::milliseconds(1000);
  studio.set_handler([&](const httplib::Request& request, httplib::Response& response) {
    std::this_thread::sleep_for(kDelay);
    response.set_content(R"({"ok":true,"data":)" + json::parse(request.body)["args"].dump() + "}",
                         "application/json");
  });
  constexpr std::size_t kCalls = 40;
  const auto began = std::chrono::steady_clock::now();
  const auto results = host.call_many(kCalls, "generate_video", {{"n", 1}});
  const auto took = std::chrono::steady_clock::now() - began;
  for (const auto& result : results) EXPECT_EQ(result.text(), "{\n  \"n\": 1\n}");
  // One after another they would take 40 s.
  EXPECT_LT(took, 10 * kDelay);
  EXPECT_EQ(studio.request_count(), kCalls);

  // The connections of the burst stay pooled for the next one.
  const std::size_t opened = studio.connection_count();
  host.call_many(kCalls, "generate_video");
  EXPECT_EQ(studio.connection_count(), opened);
}

// The studio redirects /hop/N to /hop/N-1 and answers /hop/0 itself.
class HostRedirect : public HostExchange {
 protected:
  HostRedirect() {
    studio.set_handler([](const httplib::Request& request, httplib::Response& response) {
      const int hop = std::stoi(request.path.substr(5));
      if (hop == 0) {
        response.set_content(R"({"ok":true,"data":)" + json(request.method + " " + request.body).dump() + "}",
                             "application/json");
        return;
      }
      response.status = 307;
      response.set_header("Location", "/hop/" + std::to_string(hop - 1));
    });
  }
  std::string hop_url(int hops) const {
    return studio.url().substr(0, studio.url().size() - 4) + "/hop/" + std::to_string(hops);
  }
};

TEST_F(HostRedirect, FollowsTenInARowAndNoMore) {
  point_at(hop_url(10));
  const ToolResult ten = host.call("get_project", {{"a", 1}});
  EXPECT_FALSE(ten.is_error) << ten.text();
  // 307 repeats the POST with its body.
  EXPECT_EQ(ten.text(), R"("POST {\"args\":{\"a\":1},\"source\":\"test-source\",\"tool\":\"get_project\"}")");
  EXPECT_EQ(studio.request_count(), 11u);

  point_at(hop_url(11));
  EXPECT_EQ(host.call("get_project").text(),
            unreachable("error following redirect for url (" + hop_url(11) + ")"));
}

TEST_F(HostRedirect, SeeOtherTurnsThePostIntoAGet) {
  studio.set_handler([](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/rpc") {
      response.status = 303;
      response.set_header("Location", "/done");
    } else {
      response.set_content(R"({"ok":true,"data":)" + json(request.method + " " + request.body).dump() + "}",
                           "application/json");
    }
  });
  point_at(studio.url());
  EXPECT_EQ(host.call("get_project").text(), R"("GET ")");
}

TEST_F(HostRedirect, CredentialsStayWithTheirOrigin) {
  RecordingStudio elsewhere;
  // It goes before the client does: a connection left open would hold up its end.
  elsewhere.set_handler([](const httplib::Request&, httplib::Response& response) {
    response.set_header("Connection", "close");
    response.set_content(R"({"ok":true})", "application/json");
  });
  for (const int status : {302, 307, 308}) {
    studio.set_handler([&](const httplib::Request& request, httplib::Response& response) {
      if (request.path == "/same") {
        response.set_content(R"({"ok":true})", "application/json");
        return;
      }
      response.status = status;
      response.set_header("Location", request.path == "/rpc" ? "/same" : elsewhere.url());
    });
    point_at("http://user:pw@127.0.0.1:" + std::to_string(studio.port()) + "/rpc");
    ASSERT_FALSE(host.call("get_project").is_error);
    EXPECT_EQ(header_values(studio.requests().back(), "Authorization").size(), 2u) << status;

    // To another port of the same host, and to another host name.
    for (const std::string& target :
         {elsewhere.url(), "http://localhost:" + std::to_string(elsewhere.port()) + "/rpc"}) {
      point_at("http://user:pw@127.0.0.1:" + std::to_string(studio.port()) + "/away");
      studio.set_handler([&, target](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_header("Location", target);
      });
      const std::size_t before = elsewhere.request_count();
      ASSERT_FALSE(host.call("get_project").is_error);
      ASSERT_EQ(elsewhere.request_count(), before + 1);
      EXPECT_TRUE(header_values(elsewhere.requests().back(), "Authorization").empty()) << status << target;
    }
  }
}

TEST_F(HostRedirect, RedirectToAnotherSchemeFails) {
  studio.set_handler([](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", "ftp://127.0.0.1/file");
  });
  point_at(studio.url());
  EXPECT_EQ(host.call("get_project").text(),
            unreachable("error following redirect for url (" + studio.url() + ")"));
}

TEST_F(HostExchange, FailureBeforeTheResponseIsSendingAndAfterItIsDecoding) {
  struct Case {
    const char* what;
    std::string reply;  // written after the request is read, then the connection closes
    bool response_started;
  };
  const Case cases[] = {
      {"closed without a word", "", false},
      {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n", false},
      {"closed after the status line", "HTTP/1.1 200 OK\r\n", false},
      {"closed inside a header", "HTTP/1.1 200 OK\r\nContent-Ty", false},
      {"closed after an interim head", "HTTP/1.1 100 Continue\r\n\r\n", false},
      {"two lengths that differ",
       "HTTP/1.1 200 OK\r\nContent-Length: 13\r\nContent-Length: 11\r\n\r\n{\"ok\":true}  ", true},
      {"garbage instead of HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false},
      {"closed inside the body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"ok\":true", true},
      {"broken chunking", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", true},
      {"closed inside a redirect's body",
       "HTTP/1.1 307 Temporary Redirect\r\nLocation: /x\r\nContent-Length: 9\r\n\r\nab", false},
  };
  for (const Case& c : cases) {
    int connections = 0;  // a redirect's target gets no answer at all
    RawServer server([&](int fd) {
      RawServer::read_request(fd);
      if (connections++ == 0) RawServer::write_all(fd, c.reply);
    });
    point_at(server.url());
    const ToolResult result = host.call("get_project");
    EXPECT_TRUE(result.is_error);
    EXPECT_EQ(result.text(), c.response_started
                                 ? kUnparsable
                                 : unreachable("error sending request for url (" + server.url() + ")"))
        << c.what;
  }
}

TEST_F(HostExchange, ABodyOfAtMost64MiBIsRead) {
  constexpr std::size_t kLimit = std::size_t{64} << 20;
  enum class Framing { kLength, kChunked, kClose };
  struct Case {
    Framing framing;
    std::size_t size;
    bool read;
  };
  const Case cases[] = {
      {Framing::kLength, kLimit, true},       {Framing::kChunked, kLimit, true},
      {Framing::kClose, kLimit, true},        {Framing::kLength, kLimit + 1, false},
      {Framing::kChunked, kLimit + 1, false}, {Framing::kClose, kLimit + 1, false},
  };
  for (const Case& c : cases) {
    // A success of exactly c.size bytes.
    std::string body = R"({"ok":true,"data":1})";
    body.resize(c.size, ' ');
    RawServer server([&](int fd) {
      RawServer::read_request(fd);
      if (c.framing == Framing::kChunked) {
        RawServer::write_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        for (std::size_t at = 0; at < body.size(); at += 1 << 20) {
          const std::string chunk = body.substr(at, 1 << 20);
          char size[32];
          std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
          RawServer::write_all(fd, size + chunk + "\r\n");
        }
        RawServer::write_all(fd, "0\r\n\r\n");
      } else {
        const std::string length =
            c.framing == Framing::kLength ? "Content-Length: " + std::to_string(c.size) + "\r\n" : "";
        RawServer::write_all(fd, "HTTP/1.1 200 OK\r\n" + length + "Connection: close\r\n\r\n" + body);
      }
    });
    point_at(server.url());
    const ToolResult result = host.call("get_project");
    EXPECT_EQ(result.text(), c.read ? "1" : kUnparsable) << static_cast<int>(c.framing) << " " << c.size;
    EXPECT_EQ(result.is_error, !c.read);
  }
}

TEST_F(HostExchange, ABodyAnnouncedPast64MiBIsNotWaitedFor) {
  std::atomic<bool> closed{false};
  RawServer server([&](int fd) {
    RawServer::read_request(fd);
    RawServer::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\n{\"ok\":true");
    // No more of the body comes until the client has gone.
    char byte;
    closed = ::read(fd, &byte, 1) == 0;
  });
  point_at(server.url());
  EXPECT_EQ(host.call("get_project").text(), kUnparsable);
  // The server's thread has seen the end of the connection once the next one comes.
  point_at(server.url());
  host.call("get_project");
  EXPECT_TRUE(closed);
}

// A success of about 60 KiB, a string, sent with its length, chunked,
// delimited by the end of the connection, or cut short (the 4th of every 4);
// and its result text.
struct BudgetedReplies {
  std::string data = std::string(60'000, 'x');
  std::string body = R"({"ok":true,"data":")" + data + R"("})";
  std::string text = '"' + data + '"';
  std::atomic<int> served{0};

  void serve(int fd) {
    RawServer::read_request(fd);
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    switch (served++ % 4) {
      case 0: RawServer::write_all(fd, "HTTP/1.1 200 OK\r\n" + length + "\r\n" + body); break;
      case 1: {
        std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (std::size_t at = 0; at < body.size(); at += 16'000) {
          const std::string chunk = body.substr(at, 16'000);
          char size[32];
          std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
          chunked += size + chunk + "\r\n";
        }
        RawServer::write_all(fd, chunked + "0\r\n\r\n");
        break;
      }
      case 2: RawServer::write_all(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body); break;
      case 3:
        RawServer::write_all(fd, "HTTP/1.1 200 OK\r\n" + length + "\r\n" + body.substr(0, body.size() / 2));
        break;
    }
  }
};

// Waits until `count` claims wait for the budget.
::testing::AssertionResult waiting_for(const ReplyBudget& budget, std::size_t count) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (budget.waiting() != count) {
    if (std::chrono::steady_clock::now() > give_up) {
      return ::testing::AssertionFailure() << budget.waiting() << " wait, not " << count;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ::testing::AssertionSuccess();
}

TEST_F(HostExchange, RepliesWaitForTheBudgetWithoutReadingAndGoOnOnceItIsFreed) {
  constexpr std::size_t kBudget = std::size_t{1} << 20;
  constexpr int kCalls = 8;
  const auto budget = std::make_shared<ReplyBudget>(kBudget);
  BudgetedReplies replies;
  RawServer server([&](int fd) { replies.serve(fd); });
  point_at(server.url());
  HostHarness budgeted("test-source", 4, budget);
  // An older claim holds the whole budget: every reply waits at its first bytes.
  ReplyBudget::Claim first(budget);
  ASSERT_TRUE(first.take(kBudget, nullptr));
  std::vector<std::future<ToolResult>> calls;
  for (int i = 0; i < kCalls; ++i) calls.push_back(budgeted.start("get_project"));
  ASSERT_TRUE(waiting_for(*budget, kCalls));

  // Each goes on, on its lane, once the bytes are free; at most five fit at
  // once, the oldest always goes on. A connection cut meanwhile fails its call.
  first.release();
  std::vector<ToolResult> results;
  std::size_t texts = 0;
  for (auto& call : calls) {
    ASSERT_EQ(call.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    results.push_back(call.get());
    const ToolResult& result = results.back();
    if (result.is_error) {
      EXPECT_EQ(result.text(), kUnparsable);
      EXPECT_EQ(result.claim.held(), 0u);
    } else {
      EXPECT_EQ(result.text(), replies.text);
      EXPECT_EQ(result.claim.held(), result.literal.size());
      texts += result.literal.size();
    }
  }
  EXPECT_EQ(std::count_if(results.begin(), results.end(), [](const ToolResult& r) { return r.is_error; }),
            kCalls / 4);
  // What the results hold until they are written is what the budget counts.
  EXPECT_EQ(budget->used(), texts);
  results.clear();
  EXPECT_EQ(budget->used(), 0u);
}

TEST_F(HostExchange, CallsWaitingForTheBudgetWhenTheProcessEndsGiveBackTheirShare) {
  constexpr std::size_t kBudget = std::size_t{1} << 20;
  const auto budget = std::make_shared<ReplyBudget>(kBudget);
  BudgetedReplies replies;
  RawServer server([&](int fd) { replies.serve(fd); });
  point_at(server.url());
  ReplyBudget::Claim first(budget);
  ASSERT_TRUE(first.take(kBudget, nullptr));
  std::vector<std::future<ToolResult>> abandoned;
  {
    HostHarness ending("test-source", 4, budget);
    for (int i = 0; i < 4; ++i) abandoned.push_back(ending.start("get_project"));
    ASSERT_TRUE(waiting_for(*budget, 4));
  }
  EXPECT_EQ(budget->waiting(), 0u);
  EXPECT_EQ(budget->used(), kBudget);
  for (auto& call : abandoned) EXPECT_THROW(call.get(), std::future_error);
}

TEST_F(HostExchange, CallsStillWaitingWhenTheProcessEndsAreDropped) {
  // The end of the process: worker threads stop, the client lets go, the
  // runtime goes with the waiting coroutines inside it.
  // Shared: the studio's workers may look at it after this test body ends.
  const auto released = std::make_shared<std::atomic<bool>>(false);
  studio.set_handler([released](const httplib::Request&, httplib::Response& response) {
    for (int i = 0; i < 3000 && !*released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    response.set_content(R"({"ok":true})", "application/json");
  });
  point_at(studio.url());
  std::vector<std::future<ToolResult>> abandoned;
  {
    HostHarness ending;
    for (int i = 0; i < 8; ++i) abandoned.push_back(ending.start("generate_video"));
    while (studio.request_count() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  *released = true;
  for (auto& call : abandoned) EXPECT_THROW(call.get(), std::future_error);
}

}  // namespace
}  // namespace tarnevo::test
