#pragma once
// URLs read and written by the rules of the WHATWG URL Standard, which is how
// the studio's endpoint URL is understood and how failure texts show it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnevo::host {

struct Url {
  std::string scheme;               // lower case, without ":"
  std::string username;             // percent-encoded, as serialized
  std::string password;             // percent-encoded, as serialized
  std::optional<std::string> host;  // serialized host ("example.com", "127.0.0.1", "[::1]"); absent for none
  std::optional<std::uint16_t> port;    // absent when it is the scheme's default
  std::string path;                     // serialized path ("/" at least for special schemes)
  std::optional<std::string> query;     // without the leading "?"
  std::optional<std::string> fragment;  // without the leading "#"

  // The full serialization (the href).
  std::string href() const;
  // The serialization without the password, for texts a user may see.
  std::string href_without_password() const;
  // What is sent: the serialization without credentials and fragment.
  std::string request_target_url() const;

 private:
  std::string serialize(bool with_username, bool with_password, bool with_fragment) const;
};

// Parses an absolute URL (UTF-8 text) without a base URL; nothing when it
// does not parse.
std::optional<Url> parse_url(std::string_view input);

}  // namespace tarnevo::host
