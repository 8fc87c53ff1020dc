#pragma once
// A studio stand-in that costs as little as possible: HTTP/1.1 with
// keep-alive on 127.0.0.1, every POST answered at once with the same small
// success reply. It counts the connections it accepts, so that a run shows
// whether its client reuses them. Apart from the tests' studios because it
// must be faster than they are: several threads, nothing recorded.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnevo::bench {

class FastStudio {
 public:
  // Serves on `threads` threads until destroyed.
  explicit FastStudio(std::size_t threads);
  ~FastStudio();
  FastStudio(const FastStudio&) = delete;
  FastStudio& operator=(const FastStudio&) = delete;

  unsigned short port() const { return port_; }
  std::string url() const;  // http://127.0.0.1:<port>/rpc

  std::size_t connections() const { return connections_.load(std::memory_order_relaxed); }
  std::size_t requests() const { return requests_.load(std::memory_order_relaxed); }

  // The body of the first request that arrives after this call.
  void sample_next_body();
  std::string sampled_body() const;

  // The body of every reply.
  static const std::string& reply_body();

 private:
  friend struct StudioConnection;
  void accept_next();
  void note_body(std::string_view body);

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<std::size_t> connections_{0};
  std::atomic<std::size_t> requests_{0};
  std::atomic<bool> sampling_{false};
  mutable std::mutex sample_mutex_;
  std::string sample_;
  std::vector<std::thread> threads_;
};

}  // namespace tarnevo::bench
