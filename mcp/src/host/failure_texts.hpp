#pragma once
// The texts of a tool call that fails on its way to the studio, as its
// error-flagged result shows them. Clients and the people who read them know
// these texts: they are kept word for word, for compatibility.
#include <string_view>

namespace tarnevo::host {

// The endpoint file: no path for it, not readable, not JSON, a key missing.
inline constexpr std::string_view kNoEndpointPath =
    "未设置 TARNEVOCOMIC_RPC_ENDPOINT 且无法推断默认路径；请在客户端 mcp 配置的 env 里指向 TarnevoAI漫剧创作 的 mcp-rpc.json";
inline constexpr std::string_view kUnreadableBefore =
    "读不到 TarnevoAI漫剧创作 MCP 端点文件 ";  // then the path
inline constexpr std::string_view kUnreadableAfter = "（TarnevoAI漫剧创作 主应用没在运行？请先打开桌面端）";
inline constexpr std::string_view kNotJson = "mcp-rpc.json 内容不是合法 JSON";
inline constexpr std::string_view kNoUrl = "mcp-rpc.json 缺 url 字段";
inline constexpr std::string_view kNoToken = "mcp-rpc.json 缺 token 字段，且未设置 TARNEVOCOMIC_TOKEN";

// The exchange failed: around the client's description of the failure.
inline constexpr std::string_view kUnreachableBefore = "无法连接 TarnevoAI漫剧创作 主应用（";
inline constexpr std::string_view kUnreachableAfter = "）。请确认 TarnevoAI漫剧创作 桌面端正在运行。";
// The reply could not be read: before kBodyError.
inline constexpr std::string_view kUnparsable = "TarnevoAI漫剧创作 主应用返回的响应无法解析: ";

// How the client describes a failed exchange; all but kBodyError are
// followed by " for url (<the url without its password>)".
inline constexpr std::string_view kBuilderError = "builder error";
inline constexpr std::string_view kSendError = "error sending request";
inline constexpr std::string_view kRedirectError = "error following redirect";
inline constexpr std::string_view kBodyError = "error decoding response body";

// A failure reply of the studio without its "kind" or "error".
inline constexpr std::string_view kDefaultKind = "error";
inline constexpr std::string_view kDefaultError = "未知错误";

}  // namespace tarnevo::host
