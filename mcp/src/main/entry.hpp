#pragma once
// Start-up and the life of the process between its entry and its exit.
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/failure.hpp"
#include "base/settings.hpp"
#include "base/workers.hpp"

namespace tarnevo {

namespace host {
class HttpClient;
}

// Start-up, the MCP session on standard input and output and the wait for
// its end, on `workers`. Nothing on success. The HTTP client is left in
// `client`, so that it can be shut down once the workers have stopped.
asio::awaitable<std::optional<Failure>> run_server(const Settings& settings, runtime::Workers& workers,
                                                   std::shared_ptr<host::HttpClient>& client);

// Reads the settings, builds the runtime, runs run_server on the calling
// thread and shuts the runtime down again. Nothing on success.
std::optional<Failure> main_entry();

}  // namespace tarnevo
