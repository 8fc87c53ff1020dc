#pragma once
// Framing out: replies as compact JSON, one per line, written whole and in
// the order in which they are handed over.
#include <unistd.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "session/outcome.hpp"

namespace tarnevo::stdio {

// The reply to the request with `id`: {"jsonrpc":"2.0","id":…,"result":…} or
// {"jsonrpc":"2.0","id":…,"error":{"code":…,"message":…}}, keys in this order.
std::string reply_line(const nlohmann::json& id, const session::Outcome& outcome);

// Why a message could not be written, e.g. "Transport is closed".
using SendFailure = std::string;

class StdoutWriter {
 public:
  explicit StdoutWriter(asio::any_io_executor executor, int fd = STDOUT_FILENO);

  // stdio_transport_send: writes `message` and a line feed under the writer
  // lock, on the blocking pool; nothing when it was written.
  asio::awaitable<std::optional<SendFailure>> send(std::string message);

  // Closes the output: every later send fails with "Transport is closed".
  asio::awaitable<void> close();

 private:
  asio::awaitable<void> lock();
  void unlock();

  // The writer lock: a channel with room for one token. Taking the lock puts
  // the token in; a taker who finds it there waits in line, and releasing the
  // lock takes the token out and lets the first in line put theirs in.
  asio::experimental::concurrent_channel<void()> lock_;
  int fd_;
  bool closed_ = false;  // guarded by the lock
};

}  // namespace tarnevo::stdio
