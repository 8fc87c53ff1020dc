// The methods' table. A request outside it, or whose params miss a required
// member or give it another JSON type, is answered -32601 with its method's
// name; so is a row that is refused, whatever its params.
#include "protocol/methods.hpp"

#include <algorithm>
#include <array>

namespace tarnevo::protocol {

enum class Kind { string, object, object_or_null };

// A member of the params, or of an object among them when `within` is set.
struct MemberForm {
  std::string_view name;
  Kind kind;
  bool required = true;
  std::string_view within = {};
};

// The two sets of standard methods of MCP: a line that does not decode and
// names one of them ends the input; naming another method, it is passed over.
enum class Standard { none, request, notification };

struct Method {
  std::string_view name;
  Standard standard;
  // Only rows that the server answers have these; a refused row has no form
  // of params, since its answer is the same whatever they are.
  bool served = false;
  Answering answering = Answering::refused;
  std::string_view fixed_result = {};
  bool params_required = false;
  std::array<MemberForm, 5> members = {};  // rows with an empty name are unused
};

namespace {

using enum Kind;
using enum Standard;
using enum Answering;

// clang-format off
constexpr Method kMethods[] = {
    {"initialize", request, true, initialize, {}, true,
     {{{"capabilities", object},
       {"clientInfo", object},
       {"name", string, true, "clientInfo"},
       {"version", string, true, "clientInfo"},
       {"protocolVersion", string}}}},
    {"ping", request, true, fixed, "{}"},
    {"tools/list", request, true, tools_list},
    {"tools/call", request, true, tools_call, {}, true, {{{"name", string}, {"arguments", object_or_null, false}}}},
    {"completion/complete", request, true, fixed, R"({"completion":{"values":[]}})", true,
     {{{"argument", object}, {"ref", object}}}},
    {"prompts/list", request, true, fixed, R"({"prompts":[]})"},
    {"resources/list", request, true, fixed, R"({"resources":[]})"},
    {"resources/templates/list", request, true, fixed, R"({"resourceTemplates":[]})"},
    {"logging/setLevel", request, true, refused},
    {"prompts/get", request, true, refused},
    {"resources/read", request, true, refused},
    {"resources/subscribe", request, true, refused},
    {"resources/unsubscribe", request, true, refused},
    {"tasks/get", none, true, refused},
    {"tasks/list", none, true, refused},
    {"tasks/result", none, true, refused},
    {"tasks/cancel", none, true, refused},
    {"roots/list", request},
    {"sampling/createMessage", request},
    {"notifications/cancelled", notification},
    {"notifications/initialized", notification},
    {"notifications/message", notification},
    {"notifications/progress", notification},
    {"notifications/prompts/list_changed", notification},
    {"notifications/resources/list_changed", notification},
    {"notifications/resources/updated", notification},
    {"notifications/roots/list_changed", notification},
    {"notifications/tools/list_changed", notification},
};
// clang-format on

const Method* find(std::string_view name) {
  const auto* found = std::find_if(std::begin(kMethods), std::end(kMethods),
                                   [&](const Method& method) { return method.name == name; });
  return found == std::end(kMethods) ? nullptr : found;
}

bool has_kind(const json& value, Kind kind) {
  switch (kind) {
    case string: return value.is_string();
    case object: return value.is_object();
    case object_or_null: return value.is_object() || value.is_null();
  }
  return false;
}

bool fits(const MemberForm& form, const json& params) {
  const json* owner = &params;
  if (!form.within.empty()) {
    auto found = params.find(form.within);
    if (found == params.end() || !found->is_object()) return false;
    owner = &*found;
  }
  auto member = owner->find(form.name);
  if (member == owner->end()) return !form.required;
  return has_kind(*member, form.kind);
}

}  // namespace

const Method* served_method(std::string_view name, const std::optional<json>& params) {
  const Method* method = find(name);
  if (method == nullptr || !method->served) return nullptr;
  if (!params) return method->params_required ? nullptr : method;
  if (!params->is_object()) return nullptr;
  const bool form_fits =
      std::all_of(method->members.begin(), method->members.end(),
                  [&](const MemberForm& member) { return member.name.empty() || fits(member, *params); });
  return form_fits ? method : nullptr;
}

Answering answering(const Method& method) { return method.answering; }

std::string_view fixed_result(const Method& method) { return method.fixed_result; }

bool is_standard_request(std::string_view name) {
  const Method* method = find(name);
  return method != nullptr && method->standard == request;
}

bool is_standard_notification(std::string_view name) {
  const Method* method = find(name);
  return method != nullptr && method->standard == notification;
}

}  // namespace tarnevo::protocol
