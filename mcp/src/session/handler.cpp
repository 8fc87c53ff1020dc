// Every request is answered from scratch: tools/list and tools/call build
// fresh catalogues (cheap, since the input schemas come from the thread's
// schema cache), so nothing one request sees outlives it.
#include "session/handler.hpp"

#include <algorithm>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "session/instructions.hpp"
#include "tools/adapter.hpp"

namespace tarnevo::session {
namespace {

constexpr std::string_view kProtocolVersion = "2025-11-25";

// The answers that never change; the refused methods (logging/setLevel,
// prompts/get, the resource reads and subscriptions, the task methods) are
// not here: like every unknown method they get -32601 with their method text.
struct FixedAnswer {
  std::string_view method;
  std::string_view result;
};

constexpr FixedAnswer kFixedAnswers[] = {
    {"ping", "{}"},
    {"completion/complete", R"({"completion":{"values":[]}})"},
    {"prompts/list", R"({"prompts":[]})"},
    {"resources/list", R"({"resources":[]})"},
    {"resources/templates/list", R"({"resourceTemplates":[]})"},
};

RawResult list_tools() {
  const catalogue::ToolCatalogue tools = catalogue::build_tool_catalogue();
  std::vector<const catalogue::ToolDefinition*> definitions;
  definitions.reserve(tools.size());
  for (const auto& [name, route] : tools) definitions.push_back(&route.definition);
  std::stable_sort(definitions.begin(), definitions.end(),
                   [](const auto* a, const auto* b) { return a->name < b->name; });
  std::string out = R"({"tools":[)";
  for (const auto* definition : definitions) {
    if (out.back() != '[') out += ',';
    catalogue::append_definition_json(out, *definition);
  }
  out += "]}";
  return {TextChunks(std::move(out))};
}

asio::awaitable<Outcome> call_tool(ServerRef server, json params, RequestContext context) {
  std::string name = params.at("name").get<std::string>();
  const auto task = params.find("task");
  const bool has_task = task != params.end() && task->is_object();
  {
    const catalogue::ToolCatalogue first = catalogue::build_tool_catalogue();
    // No tool of this server supports task-based invocation.
    if (has_task && first.contains(name)) {
      co_return RpcError{kInvalidParams, "Tool does not support task-based invocation"};
    }
  }
  if (has_task) co_return RpcError{kInternalError, "Task processing not implemented"};

  const catalogue::ToolCatalogue second = catalogue::build_tool_catalogue();
  auto route = second.find(name);
  if (route == second.end()) co_return RpcError{kInvalidParams, "tool not found"};

  std::optional<json> arguments;
  if (auto given = params.find("arguments"); given != params.end() && given->is_object()) {
    arguments = std::move(*given);
  }
  tools::ToolCallContext call{std::move(name), std::move(arguments), std::move(server), std::move(context)};
  co_return co_await route->second.call(std::move(call));
}

}  // namespace

std::string server_info_with_version(std::string_view protocol_version) {
  static const std::string rest =
      std::string(R"(,"capabilities":{"tools":{}},"serverInfo":{"name":"tarnevo-comic-mcp","version":)") +
      json(TARNEVO_VERSION).dump() + R"(},"instructions":)" + json(kInstructions).dump() + '}';
  return R"({"protocolVersion":)" + json(protocol_version).dump() + rest;
}

std::string server_info() { return server_info_with_version(kProtocolVersion); }

asio::awaitable<Outcome> handle_request(ServerRef server, Request request, RequestContext context) {
  if (!request.known) co_return RpcError{kMethodNotFound, std::move(request.method)};
  if (request.method == "initialize") co_return RawResult{TextChunks(server_info())};
  if (request.method == "tools/list") co_return list_tools();
  if (request.method == "tools/call") {
    co_return co_await call_tool(std::move(server), std::move(*request.params), std::move(context));
  }
  for (const auto& answer : kFixedAnswers) {
    if (answer.method == request.method) co_return RawResult{TextChunks(std::string(answer.result))};
  }
  co_return RpcError{kMethodNotFound, std::move(request.method)};
}

}  // namespace tarnevo::session
