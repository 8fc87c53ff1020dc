// The call adapter and the tool body that all 74 tools share; what differs
// between tools is only their row (name, record, renamings).
#include "tools/call_adapter.hpp"

#include "host/call_host.hpp"

namespace tarnevo::tools {
namespace {

// Before the reading message; kept word for word for compatibility.
constexpr std::string_view kRefusedArguments = "failed to deserialize parameters: ";

asio::awaitable<ToolAnswer> refuse(std::string message) {
  co_return RpcError{kInvalidParams, std::string(kRefusedArguments) + std::move(message)};
}

asio::awaitable<ToolAnswer> tool_body(const ToolRow& tool, ServerRef server, records::RecordValue record) {
  json params = host_params(tool, std::move(record));
  co_return co_await host::call_host(*server, tool.name, std::move(params));
}

}  // namespace

std::string camel_case(std::string_view snake) {
  std::string key;
  key.reserve(snake.size());
  for (std::size_t i = 0; i < snake.size(); ++i) {
    if (snake[i] == '_' && i + 1 < snake.size() && snake[i + 1] >= 'a' && snake[i + 1] <= 'z') {
      key += static_cast<char>(snake[++i] - 'a' + 'A');
    } else {
      key += snake[i];
    }
  }
  return key;
}

json host_params(const ToolRow& tool, records::RecordValue record) {
  json params = json::object();
  const auto fields = tool.record.fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // A field without a value is an optional one the call did not give: the
    // studio applies its own default, so no key (and never null) is sent.
    if (!record.values[i]) continue;
    std::string key;
    for (const Rename& rename : tool.renames) {
      if (rename.field == fields[i].name) key = rename.key;
    }
    if (key.empty()) key = camel_case(fields[i].name);
    params[std::move(key)] = std::move(*record.values[i]);
  }
  return params;
}

asio::awaitable<ToolAnswer> adapt_call(const ToolRow& tool, ToolCallContext context) {
  auto read = records::read_record(tool.record, context.arguments ? std::move(*context.arguments) : json());
  if (auto* error = std::get_if<records::ReadError>(&read)) return refuse(std::move(error->message));
  return tool_body(tool, std::move(context.server), std::get<records::RecordValue>(std::move(read)));
}

}  // namespace tarnevo::tools
