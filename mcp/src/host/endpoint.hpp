#pragma once
// The studio's endpoint file: where it lies and what it says. Everything is
// looked up anew on every call, so a studio that restarts on another port or
// with another token is reached by the next call.
#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarnevo::host {

struct Endpoint {
  std::string url;    // as the file gives it, not yet parsed
  std::string token;  // from TARNEVOCOMIC_TOKEN or the file
};

// TARNEVOCOMIC_RPC_ENDPOINT when it is set, valid UTF-8 and not blank;
// otherwise mcp-rpc.json in com.tarnevo.comic under XDG_DATA_HOME or
// HOME/.local/share, each only when it is an absolute path; nothing when
// neither is.
std::optional<std::string> endpoint_file_path();

// Reads the endpoint file and the token; on failure the text of the tool
// result. The file must be a regular one of at most 1 MiB. It is read at once
// when the kernel has it at hand, and otherwise on the blocking pool, so that
// a file that is slow to read holds up this call only.
asio::awaitable<std::variant<Endpoint, std::string>> read_endpoint();

}  // namespace tarnevo::host
