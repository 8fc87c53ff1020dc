#pragma once
// Standard output: messages, one per line, written whole and in the order in
// which they are handed over.
#include <unistd.h>

#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/text_chunks.hpp"

namespace tarnevo::stdio {

// Why a message could not be written, e.g. "Transport is closed".
using SendFailure = std::string;

class StdoutWriter {
 public:
  explicit StdoutWriter(int fd = STDOUT_FILENO) : fd_(fd) {}

  // Writes `message` and a line feed on the blocking pool, after every
  // message handed over before it; nothing when it was written.
  asio::awaitable<std::optional<SendFailure>> send(TextChunks message);
  asio::awaitable<std::optional<SendFailure>> send(std::string message) {
    return send(TextChunks(std::move(message)));
  }

  // Writes each message and a line feed, in order, as send() would one after
  // another, but handed over at once; the failure of the first message that
  // could not be written, if any. A failed message costs only itself.
  asio::awaitable<std::optional<SendFailure>> send_each(std::vector<TextChunks> messages);

  // Closes the output: every later send fails with "Transport is closed".
  // Messages handed over before still go out behind a write under way, but
  // nothing waits for them: standard output may be blocked for good by a
  // client that has stopped reading.
  void close();

 private:
  // The messages of one sender in line, or the closing mark (none); the
  // sender waits on `done` for the outcome.
  struct Pending {
    using Done = asio::experimental::concurrent_channel<void(asio::error_code, std::optional<SendFailure>)>;
    Pending(const asio::any_io_executor& executor, std::vector<TextChunks> messages)
        : lines(std::move(messages)), done(executor, 1) {}
    std::vector<TextChunks> lines;
    Done done;
  };

  asio::awaitable<std::optional<SendFailure>> hand_over(std::vector<TextChunks> lines);
  // Writes what is in line, batch after batch, until the line is empty.
  asio::awaitable<void> write_in_line();

  int fd_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Pending>> line_;  // handed over, not yet being written
  bool writing_ = false;  // a sender is writing the line for everyone
  bool closed_ = false;   // close() has been called
};

}  // namespace tarnevo::stdio
