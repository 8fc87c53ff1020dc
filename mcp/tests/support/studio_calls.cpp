/*
 * Builds tool-call requests and expected replies as text, and starts a real server against a
 * chosen studio. LinkedServer creates its folder, then the child, then the endpoint file, and only
 * then shakes hands.
 */
#include "support/studio_calls.hpp"

#include <gtest/gtest.h>

namespace tarnevo::test {

using nlohmann::json;

std::string tool_call_line(const json& id, std::string_view tool, const json& arguments) {
  return json{{"jsonrpc", "2.0"},
              {"id", id},
              {"method", "tools/call"},
              {"params", {{"name", tool}, {"arguments", arguments}}}}
      .dump();
}

std::string tool_reply_line(const json& id, const std::string& text, bool is_error) {
  // Joined by hand because json sorts its keys and would put id before jsonrpc; only id and text
  // go through dump, which quotes and escapes them.
  return R"({"jsonrpc":"2.0","id":)" + id.dump() + R"(,"result":{"content":[{"type":"text","text":)" +
         json(text).dump() + R"(}],"isError":)" + (is_error ? "true" : "false") + "}}";
}

std::string unreachable_text(const std::string& url) {
  return "无法连接 TarnevoAI漫剧创作 主应用（error sending request for url (" + url +
         ")）。请确认 TarnevoAI漫剧创作 桌面端正在运行。";
}

const std::string kUnreadableText =
    "TarnevoAI漫剧创作 主应用返回的响应无法解析: error decoding response body";

LinkedServer::LinkedServer(const std::string& url, const std::string& token, EnvChanges env,
                           std::optional<DescriptorLimit> descriptors)
    : process(
          [&] {
            // endpoint is declared before process, so it is already set here. emplace leaves a
            // caller's own value for this variable in place.
            env.emplace("TARNEVOCOMIC_RPC_ENDPOINT", endpoint);
            return env;
          }(),
          {}, kNoneClosed, descriptors) {
  point_at(url, token);
  EXPECT_NE(process.handshake(), "");
}

void LinkedServer::point_at(const std::string& url, const std::string& token) const {
  dir.write("mcp-rpc.json", json{{"url", url}, {"token", token}}.dump());
}

}  // namespace tarnevo::test
