// Standard output: messages from many senders reach the pipe whole, one per
// line, each sender's in its order; close() lets the earlier ones out first
// and refuses the later ones; a failed write fails its message only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime.hpp"
#include "stdio/stdout_writer.hpp"

namespace tarnevo::stdio {
namespace {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    if (read_end >= 0) close(read_end);
    if (write_end >= 0) close(write_end);
  }
};

// Everything that arrives on `fd` until its writing end closes.
std::string read_all(int fd) {
  std::string text;
  char chunk[65536];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
  return text;
}

TEST(StdoutWriter, MessagesOfManySendersArriveWholeAndEachSendersInItsOrder) {
  constexpr int kSenders = 16;
  constexpr int kMessages = 200;
  Pipe pipe;
  auto received = std::async(std::launch::async, [fd = pipe.read_end] { return read_all(fd); });
  StdoutWriter writer(pipe.write_end);
  asio::io_context io;
  std::vector<std::future<int>> failures;
  for (int sender = 0; sender < kSenders; ++sender) {
    std::promise<int> done;
    failures.push_back(done.get_future());
    asio::co_spawn(io, [&writer, sender]() -> asio::awaitable<int> {
      int failed = 0;
      for (int i = 0; i < kMessages; ++i) {
        // Some lines are longer than the pipe holds, so writes are cut short.
        std::string message = std::to_string(sender) + " " + std::to_string(i) + " ";
        message.append(i % 50 == 0 ? 100000 : i, 'x');
        failed += (co_await writer.send(std::move(message))).has_value();
      }
      co_return failed;
    }, [done = std::move(done)](std::exception_ptr, int failed) mutable { done.set_value(failed); });
  }
  {
    runtime::WorkerThreads threads(io, 4);
    for (auto& failed : failures) EXPECT_EQ(failed.get(), 0);
  }
  close(pipe.write_end);
  pipe.write_end = -1;

  std::istringstream lines(received.get());
  std::map<int, int> next;  // sender → the number its next line must carry
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::istringstream fields(line);
    int sender = -1, i = -1;
    std::string filler;
    fields >> sender >> i >> filler;
    ASSERT_EQ(i, next[sender]++) << "sender " << sender;
    ASSERT_EQ(filler.size(), static_cast<std::size_t>(i % 50 == 0 ? 100000 : i)) << line.substr(0, 40);
  }
  EXPECT_EQ(count, kSenders * kMessages);
}

TEST(StdoutWriter, CloseLetsEarlierMessagesOutAndRefusesLaterOnes) {
  Pipe pipe;
  auto received = std::async(std::launch::async, [fd = pipe.read_end] { return read_all(fd); });
  StdoutWriter writer(pipe.write_end);
  const auto outcomes = runtime::block_on([](StdoutWriter& writer) -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> seen;
    seen.push_back((co_await writer.send("one")).value_or("sent"));
    writer.close();
    seen.push_back((co_await writer.send("two")).value_or("sent"));
    writer.close();
    co_return seen;
  }(writer));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"sent", "Transport is closed"}));
  close(pipe.write_end);
  pipe.write_end = -1;
  EXPECT_EQ(received.get(), "one\n");
}

TEST(StdoutWriter, AFailedWriteFailsItsMessageAndTheNextIsTriedAnew) {
  signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  close(pipe.read_end);
  pipe.read_end = -1;
  StdoutWriter writer(pipe.write_end);
  const auto outcomes = runtime::block_on([](StdoutWriter& writer) -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> seen;
    const std::string messages[] = {"one", "two"};
    for (const auto& message : messages) seen.push_back((co_await writer.send(message)).value_or("sent"));
    co_return seen;
  }(writer));
  const std::string broken = "Transport [stdio] error: Broken pipe (os error 32)";
  EXPECT_EQ(outcomes, (std::vector<std::string>{broken, broken}));
}

std::vector<TextChunks> as_lines(std::vector<std::string> texts) {
  std::vector<TextChunks> lines;
  for (auto& text : texts) lines.emplace_back(std::move(text));
  return lines;
}

TEST(StdoutWriter, MessagesHandedOverTogetherGoOutInTheirOrderAndFailTogether) {
  signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  auto received = std::async(std::launch::async, [fd = pipe.read_end] { return read_all(fd); });
  StdoutWriter writer(pipe.write_end);
  const auto outcomes = runtime::block_on([](StdoutWriter& writer) -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> seen;
    seen.push_back((co_await writer.send("zero")).value_or("sent"));
    // The middle one is a message of many pieces.
    std::vector<TextChunks> three = as_lines({"one", "", "three"});
    for (int i = 0; i < 3; ++i) three[1].append(std::string(TextChunks::kChunkSize - 1, 'x'));
    seen.push_back((co_await writer.send_each(std::move(three))).value_or("sent"));
    std::vector<TextChunks> none;
    seen.push_back((co_await writer.send_each(std::move(none))).value_or("sent"));
    co_return seen;
  }(writer));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"sent", "sent", "sent"}));
  close(pipe.write_end);
  pipe.write_end = -1;
  EXPECT_EQ(received.get(), "zero\none\n" + std::string(3 * (TextChunks::kChunkSize - 1), 'x') + "\nthree\n");

  Pipe broken;
  close(broken.read_end);
  broken.read_end = -1;
  StdoutWriter nowhere(broken.write_end);
  const auto failure = runtime::block_on([](StdoutWriter& writer) -> asio::awaitable<std::optional<SendFailure>> {
    std::vector<TextChunks> two = as_lines({"one", "two"});
    co_return co_await writer.send_each(std::move(two));
  }(nowhere));
  EXPECT_EQ(failure, "Transport [stdio] error: Broken pipe (os error 32)");
}

}  // namespace
}  // namespace tarnevo::stdio
