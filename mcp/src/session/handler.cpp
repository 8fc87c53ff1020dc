// Every request is answered from what never changes (the catalogue, the
// server information, the fixed answers) and its own params; nothing one
// request sees is kept for another.
#include "session/handler.hpp"

#include <optional>
#include <utility>

#include "session/error_texts.hpp"
#include "session/wire.hpp"
#include "tools/call_adapter.hpp"

namespace tarnevo::session {
namespace {

using nlohmann::json;
using protocol::Answering;

// The protocol version of the answer to "initialize": in the handshake, the
// client's own when it sorts bytewise strictly before the one this server
// speaks; otherwise, and after the handshake, that one.
std::string answered_version(const protocol::Request& initialize, Phase phase) {
  if (phase == Phase::handshake && initialize.params && initialize.params->is_object()) {
    const auto asked = initialize.params->find("protocolVersion");
    if (asked != initialize.params->end() && asked->is_string()) {
      const auto& version = asked->get_ref<const std::string&>();
      if (version.compare(protocol::kProtocolVersion) < 0) return version;
    }
  }
  return std::string(protocol::kProtocolVersion);
}

// A call that carries a task is refused first, in words that tell a known
// tool from an unknown one.
asio::awaitable<Answer> call_tool(ServerRef server, json params) {
  const auto& name = params.at("name").get_ref<const std::string&>();
  const auto task = params.find("task");
  const bool has_task = task != params.end() && task->is_object();
  const catalogue::ToolCatalogue& catalogue = catalogue::tool_catalogue();
  const auto route = catalogue.find(name);
  // No tool of this server supports task-based invocation.
  if (has_task && route != catalogue.end()) {
    co_return RpcError{kInvalidParams, std::string(kTaskNotSupported)};
  }
  if (has_task) co_return RpcError{kInternalError, std::string(kTasksNotImplemented)};
  if (route == catalogue.end()) co_return RpcError{kInvalidParams, std::string(kToolNotFound)};

  std::optional<json> arguments;
  if (auto given = params.find("arguments"); given != params.end() && given->is_object()) {
    arguments = std::move(*given);
  }
  tools::ToolCallContext call{std::move(arguments), std::move(server)};
  auto answer = co_await tools::adapt_call(*route->second.tool, std::move(call));
  co_return std::visit([](auto&& either) -> Answer { return std::move(either); }, std::move(answer));
}

}  // namespace

asio::awaitable<Answer> handle_request(ServerRef server, protocol::Request request, Phase phase) {
  if (request.served == nullptr) co_return RpcError{kMethodNotFound, std::move(request.method)};
  switch (protocol::answering(*request.served)) {
    case Answering::initialize: co_return ServerInformation{answered_version(request, phase)};
    case Answering::tools_list: co_return FixedResult{tool_list_json()};
    case Answering::tools_call: co_return co_await call_tool(std::move(server), std::move(*request.params));
    case Answering::fixed: co_return FixedResult{protocol::fixed_result(*request.served)};
    case Answering::refused: break;
  }
  co_return RpcError{kMethodNotFound, std::move(request.method)};
}

}  // namespace tarnevo::session
