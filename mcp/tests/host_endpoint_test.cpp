// Finding and reading the endpoint file, and choosing the token, as a tool
// call sees it: every case runs call_host against a studio on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/utf8.hpp"
#include "host/endpoint.hpp"
#include "support/recording_studio.hpp"
#include "support/host_harness.hpp"

namespace tarnevo::test {
namespace {

using nlohmann::json;

const std::string kNoPath =
    "未设置 TARNEVOCOMIC_RPC_ENDPOINT 且无法推断默认路径；请在客户端 mcp 配置的 env 里指向 "
    "TarnevoAI漫剧创作 的 mcp-rpc.json";
const std::string kNotJson = "mcp-rpc.json 内容不是合法 JSON";
const std::string kNoUrl = "mcp-rpc.json 缺 url 字段";
const std::string kNoToken = "mcp-rpc.json 缺 token 字段，且未设置 TARNEVOCOMIC_TOKEN";

std::string unreadable(const std::string& path) {
  return "读不到 TarnevoAI漫剧创作 MCP 端点文件 " + path +
         "（TarnevoAI漫剧创作 主应用没在运行？请先打开桌面端）";
}

class HostEndpoint : public ::testing::Test {
 public:  // the cases below arrange the fixture from outside
  HostEndpoint() : previous_dir_(std::filesystem::current_path()) {
    // Relative paths are read from the working directory.
    std::filesystem::current_path(dir.path());
  }
  ~HostEndpoint() override { std::filesystem::current_path(previous_dir_); }

  std::string file(const std::string& token = "file-token") const {
    return json{{"url", studio.url()}, {"token", token}}.dump();
  }
  std::string authorization() const {
    const auto requests = studio.requests();
    if (requests.empty()) return "(nothing sent)";
    const auto found = requests.back().headers.find("Authorization");
    return found == requests.back().headers.end() ? "(none)" : found->second;
  }

  ScopedEnvironment env;
  TempDir dir;
  RecordingStudio studio;
  HostHarness host;

 private:
  std::filesystem::path previous_dir_;
};

struct Case {
  const char* what;
  std::function<void(HostEndpoint&)> arrange;
  // The tool result's text on failure; empty for a success that sent
  // `authorization`.
  std::function<std::string(HostEndpoint&)> failure;
  std::string authorization = "Bearer file-token";
};

std::string no_failure(HostEndpoint&) { return {}; }

TEST_F(HostEndpoint, PathTokenAndFileContentDecideEachCall) {
  const auto fixed = [](std::string text) { return [text](HostEndpoint&) { return text; }; };
  const auto content = [](std::string name, std::string text) {
    return [name, text](HostEndpoint& t) {
      t.env.set("TARNEVOCOMIC_RPC_ENDPOINT", t.dir.file(name));
      t.dir.write(name, text);
    };
  };
  const auto with_url = [](const std::string& extra) {
    return [extra](HostEndpoint& t) {
      t.env.set("TARNEVOCOMIC_RPC_ENDPOINT", t.dir.file("e.json"));
      t.dir.write("e.json", "{\"url\":\"" + t.studio.url() + "\"" + extra + "}");
    };
  };
  const std::string default_file = "com.tarnevo.comic/mcp-rpc.json";
  const auto in_data_home = [&](HostEndpoint& t) {
    t.env.set("XDG_DATA_HOME", t.dir.path() + "/xdg");
    t.dir.write("xdg/" + default_file, t.file());
  };
  // A value of TARNEVOCOMIC_RPC_ENDPOINT that counts as unset.
  const auto default_file_despite = [&](std::string value) {
    return [&, value](HostEndpoint& t) {
      t.env.set("TARNEVOCOMIC_RPC_ENDPOINT", value);
      in_data_home(t);
    };
  };

  const Case cases[] = {
      {"the variable names the file",
       [](HostEndpoint& t) { t.env.set("TARNEVOCOMIC_RPC_ENDPOINT", t.dir.write("e.json", t.file())); },
       no_failure},
      {"a bare file name is read from the working directory",
       [](HostEndpoint& t) {
         t.dir.write("e.json", t.file());
         t.env.set("TARNEVOCOMIC_RPC_ENDPOINT", "e.json");
       },
       no_failure},
      {"three blanks count as unset", default_file_despite("   "), no_failure},
      {"Unicode white space counts as blank", default_file_despite("\u3000\t\u2028"), no_failure},
      {"a value that is not UTF-8 counts as unset", default_file_despite("/tmp/\xFF.json"), no_failure},
      {"a blank before an absolute path makes it relative",
       [](HostEndpoint& t) {
         std::string path = t.dir.file("e.json");
         path.insert(path.begin(), ' ');
         t.dir.write(path, t.file());  // under the working directory, in a folder named " "
         t.env.set("TARNEVOCOMIC_RPC_ENDPOINT", path);
       },
       no_failure},
      {"a missing file is not replaced by the default one",
       [&](HostEndpoint& t) {
         t.env.set("TARNEVOCOMIC_RPC_ENDPOINT", t.dir.file("missing.json"));
         in_data_home(t);
       },
       [](HostEndpoint& t) { return unreadable(t.dir.file("missing.json")); }},
      {"XDG_DATA_HOME is the base",
       [&](HostEndpoint& t) {
         t.env.set("XDG_DATA_HOME", t.dir.path() + "/xdg/");
         t.env.set("HOME", "/nonexistent");
         t.dir.write("xdg/" + default_file, t.file());
       },
       no_failure},
      {"an empty XDG_DATA_HOME counts as unset, not as the working directory",
       [&](HostEndpoint& t) {
         t.env.set("XDG_DATA_HOME", "");
         t.env.set("HOME", t.dir.path() + "/home");
         t.dir.write("home/.local/share/" + default_file, t.file());
         t.dir.write(default_file, t.file("planted-token"));
       },
       no_failure},
      {"HOME with .local/share",
       [&](HostEndpoint& t) {
         t.env.set("HOME", t.dir.path() + "/home");
         t.dir.write("home/.local/share/" + default_file, t.file());
       },
       no_failure},
      {"HOME of / gives /.local/share/...", [](HostEndpoint& t) { t.env.set("HOME", "/"); },
       fixed(unreadable("/.local/share/com.tarnevo.comic/mcp-rpc.json"))},
      {"no variable at all", [](HostEndpoint&) {}, fixed(kNoPath)},
      {"a path that is not UTF-8 is shown with U+FFFD",
       [](HostEndpoint& t) { t.env.set("XDG_DATA_HOME", t.dir.path() + "/\xFF\xE6\xBC"); },
       [](HostEndpoint& t) {
         return unreadable(t.dir.path() + "/\uFFFD\uFFFD/com.tarnevo.comic/mcp-rpc.json");
       }},
      {"a folder is no file",
       [](HostEndpoint& t) {
         std::filesystem::create_directories(t.dir.file("folder.json"));
         t.env.set("TARNEVOCOMIC_RPC_ENDPOINT", t.dir.file("folder.json"));
       },
       [](HostEndpoint& t) { return unreadable(t.dir.file("folder.json")); }},
      {"a file without read permission",
       [](HostEndpoint& t) {
         const std::string path = t.dir.write("locked.json", t.file());
         ::chmod(path.c_str(), 0);
         t.env.set("TARNEVOCOMIC_RPC_ENDPOINT", path);
       },
       // root reads it all the same
       [](HostEndpoint& t) {
         return ::geteuid() == 0 ? std::string() : unreadable(t.dir.file("locked.json"));
       }},
      {"content that is not UTF-8", content("e.json", "{\"url\":\"\xC0\xAF\"}"),
       [](HostEndpoint& t) { return unreadable(t.dir.file("e.json")); }},
      {"a byte order mark",
       content("e.json", "\xEF\xBB\xBF{\"url\":\"http://127.0.0.1:1/\",\"token\":\"t\"}"), fixed(kNotJson)},
      {"an empty file", content("e.json", ""), fixed(kNotJson)},
      {"text after the value", content("e.json", "{\"url\":\"u\",\"token\":\"t\"} {}"), fixed(kNotJson)},
      {"nesting of any depth is JSON like any other",
       with_url(",\"token\":\"file-token\",\"x\":" + std::string(100'000, '[') + std::string(100'000, ']')),
       no_failure},
      {"an array", content("e.json", "[\"http://127.0.0.1/\",\"t\"]"), fixed(kNoUrl)},
      {"url a number", content("e.json", "{\"url\":8080,\"token\":\"t\"}"), fixed(kNoUrl)},
      {"no url even with the token variable",
       [](HostEndpoint& t) {
         t.env.set("TARNEVOCOMIC_TOKEN", "env-token");
         t.env.set("TARNEVOCOMIC_RPC_ENDPOINT", t.dir.write("e.json", "{\"token\":\"t\"}"));
       },
       fixed(kNoUrl)},
      {"no token", with_url(""), fixed(kNoToken)},
      {"token a number", with_url(",\"token\":5"), fixed(kNoToken)},
      {"a blank token variable counts as unset",
       [&](HostEndpoint& t) {
         with_url("")(t);
         t.env.set("TARNEVOCOMIC_TOKEN", " \t ");
       },
       fixed(kNoToken)},
      {"the token variable stands in for a missing token",
       [&](HostEndpoint& t) {
         with_url(",\"token\":null")(t);
         t.env.set("TARNEVOCOMIC_TOKEN", "env-token");
       },
       no_failure, "Bearer env-token"},
      {"the token variable goes before the file's",
       [](HostEndpoint& t) {
         t.env.set("TARNEVOCOMIC_RPC_ENDPOINT", t.dir.write("e.json", t.file()));
         t.env.set("TARNEVOCOMIC_TOKEN", "env-token");
       },
       no_failure, "Bearer env-token"},
      {"an empty token is a token",
       [](HostEndpoint& t) { t.env.set("TARNEVOCOMIC_RPC_ENDPOINT", t.dir.write("e.json", t.file(""))); },
       no_failure, "Bearer"},  // httplib drops the blank that ends the header
      {"the later of two keys counts; other keys are ignored",
       with_url(",\"token\":\"first\",\"token\":\"file-token\",\"url\":7,\"extra\":{}"), fixed(kNoUrl)},
      {"the later url counts",
       [](HostEndpoint& t) {
         t.env.set("TARNEVOCOMIC_RPC_ENDPOINT",
                   t.dir.write("e.json", "{\"url\":\"ftp://x/\",\"url\":\"" + t.studio.url() +
                                             "\",\"token\":\"file-token\",\"port\":1}"));
       },
       no_failure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnvironment scoped;  // each case starts from nothing set
    const std::size_t before = studio.request_count();
    c.arrange(*this);
    const host::ToolResult result = host.call("list_projects");
    const std::string failure = c.failure(*this);
    if (failure.empty()) {
      EXPECT_FALSE(result.is_error) << result.text();
      EXPECT_EQ(studio.request_count(), before + 1);
      EXPECT_EQ(authorization(), c.authorization);
    } else {
      EXPECT_TRUE(result.is_error);
      EXPECT_EQ(result.text(), failure);
      EXPECT_EQ(studio.request_count(), before);
    }
  }
}

TEST_F(HostEndpoint, EveryCallReadsTheFileAnew) {
  RecordingStudio restarted;
  restarted.set_handler([](const httplib::Request&, httplib::Response& response) {
    response.set_header("Connection", "close");  // it goes before the client does
    response.set_content(R"({"ok":true,"data":"restarted"})", "application/json");
  });
  env.set("TARNEVOCOMIC_RPC_ENDPOINT", dir.file("e.json"));
  studio.write_endpoint_file(dir.file("e.json"));
  EXPECT_EQ(host.call("list_projects").text(), "{}");
  restarted.write_endpoint_file(dir.file("e.json"), "new-token");
  EXPECT_EQ(host.call("list_projects").text(), "\"restarted\"");
  EXPECT_EQ(restarted.requests().back().headers.find("Authorization")->second, "Bearer new-token");
  std::filesystem::remove(dir.file("e.json"));
  EXPECT_EQ(host.call("list_projects").text(), unreadable(dir.file("e.json")));
}

TEST(HostText, BlankAndLossyUtf8) {
  for (const char* blank :
       {"", " ", "\t\n\v\f\r", "\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000"}) {
    EXPECT_TRUE(is_blank(blank)) << blank;
  }
  for (const char* text : {"x", " x ", "\u200B", "\u180E", " \xFF"}) EXPECT_FALSE(is_blank(text)) << text;

  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain 漫剧", "plain 漫剧"},
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      {"\xE6\xBC", "\uFFFD"},  // a cut sequence counts once
      {"\xE6\xBC"
       "a",
       "\uFFFD"
       "a"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong: no valid beginning
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98\x80\xF0\x9F\x98", "😀\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.text);
}

}  // namespace
}  // namespace tarnevo::test
