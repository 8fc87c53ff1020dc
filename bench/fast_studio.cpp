/*
 * Answers HTTP POSTs on a loopback port with one fixed reply and keeps count of connections and
 * requests. The accept handler starts a coroutine for each socket, which reads a whole request,
 * passes its body to note_body and writes the shared reply. All of it runs on the threads of one
 * io_context, so the counters are atomic and the sampled body sits behind a mutex.
 */
#include "fast_studio.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <string_view>

#include "http_head.hpp"

namespace tarnevo::bench {
namespace {

using asio::ip::tcp;
constexpr auto kAwait = asio::experimental::as_tuple(asio::use_awaitable);

// Built once on first use and kept for the life of the process, so concurrent writes can all point
// at the same bytes.
const std::string& reply_message() {
  static const std::string message = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(FastStudio::reply_body().size()) + "\r\n\r\n" +
                                     FastStudio::reply_body();
  return message;
}

}  // namespace

// Declared outside the unnamed namespace because FastStudio names it as a friend, which lets serve
// call the private note_body.
struct StudioConnection {
  // One keep-alive connection: requests one after another until the peer closes.
  static asio::awaitable<void> serve(tcp::socket socket, FastStudio& studio) {
    socket.set_option(tcp::no_delay(true));
    std::string buffer;
    char chunk[16384];
    for (;;) {
      std::size_t head_end;
      while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        auto [error, n] = co_await socket.async_read_some(asio::buffer(chunk), kAwait);
        if (error) co_return;
        buffer.append(chunk, n);
      }
      const std::size_t body_at = head_end + 4;
      const std::size_t end = body_at + content_length(std::string_view(buffer).substr(0, head_end));
      while (buffer.size() < end) {
        auto [error, n] = co_await socket.async_read_some(asio::buffer(chunk), kAwait);
        if (error) co_return;
        buffer.append(chunk, n);
      }
      // The view points into buffer, so it must be used before the erase. Noting the body before
      // replying means a client that has its answer can already read the sample.
      studio.note_body(std::string_view(buffer).substr(body_at, end - body_at));
      buffer.erase(0, end);
      auto [error, n] = co_await asio::async_write(socket, asio::buffer(reply_message()), kAwait);
      if (error) co_return;
    }
  }
};

// Port 0 lets the system choose a free port, read back below. The first accept must be pending
// before the threads start, or run() would find no work and return.
FastStudio::FastStudio(std::size_t threads)
    : io_(static_cast<int>(threads)), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
  port_ = acceptor_.local_endpoint().port();
  accept_next();
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

FastStudio::~FastStudio() {
  // Stopping first makes each run() return, since the pending accept would otherwise keep join
  // waiting forever.
  io_.stop();
  for (auto& thread : threads_) thread.join();
}

std::string FastStudio::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/rpc"; }

const std::string& FastStudio::reply_body() {
  static const std::string body =
      R"({"ok":true,"data":{"id":1,"project_id":1,"title":"第一章 雨夜","status":"draft","word_count":3200}})";
  return body;
}

void FastStudio::accept_next() {
  acceptor_.async_accept([this](asio::error_code error, tcp::socket socket) {
    if (error) return;
    connections_.fetch_add(1, std::memory_order_relaxed);
    asio::co_spawn(io_, StudioConnection::serve(std::move(socket), *this), asio::detached);
    accept_next();
  });
}

void FastStudio::note_body(std::string_view body) {
  requests_.fetch_add(1, std::memory_order_relaxed);
  // The flag is read before it is taken, so that the threads do not fight
  // over its cache line on every request.
  if (sampling_.load(std::memory_order_relaxed) && sampling_.exchange(false)) {
    const std::scoped_lock hold(sample_mutex_);
    sample_.assign(body);
  }
}

void FastStudio::sample_next_body() {
  const std::scoped_lock hold(sample_mutex_);
  sample_.clear();
  sampling_.store(true);
}

std::string FastStudio::sampled_body() const {
  const std::scoped_lock hold(sample_mutex_);
  return sample_;
}

}  // namespace tarnevo::bench
