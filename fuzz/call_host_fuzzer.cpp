// One tool call's trip to the studio with both of the studio's texts chosen
// by the fuzzer: the input up to its first NUL byte is the endpoint file, the
// rest the body of the studio's reply (without a NUL the whole input is the
// reply and the file is a good one). No text may crash the call or make a
// tool result that differs from what the file and the reply say; the result
// of a reply is the one that reading it whole as a JSON value gives.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/block_on.hpp"
#include "base/json_text.hpp"
#include "base/utf8.hpp"
#include "host/call_host.hpp"
#include "host/http_client.hpp"
#include "session/wire.hpp"
#include "support/dom_reply.hpp"

namespace {

using nlohmann::json;
using tarnevo::host::HttpResponse;
using tarnevo::host::ToolResult;

// The tool results' failure texts.
constexpr std::string_view kUnreadableBefore = "读不到 TarnevoAI漫剧创作 MCP 端点文件 ";
constexpr std::string_view kUnreadableAfter = "（TarnevoAI漫剧创作 主应用没在运行？请先打开桌面端）";
constexpr std::string_view kNotJson = "mcp-rpc.json 内容不是合法 JSON";
constexpr std::string_view kNoUrl = "mcp-rpc.json 缺 url 字段";
constexpr std::string_view kNoToken = "mcp-rpc.json 缺 token 字段，且未设置 TARNEVOCOMIC_TOKEN";
constexpr std::string_view kUnparsable = "TarnevoAI漫剧创作 主应用返回的响应无法解析: ";
constexpr std::string_view kBodyError = "error decoding response body";

constexpr std::string_view kGoodFile = R"({"url":"http://127.0.0.1:9/rpc","token":"file-token"})";
constexpr const char* kTokenVariable = " env-token\t";

void check(bool holds, const char* what, const std::string& text) {
  if (!holds) {
    std::fprintf(stderr, "call_host: %s\n  text: %s\n", what, text.c_str());
    std::abort();
  }
}

// The studio: answers every POST with the fuzzer's body and notes where it
// was sent.
class StudioStandIn final : public tarnevo::host::HttpClient {
 public:
  std::string body;
  std::optional<std::pair<std::string, std::string>> reached;  // url, token

  asio::awaitable<HttpResponse> post(std::string url, std::string token, std::string) override {
    reached.emplace(std::move(url), std::move(token));
    co_return HttpResponse{tarnevo::TextChunks(body), {}, false};
  }
  void shutdown() override {}
};

struct Setting {
  std::string path;
  std::shared_ptr<StudioStandIn> studio = std::make_shared<StudioStandIn>();
  tarnevo::ComicServer server{"fuzz", studio};
};

Setting& setting() {
  static Setting it = [] {
    Setting made;
    char folder[] = "/tmp/call_host_fuzz.XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    made.path = std::string(folder) + "/mcp-rpc.json";
    setenv("TARNEVOCOMIC_RPC_ENDPOINT", made.path.c_str(), 1);
    return made;
  }();
  return it;
}

void write_file(const std::string& path, std::string_view content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  check(fd >= 0 && write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()),
        "cannot write the endpoint file", path);
  close(fd);
}

const std::string* string_member(const std::optional<json>& value, const char* key) {
  if (!value || !value->is_object()) return nullptr;
  auto found = value->find(key);
  return found != value->end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// The failure that the endpoint file `file` gives, or nothing when it leads
// to `url` and `token`.
std::optional<std::string> file_failure(std::string_view file, const char* token_variable, std::string& url,
                                        std::string& token) {
  if (file.size() > (std::size_t{1} << 20)) return std::string(kNotJson);
  if (!tarnevo::is_valid_utf8(file)) {
    return std::string(kUnreadableBefore) + setting().path + std::string(kUnreadableAfter);
  }
  const auto parsed = tarnevo::parse_json_text(file);
  if (!parsed) return std::string(kNotJson);
  const std::string* file_url = string_member(parsed, "url");
  if (!file_url) return std::string(kNoUrl);
  const std::string* file_token = string_member(parsed, "token");
  if (!token_variable && !file_token) return std::string(kNoToken);
  url = *file_url;
  token = token_variable ? token_variable : *file_token;
  return std::nullopt;
}

// The result is, byte for byte, what the reply read whole as a JSON value gives.
void check_reply(std::string_view body, const ToolResult& result) {
  const auto expected = tarnevo::test::dom_reply(body);
  if (!expected) {
    check(result.is_error && result.text() == std::string(kUnparsable) + std::string(kBodyError),
          "an unreadable reply", result.text());
    return;
  }
  check(result.is_error == expected->is_error && result.literal.str() == expected->literal,
        "a result that differs from the reply read whole", result.literal.str());
}

// The reply line's result holds the text and the flag exactly.
void check_wire(const ToolResult& result) {
  ToolResult copy{tarnevo::TextChunks(result.literal.str()), result.is_error};
  const std::string wire = tarnevo::session::reply_line(1, std::move(copy)).str();
  const auto parsed = tarnevo::parse_json_text(wire);
  const json expected = {{"content", json::array({{{"text", result.text()}, {"type", "text"}}})},
                         {"isError", result.is_error}};
  check(parsed && (*parsed)["result"] == expected, "a tool result that is not the text and the flag", wire);
}

void call(std::string_view file, std::string_view body, const char* token_variable) {
  Setting& here = setting();
  if (token_variable)
    setenv("TARNEVOCOMIC_TOKEN", token_variable, 1);
  else
    unsetenv("TARNEVOCOMIC_TOKEN");
  here.studio->body = std::string(body);
  here.studio->reached.reset();
  const ToolResult result =
      tarnevo::runtime::block_on(tarnevo::host::call_host(here.server, "get_chapter", json{{"id", 1}}));
  check_wire(result);

  std::string url, token;
  if (auto failure = file_failure(file, token_variable, url, token)) {
    check(!here.studio->reached && result.is_error && result.text() == *failure,
          "the endpoint file's failure", result.text());
    return;
  }
  check(here.studio->reached == std::pair(url, token), "a POST to another endpoint", result.text());
  check_reply(body, result);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Registered once the setting exists, so it runs while the path still does.
  setting();
  std::atexit([] {
    const std::string& path = setting().path;
    unlink(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view file = nul == std::string_view::npos ? kGoodFile : input.substr(0, nul);
  const std::string_view body = nul == std::string_view::npos ? input : input.substr(nul + 1);
  write_file(setting().path, file);
  call(file, body, nullptr);
  call(file, body, kTokenVariable);
  return 0;
}
