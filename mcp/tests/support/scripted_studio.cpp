/*
 * Plays an HTTP server on loopback whose every answer, including broken ones, is chosen by the
 * test. One thread runs the io_context, and each accepted socket gets a coroutine that reads a
 * request, records it, offers it to the script and then sleeps until an act arrives. The act comes
 * through a Respond, called by the script or later by respond(), and is posted to the studio's
 * thread. The mutex guards the recorded requests, their responders and the connection total, which
 * test threads read meanwhile.
 */
#include "support/scripted_studio.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <array>
#include <cctype>
#include <memory>
#include <optional>

namespace tarnevo::test {
namespace {

using asio::ip::tcp;
// Errors come back as the first element of a tuple instead of being thrown, so a client that hangs
// up simply ends its coroutine.
constexpr auto kAwait = asio::experimental::as_tuple(asio::use_awaitable);

// The value of Content-Length in a request head; 0 when there is none.
std::size_t content_length(const std::string& head) {
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string name = "\r\ncontent-length:";
  // The leading line break makes the name match only at the start of a header line. stoul then
  // skips the space and stops at the carriage return: "Content-Length: 12" gives 12.
  const auto at = lower.find(name);
  return at == std::string::npos ? 0 : std::stoul(lower.substr(at + name.size()));
}

std::string response_head(std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n";
}

// A request waiting for its act, which Respond hands over on the studio's thread.
struct Pending {
  explicit Pending(const asio::any_io_executor& executor)
      : wake(executor, asio::steady_timer::time_point::max()) {}
  // Used as a signal, not a clock: it is set to the end of time, and cancelling it wakes the
  // waiting coroutine.
  asio::steady_timer wake;
  std::optional<StudioAct> act;
};

}  // namespace

struct ScriptedStudio::Connection {
  // Counts the connection out when it ends, however it ends.
  struct Open {
    std::shared_ptr<std::atomic<std::size_t>> count;
    ~Open() { --*count; }
  };

  static asio::awaitable<void> serve(ScriptedStudio& studio, tcp::socket socket) {
    // Balances the increment made in accept() before this coroutine was spawned.
    const Open open{studio.open_connections_};
    const auto executor = socket.get_executor();
    std::string buffer;
    for (;;) {
      auto [error, head_size] =
          co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer), "\r\n\r\n", kAwait);
      if (error) co_return;
      ScriptedRequest request{buffer.substr(0, head_size), {}};
      buffer.erase(0, head_size);
      const std::size_t length = content_length(request.head);
      // The read for the head may already have brought part of the body. With a length of 20 and
      // 15 bytes buffered, 5 more are read; bytes past the body stay in the buffer for the next
      // request.
      if (buffer.size() < length) {
        auto [read_error, ignored] = co_await asio::async_read(
            socket, asio::dynamic_buffer(buffer), asio::transfer_exactly(length - buffer.size()), kAwait);
        if (read_error) co_return;
      }
      request.body = buffer.substr(0, length);
      buffer.erase(0, length);

      const auto pending = std::make_shared<Pending>(executor);
      // Callable from other threads, because the act is set on the studio's thread. That thread is
      // the only one running the context, so the post cannot slip between the check of the act and
      // the wait below. The first act wins; one that comes after the request is finished finds the
      // weak pointer empty and does nothing.
      const Respond respond = [executor, weak = std::weak_ptr<Pending>(pending)](StudioAct act) {
        asio::post(executor, [weak, act = std::move(act)]() mutable {
          if (const auto waiting = weak.lock(); waiting && !waiting->act) {
            waiting->act = std::move(act);
            waiting->wake.cancel();
          }
        });
      };
      // Recorded before the script runs, so a script or test that knows of the request can already
      // find its responder.
      studio.record(request, respond);
      if (studio.script_) studio.script_(request, respond);
      while (!pending->act) co_await pending->wake.async_wait(kAwait);
      const StudioAct act = std::move(*pending->act);
      if (act.delay.count() > 0) {
        asio::steady_timer delay(executor, act.delay);
        co_await delay.async_wait(kAwait);
      }

      using Kind = StudioAct::Kind;
      // Only the kinds that send the computed head use shared_body; redirects and raw writes take
      // act.body.
      const std::string& body = act.shared_body ? *act.shared_body : act.body;
      const std::string head = response_head(body.size());
      switch (act.kind) {
        case Kind::kAnswer: {
          auto [write_error, ignored] =
              co_await asio::async_write(socket, std::array{asio::buffer(head), asio::buffer(body)}, kAwait);
          if (write_error) co_return;
          continue;
        }
        case Kind::kRedirect: {
          // Here act.body is the target URL. Status 307 tells the client to repeat the same method
          // and body there.
          const std::string redirect =
              "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + act.body + "\r\nContent-Length: 0\r\n\r\n";
          auto [write_error, ignored] = co_await asio::async_write(socket, asio::buffer(redirect), kAwait);
          if (write_error) co_return;
          continue;
        }
        case Kind::kWrite:
        case Kind::kWriteAndClose: {
          auto [write_error, ignored] = co_await asio::async_write(socket, asio::buffer(act.body), kAwait);
          if (write_error || act.kind == Kind::kWriteAndClose) co_return;
          continue;
        }
        case Kind::kCloseBeforeAnswer: co_return;  // the socket closes with this frame
        // The head promises the full length but half the body follows: for 10 bytes,
        // Content-Length says 10 and 5 are sent.
        case Kind::kCloseInBody:
        case Kind::kResetInBody: {
          co_await asio::async_write(
              socket, std::array{asio::buffer(head), asio::buffer(body, body.size() / 2)}, kAwait);
          asio::error_code ignored;
          // A zero linger time makes close() reset the connection instead of ending it in order.
          if (act.kind == Kind::kResetInBody) socket.set_option(asio::socket_base::linger(true, 0), ignored);
          socket.close(ignored);
          co_return;
        }
        case Kind::kNeverAnswer:
          // Reads and drops whatever comes, so the connection stays open until the client gives
          // up.
          for (;;) {
            char sink[4096];
            auto [read_error, ignored] = co_await socket.async_read_some(asio::buffer(sink), kAwait);
            if (read_error) co_return;
          }
      }
    }
  }
};

ScriptedStudio::ScriptedStudio(Script script)
    : acceptor_(io_), acceptor_v6_(io_), script_(std::move(script)) {
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  acceptor_.open(loopback.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(loopback);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  accept(acceptor_);
  // The same port on [::1], for URLs that reach the studio over IPv6.
  asio::error_code error;
  // port() is the one the system chose when the IPv4 acceptor was bound to port 0. Failures from
  // here on are tolerated: without IPv6 the studio serves IPv4 alone.
  const tcp::endpoint loopback_v6(asio::ip::address_v6::loopback(), port());
  acceptor_v6_.open(loopback_v6.protocol(), error);
  // Keeps this socket off IPv4, where the port is already taken.
  if (!error) acceptor_v6_.set_option(asio::ip::v6_only(true), error);
  if (!error) acceptor_v6_.bind(loopback_v6, error);
  if (!error) acceptor_v6_.listen(asio::socket_base::max_listen_connections, error);
  if (!error) accept(acceptor_v6_);
  thread_ = std::thread([this] { io_.run(); });
}

ScriptedStudio::~ScriptedStudio() {
  io_.stop();
  thread_.join();
}

// Each accepted connection arms the next accept; an error ends the chain for that acceptor. The
// handler keeps a reference to the acceptor, which is a member of the studio.
void ScriptedStudio::accept(tcp::acceptor& acceptor) {
  acceptor.async_accept([this, &acceptor](asio::error_code error, tcp::socket socket) {
    if (error) return;
    socket.set_option(tcp::no_delay(true), error);
    {
      std::lock_guard lock(mutex_);
      ++connections_;
      ++*open_connections_;
    }
    asio::co_spawn(io_, Connection::serve(*this, std::move(socket)), asio::detached);
    accept(acceptor);
  });
}

// Wraps a plain function as a script that answers each request at once; decide runs on the
// studio's thread.
ScriptedStudio::Script ScriptedStudio::acting(std::function<StudioAct(const ScriptedRequest&)> decide) {
  return [decide = std::move(decide)](const ScriptedRequest& request, const Respond& respond) {
    respond(decide(request));
  };
}

void ScriptedStudio::record(const ScriptedRequest& request, const Respond& respond) {
  std::lock_guard lock(mutex_);
  // Both lists grow under one lock, so the same index names a request and its responder.
  requests_.push_back(request);
  responders_.push_back(respond);
}

// The index counts requests from 0 in order of arrival. at() throws for one that has not arrived,
// so wait for request_count() to pass it first. The responder is copied out and called without the
// lock.
void ScriptedStudio::respond(std::size_t request, StudioAct act) {
  Respond respond;
  {
    std::lock_guard lock(mutex_);
    respond = responders_.at(request);
  }
  respond(std::move(act));
}

std::string ScriptedStudio::url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/rpc"; }

unsigned short ScriptedStudio::port() const { return acceptor_.local_endpoint().port(); }

std::vector<ScriptedRequest> ScriptedStudio::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t ScriptedStudio::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::size_t ScriptedStudio::connection_count() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::size_t ScriptedStudio::open_connection_count() const { return open_connections_->load(); }

// The argument is inserted as it stands and must be JSON text already: "[1]" gives
// {"ok":true,"data":[1]}.
std::string ok_body(const std::string& data_json) { return R"({"ok":true,"data":)" + data_json + "}"; }

}  // namespace tarnevo::test
