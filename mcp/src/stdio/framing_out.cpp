#include "stdio/framing_out.hpp"

#include <poll.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>

#include "main/panic.hpp"
#include "main/runtime.hpp"

namespace tarnevo::stdio {
namespace {

// Writes all of `bytes`; 0 or the error number of the failed write.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    // A descriptor that another process left non-blocking is waited on.
    pollfd ready{fd, POLLOUT, 0};
    if (errno != EAGAIN || ::poll(&ready, 1, -1) < 0) return errno;
  }
  return 0;
}

}  // namespace

std::string reply_line(const nlohmann::json& id, const session::Outcome& outcome) {
  std::string line = R"({"jsonrpc":"2.0","id":)";
  line += id.dump();
  if (const auto* result = std::get_if<session::RawResult>(&outcome)) {
    line += R"(,"result":)";
    line += result->json;
  } else {
    const auto& error = std::get<session::RpcError>(outcome);
    line += R"(,"error":{"code":)";
    line += std::to_string(error.code);
    line += R"(,"message":)";
    line += nlohmann::json(error.message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line += '}';
  }
  line += '}';
  return line;
}

StdoutWriter::StdoutWriter(asio::any_io_executor executor, int fd)
    : lock_(std::move(executor), 1), fd_(fd) {}

asio::awaitable<void> StdoutWriter::lock() {
  co_await lock_.async_send(asio::experimental::as_tuple(asio::use_awaitable));
}

void StdoutWriter::unlock() {
  lock_.try_receive([](auto...) {});
}

asio::awaitable<std::optional<SendFailure>> StdoutWriter::send(std::string message) {
  co_await lock();
  if (closed_) {
    unlock();
    co_return "Transport is closed";
  }
  message.push_back('\n');
  // Named: g++ 12 destroys a lambda or aggregate temporary inside co_await twice.
  auto write_line = [fd = fd_, bytes = std::move(message)] { return write_all(fd, bytes); };
  const int error = co_await runtime::run_blocking(std::move(write_line));
  unlock();
  if (error != 0) co_return "Transport [stdio] error: " + os_error_text(error);
  co_return std::nullopt;
}

asio::awaitable<void> StdoutWriter::close() {
  // Every message is written straight to the descriptor, so there is
  // nothing left to flush: closing only has to wait for the write under way.
  co_await lock();
  closed_ = true;
  unlock();
}

}  // namespace tarnevo::stdio
