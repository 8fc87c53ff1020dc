#include "main/entry.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/block_on.hpp"
#include "base/blocking_pool.hpp"
#include "base/standard_error.hpp"
#include "base/workers.hpp"
#include "host/comic_server.hpp"
#include "host/http_client.hpp"
#include "session/handshake.hpp"

namespace tarnevo {
namespace {

constexpr const char* kStartFailedContext = "启动 MCP stdio server 失败";
constexpr const char* kRunFailedContext = "MCP server 运行中出错";

}  // namespace

asio::awaitable<std::optional<Failure>> run_server(const Settings& settings, runtime::Workers& workers,
                                                   std::shared_ptr<host::HttpClient>& client) {
  const std::string& label = settings.source_label;
  if (!write_stderr("tarnevo-comic-mcp: 启动 (source=" + label + ")\n")) {
    panic("failed printing to stderr: " + os_error_text(errno));
  }

  // The one HTTP client; it reads the proxy and certificate settings now.
  // Each worker has a lane of its own, which its calls take.
  client = host::HttpClient::create(workers, settings.idle_connection_limit);
  auto server = std::make_shared<const ComicServer>(ComicServer{label, client});

  // The session runs on the first worker, which reads standard input, from
  // its handshake on; this thread only waits for it.
  auto started = co_await asio::co_spawn(
      workers[0].executor(), session::serve_session(std::move(server), workers), asio::use_awaitable);
  if (auto* failure = std::get_if<Failure>(&started)) {
    co_return std::move(*failure).context(kStartFailedContext);
  }
  if (auto failure = co_await std::get<session::RunningSession>(started).wait()) {
    co_return std::move(*failure).context(kRunFailedContext);
  }
  co_return std::nullopt;
}

std::optional<Failure> main_entry() {
  const Settings settings = read_settings();
  std::optional<runtime::Workers> workers;
  try {
    workers.emplace(settings.worker_threads);
  } catch (const std::system_error& error) {
    panic(std::string("Failed building the Runtime: ") + error.what());
  }
  std::shared_ptr<host::HttpClient> client;
  auto outcome = runtime::block_on(run_server(settings, *workers, client));

  workers->stop();
  // The client lets go of its sockets while the reactors that watch them
  // still exist; the requests that still wait are dropped with the workers.
  if (client) client->shutdown();
  workers.reset();
  runtime::BlockingPool::instance().shutdown();
  return outcome;
}

}  // namespace tarnevo
