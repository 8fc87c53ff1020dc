#pragma once
// The studio's reply read the plain way: the whole body parsed into one JSON
// value, whose "data" the library then writes pretty. host::read_reply must
// give the same bytes for every body; this is what the unit tests and the
// fuzzers hold it to. Header-only, so that the fuzzers need no test library.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_text.hpp"

namespace tarnevo::test {

struct DomResult {
  std::string literal;  // the result's text as a JSON string literal
  bool is_error;
};

// Nothing when the body is not one JSON value.
inline std::optional<DomResult> dom_reply(std::string_view body) {
  using nlohmann::json;
  const auto written = [](const json& value, int indent) {
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
  };
  const auto reply = parse_json_text(body);
  if (!reply) return std::nullopt;
  const auto text = [&](const char* key, const char* otherwise) {
    const auto found = reply->is_object() ? reply->find(key) : reply->end();
    return found != reply->end() && found->is_string() ? found->get<std::string>() : otherwise;
  };
  if (reply->is_object()) {
    if (const auto ok = reply->find("ok"); ok != reply->end() && *ok == true) {
      const auto data = reply->find("data");
      return DomResult{written(json(data != reply->end() ? written(*data, 2) : "null"), -1), false};
    }
  }
  std::string failure = "[";
  failure.append(text("kind", "error")).append("] ").append(text("error", "未知错误"));
  return DomResult{written(json(failure), -1), true};
}

}  // namespace tarnevo::test
