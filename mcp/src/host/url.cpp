// Placeholder until the URL parser lands.
#include "host/url.hpp"

namespace tarnevo::host {
bool Url::is_special() const { return true; }
std::string Url::href() const { return {}; }
std::string Url::href_without_password() const { return {}; }
std::string Url::request_target_url() const { return {}; }
std::optional<Url> parse_url(std::string_view) { return std::nullopt; }
}  // namespace tarnevo::host
