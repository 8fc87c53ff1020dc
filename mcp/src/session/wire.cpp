#include "session/wire.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "session/instructions.hpp"

namespace tarnevo::session {
namespace {

using nlohmann::json;

// A JSON string literal. Text that is not UTF-8 cannot come from parsed JSON;
// should some slip in, it is replaced, not fatal.
std::string string_literal(std::string_view text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

struct ResultWriter {
  std::string& head;  // the reply so far; the result goes behind it

  TextChunks operator()(ServerInformation& information) {
    head += server_information_json(information.protocol_version);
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

std::string definition_json(const catalogue::ToolDefinition& definition) {
  return R"({"name":)" + string_literal(definition.name) + R"(,"description":)" +
         string_literal(definition.description) + R"(,"inputSchema":)" + definition.input_schema.dump() + '}';
}

std::string_view tool_list_json() {
  static const std::string list = [] {
    // Sorted bytewise by name, a name before every longer name it begins.
    const catalogue::ToolCatalogue& catalogue = catalogue::tool_catalogue();
    std::vector<const catalogue::ToolDefinition*> definitions;
    for (const auto& [name, route] : catalogue) definitions.push_back(&route.definition);
    std::stable_sort(definitions.begin(), definitions.end(),
                     [](const auto* a, const auto* b) { return a->name < b->name; });
    std::string text = R"({"tools":[)";
    for (const auto* definition : definitions) {
      if (text.back() != '[') text += ',';
      text += definition_json(*definition);
    }
    return text + "]}";
  }();
  return list;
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
