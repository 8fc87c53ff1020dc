#include "session/wire.hpp"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "session/instructions.hpp"

namespace tarnevo::session {
namespace {

using nlohmann::json;

// A JSON string literal. Text that is not UTF-8 cannot come from parsed JSON;
// should some slip in, it is replaced, not fatal.
std::string string_literal(std::string_view text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// {"name":…,"description":…,"inputSchema":…}
void append_definition(std::string& out, const catalogue::ToolDefinition& definition) {
  // Writing the 74 definitions of a tools/list costs far more than building
  // them, and what it writes never changes: each thread keeps the text of
  // every definition it has written, beside the schema it was written from,
  // and writes it anew only when the definition differs.
  struct Written {
    std::string description;
    std::shared_ptr<const json> schema;  // held, so that its address stays its own
    std::string text;
  };
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  thread_local std::unordered_map<std::string, Written, NameHash, std::equal_to<>> written;

  auto found = written.find(definition.name);
  if (found == written.end()) found = written.emplace(std::string(definition.name), Written{}).first;
  Written& entry = found->second;
  if (entry.schema != definition.input_schema || entry.description != definition.description) {
    entry.description = definition.description;
    entry.schema = definition.input_schema;
    entry.text = R"({"name":)";
    entry.text += string_literal(definition.name);
    entry.text += R"(,"description":)";
    entry.text += string_literal(definition.description);
    entry.text += R"(,"inputSchema":)";
    entry.text += definition.input_schema->dump();
    entry.text += '}';
  }
  out += entry.text;
}


struct ResultWriter {
  std::string& head;  // the reply so far; the result goes behind it

  TextChunks operator()(ServerInformation& information) {
    head += server_information_json(information.protocol_version);
    return TextChunks(std::move(head));
  }
  TextChunks operator()(ToolList& list) {
    head += R"({"tools":[)";
    for (const auto& definition : list.tools) {
      if (head.back() != '[') head += ',';
      append_definition(head, definition);
    }
    head += "]}";
    return TextChunks(std::move(head));
  }
  // {"content":[{"type":"text","text":…}],"isError":…}, around the literal's
  // own pieces.
  TextChunks operator()(host::ToolResult& result) {
    head += R"({"content":[{"type":"text","text":)";
    TextChunks whole(std::move(head));
    whole.append(std::move(result.literal));
    whole.append(result.is_error ? R"(}],"isError":true})" : R"(}],"isError":false})");
    return whole;
  }
  TextChunks operator()(FixedResult& fixed) {
    head += fixed.json;
    return TextChunks(std::move(head));
  }
  TextChunks operator()(RpcError&) { return {}; }
};

}  // namespace

std::string server_information_json(std::string_view protocol_version) {
  // The server sets no name or version of its own: these are the MCP
  // layer's, which is this program.
  static const std::string rest =
      std::string(R"(,"capabilities":{"tools":{}},"serverInfo":{"name":"tarnevo-comic-mcp","version":)") +
      string_literal(TARNEVO_VERSION) + R"(},"instructions":)" + string_literal(kInstructions) + '}';
  return R"({"protocolVersion":)" + string_literal(protocol_version) + rest;
}

TextChunks reply_line(const json& id, Answer answer) {
  std::string head = R"({"jsonrpc":"2.0","id":)";
  head += id.dump();
  if (auto* error = std::get_if<RpcError>(&answer)) {
    head += R"(,"error":{"code":)";
    head += std::to_string(error->code);
    head += R"(,"message":)";
    head += string_literal(error->message);
    head += "}}";
    return TextChunks(std::move(head));
  }
  head += R"(,"result":)";
  TextChunks line = std::visit(ResultWriter{head}, answer);
  line.push_back('}');
  return line;
}

}  // namespace tarnevo::session
