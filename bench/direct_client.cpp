/*
 * Sends one fixed HTTP POST again and again over several connections and adds up what came back.
 * run_direct shares out the calls, starts one coroutine per connection and runs them on a single
 * io_context. Each coroutine writes only to its own Connection, so the counters need no lock; they
 * are summed once the threads are joined.
 */
#include "direct_client.hpp"

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <thread>

#include "http_head.hpp"

namespace tarnevo::bench {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
// Errors come back as the first element of the tuple instead of being thrown, so a broken
// connection just ends its own loop.
constexpr auto kAwait = asio::experimental::as_tuple(asio::use_awaitable);

struct Connection {
  std::size_t calls = 0;
  std::size_t answered = 0;
  std::size_t failures = 0;
  std::vector<double> latencies;
};

// One keep-alive connection sending its calls one after another.
asio::awaitable<void> run_connection(const std::string& request, unsigned short port, Connection& c,
                                     bool record) {
  tcp::socket socket(co_await asio::this_coro::executor);
  auto [connect_error] =
      co_await socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), kAwait);
  if (connect_error) co_return;  // every call of it counts as failed
  socket.set_option(tcp::no_delay(true));
  if (record) c.latencies.reserve(c.calls);
  std::string buffer;
  char chunk[16384];
  for (std::size_t i = 0; i < c.calls; ++i) {
    const auto start = Clock::now();
    auto [write_error, written] = co_await asio::async_write(socket, asio::buffer(request), kAwait);
    if (write_error) break;
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      auto [error, n] = co_await socket.async_read_some(asio::buffer(chunk), kAwait);
      if (error) co_return;
      buffer.append(chunk, n);
    }
    // The blank line is 4 bytes long: a head of 80 bytes with Content-Length 11 ends at 80 + 4 +
    // 11 = 95.
    const std::size_t end = head_end + 4 + content_length(std::string_view(buffer).substr(0, head_end));
    while (buffer.size() < end) {
      auto [error, n] = co_await socket.async_read_some(asio::buffer(chunk), kAwait);
      if (error) co_return;
      buffer.append(chunk, n);
    }
    if (record)
      c.latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (std::string_view(buffer).substr(head_end, end - head_end).find(R"("ok":true)") ==
        std::string_view::npos) {
      ++c.failures;
    }
    ++c.answered;
    // Bytes read past this answer stay, so the next search begins at the next head.
    buffer.erase(0, end);
  }
}

}  // namespace

LoadRun run_direct(const DirectTarget& target, std::size_t in_flight, std::size_t calls, std::size_t threads,
                   bool record_latencies) {
  const std::string request =
      "POST " + target.path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(target.port) +
      "\r\nAccept: */*\r\nAuthorization: Bearer " + target.token +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(target.body.size()) +
      "\r\n\r\n" + target.body;
  // Sized once and never grown, because the coroutines hold references to its elements.
  std::vector<Connection> connections(in_flight);
  // The first connections take the remainder: 10 calls over 4 make 3, 3, 2, 2.
  for (std::size_t i = 0; i < in_flight; ++i)
    connections[i].calls = calls / in_flight + (i < calls % in_flight);

  asio::io_context io(static_cast<int>(threads));
  const auto start = Clock::now();
  for (auto& c : connections) {
    asio::co_spawn(io, run_connection(request, target.port, c, record_latencies), asio::detached);
  }
  std::vector<std::thread> pool;
  // Counts from 1 because the calling thread runs the context too. The coroutines are spawned
  // before this, since run() returns as soon as there is no work.
  for (std::size_t i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& thread : pool) thread.join();

  LoadRun run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& c : connections) {
    run.calls += c.answered;
    // Calls that got no answer are failures too: 10 planned and 7 answered add 3.
    run.failures += c.failures + (c.calls - c.answered);
    run.latencies.insert(run.latencies.end(), c.latencies.begin(), c.latencies.end());
  }
  return run;
}

}  // namespace tarnevo::bench
