// Which requests the handler serves: the methods it answers and the form that
// MCP 2025-11-25 gives each one's params. A request outside this table, or
// whose params miss a required member or give it another JSON type, is taken
// as a request of an unknown method and refused with -32601.
#include <algorithm>
#include <array>

#include "session/handler.hpp"

namespace tarnevo::session {
namespace {

enum class Kind { string, object, object_or_null };

// A member of the params, or of an object among them when `within` is set.
struct MemberForm {
  std::string_view name;
  Kind kind;
  bool required = true;
  std::string_view within = {};
};

struct MethodForm {
  std::string_view method;
  bool params_required;
  std::array<MemberForm, 5> members;  // rows with an empty name are unused
};

using enum Kind;

constexpr MethodForm kForms[] = {
    {"initialize", true,
     {{{"capabilities", object},
       {"clientInfo", object},
       {"name", string, true, "clientInfo"},
       {"version", string, true, "clientInfo"},
       {"protocolVersion", string}}}},
    {"ping", false, {}},
    {"tools/list", false, {}},
    {"tools/call", true, {{{"name", string}, {"arguments", object_or_null, false}}}},
    {"completion/complete", true, {{{"argument", object}, {"ref", object}}}},
    {"prompts/list", false, {}},
    {"resources/list", false, {}},
    {"resources/templates/list", false, {}},
    {"logging/setLevel", true, {{{"level", string}}}},
    {"prompts/get", true, {{{"name", string}}}},
    {"resources/read", true, {{{"uri", string}}}},
    {"resources/subscribe", true, {{{"uri", string}}}},
    {"resources/unsubscribe", true, {{{"uri", string}}}},
    {"tasks/get", true, {{{"taskId", string}}}},
    {"tasks/list", false, {}},
    {"tasks/result", true, {{{"taskId", string}}}},
    {"tasks/cancel", true, {{{"taskId", string}}}},
};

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

bool is_known_request(std::string_view method, const std::optional<json>& params) {
  const auto* form = std::find_if(std::begin(kForms), std::end(kForms),
                                  [&](const MethodForm& f) { return f.method == method; });
  if (form == std::end(kForms)) return false;
  if (!params) return !form->params_required;
  if (!params->is_object()) return false;
  return std::all_of(form->members.begin(), form->members.end(),
                     [&](const MemberForm& m) { return m.name.empty() || fits(m, *params); });
}

}  // namespace tarnevo::session
