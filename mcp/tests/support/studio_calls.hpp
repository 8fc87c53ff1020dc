#pragma once
// Tool calls over the real binary as a client writes them, and the exact
// reply lines the server must answer them with.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "support/host_harness.hpp"
#include "support/server_process.hpp"

namespace tarnevo::test {

// {"jsonrpc":"2.0","id":<id>,"method":"tools/call","params":{"name":<tool>,"arguments":<arguments>}}
std::string tool_call_line(const nlohmann::json& id, std::string_view tool, const nlohmann::json& arguments);

// The reply line of a tool call whose result has `text` and `is_error`.
std::string tool_reply_line(const nlohmann::json& id, const std::string& text, bool is_error);

// The result text when the studio cannot be reached at `url`.
std::string unreachable_text(const std::string& url);
// The result text when the studio's answer cannot be read.
extern const std::string kUnreadableText;

// The real binary past its handshake, reading its endpoint file from a folder
// of its own, which points at `url` with `token` until point_at rewrites it.
// `env` changes its environment further.
class LinkedServer {
 public:
  explicit LinkedServer(const std::string& url, const std::string& token = "test-token", EnvChanges env = {},
                        std::optional<DescriptorLimit> descriptors = {});
  void point_at(const std::string& url, const std::string& token = "test-token") const;

  TempDir dir;
  const std::string endpoint = dir.file("mcp-rpc.json");
  ServerProcess process;
};

}  // namespace tarnevo::test
