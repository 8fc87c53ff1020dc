#include "main/entry.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/runtime.hpp"
#include "base/standard_error.hpp"
#include "base/utf8.hpp"
#include "host/comic_server.hpp"
#include "host/http_client.hpp"
#include "stdio/handshake.hpp"

namespace tarnevo {
namespace {

constexpr const char* kDefaultSourceLabel = "Claude (sidecar)";
constexpr const char* kStartFailedContext = "启动 MCP stdio server 失败";
constexpr const char* kRunFailedContext = "MCP server 运行中出错";

}  // namespace

std::string source_label() {
  const char* value = std::getenv("TARNEVOCOMIC_MCP_SOURCE");
  if (value == nullptr || !is_valid_utf8(value)) return kDefaultSourceLabel;
  return value;
}

asio::awaitable<std::optional<Failure>> run_server(asio::io_context& io, std::size_t worker_count,
                                                   std::shared_ptr<host::HttpClient>& client) {
  const std::string label = source_label();
  if (!write_stderr("tarnevo-comic-mcp: 启动 (source=" + label + ")\n")) {
    panic("failed printing to stderr: " + os_error_text(errno));
  }

  // Work that a worker hands on (a coroutine going on, a strand's next
  // handler) is a continuation: it stays on that worker when no other work
  // waits, instead of waking an idle worker for every step of a request.
  const asio::any_io_executor workers =
      asio::prefer(io.get_executor(), asio::execution::relationship.continuation);

  // The one HTTP client; it reads the proxy and certificate settings now.
  // Calls at once are spread over as many of its lanes as there are workers.
  const auto idle_limit = host::idle_connection_limit(std::getenv("TARNEVOCOMIC_IDLE_CONNECTION_SECONDS"));
  client = host::HttpClient::create(workers, worker_count, idle_limit);
  auto server = std::make_shared<const ComicServer>(ComicServer{label, client});

  auto started = co_await stdio::serve_session(std::move(server), workers);
  if (auto* failure = std::get_if<Failure>(&started)) {
    co_return std::move(*failure).context(kStartFailedContext);
  }
  if (auto failure = co_await std::get<stdio::RunningSession>(started).wait()) {
    co_return std::move(*failure).context(kRunFailedContext);
  }
  co_return std::nullopt;
}

std::optional<Failure> main_entry() {
  const std::size_t workers = runtime::worker_count();
  std::optional<asio::io_context> io;
  try {
    io.emplace();
  } catch (const std::system_error& error) {
    panic(std::string("Failed building the Runtime: ") + error.what());
  }
  runtime::WorkerThreads threads(*io, workers);

  std::shared_ptr<host::HttpClient> client;
  auto outcome = runtime::block_on(run_server(*io, workers, client));

  threads.stop();
  // The client lets go of its sockets while the reactor that watches them
  // still exists; the requests that still wait are dropped with the runtime.
  if (client) client->shutdown();
  io.reset();
  runtime::BlockingPool::instance().shutdown();
  return outcome;
}

}  // namespace tarnevo
