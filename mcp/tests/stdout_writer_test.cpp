// Standard output: messages from many senders reach the pipe whole, one per
// line, each sender's in its order; what a full pipe does not take waits,
// bounded, and goes out as the pipe is read; close() lets the earlier ones
// out first and refuses the later ones; a failed write fails its message only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "stdio/stdout_writer.hpp"

namespace tarnevo::stdio {
namespace {

// Owns both ends of a pipe. A test that closes an end itself must set it to -1, or the destructor
// would close the same number again, which may by then belong to another descriptor.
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
  // read() returns 0 when no writing end is left open, so a test must close write_end before it
  // waits for the reader's result. A read may bring fewer bytes than the chunk holds, hence the
  // append of exactly n.
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
  return text;
}

// Runs `task` on `io` to its end and gives its value.
template <class T>
T run_on(asio::io_context& io, asio::awaitable<T> task) {
  auto future = asio::co_spawn(io, std::move(task), asio::use_future);
  io.restart();
  io.run();
  return future.get();
}

TEST(StdoutWriter, MessagesOfManySendersArriveWholeAndEachSendersInItsOrder) {
  constexpr int kSenders = 16;
  constexpr int kMessages = 200;
  Pipe pipe;
  auto received = std::async(std::launch::async, [fd = pipe.read_end] { return read_all(fd); });
  asio::io_context io;
  auto writer = std::make_shared<StdoutWriter>(pipe.write_end, io.get_executor());
  close(pipe.write_end);  // the writer has a descriptor of its own
  pipe.write_end = -1;
  std::vector<std::future<int>> failures;
  for (int sender = 0; sender < kSenders; ++sender) {
    std::promise<int> done;
    failures.push_back(done.get_future());
    asio::co_spawn(
        io,
        [writer, sender]() -> asio::awaitable<int> {
          int failed = 0;
          for (int i = 0; i < kMessages; ++i) {
            // Some lines are longer than the pipe holds, so writes are cut short.
            std::string message = std::to_string(sender) + " " + std::to_string(i) + " ";
            message.append(static_cast<std::size_t>(i % 50 == 0 ? 100000 : i), 'x');
            failed += (co_await writer->send(std::move(message))).has_value();
          }
          co_return failed;
        },
        [done = std::move(done)](std::exception_ptr, int failed) mutable { done.set_value(failed); });
  }
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&io] { io.run(); });
    for (auto& failed : failures) EXPECT_EQ(failed.get(), 0);
    for (auto& thread : threads) thread.join();
  }
  writer.reset();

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

TEST(StdoutWriter, WhatAFullPipeDoesNotTakeWaitsBoundedAndGoesOutWhenItIsRead) {
  Pipe pipe;
  asio::io_context io;
  auto writer = std::make_shared<StdoutWriter>(pipe.write_end, io.get_executor());
  int progress = 0;
  writer->on_progress([&progress](std::size_t) { ++progress; });
  // Nobody reads: the pipe takes its 64 KiB, the rest waits.
  const std::string kilobyte(1023, 'k');
  std::uint64_t first = writer->next_number();
  for (int i = 0; i < 200; ++i) writer->hand_over(TextChunks(std::to_string(i) + " " + kilobyte));
  io.run_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(writer->full());
  EXPECT_FALSE(writer->idle());
  EXPECT_FALSE(writer->failed_from(first));

  // Once it is read, everything goes out, whole and in order, and there is room again.
  auto received = std::async(std::launch::async, [fd = pipe.read_end] { return read_all(fd); });
  run_on(io, [](std::shared_ptr<StdoutWriter> out) -> asio::awaitable<bool> {
    co_await out->room();
    co_return true;
  }(writer));
  while (!writer->idle()) io.run_for(std::chrono::milliseconds(10));
  EXPECT_GT(progress, 0);
  writer.reset();
  close(pipe.write_end);
  pipe.write_end = -1;
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += std::to_string(i) + " " + kilobyte + "\n";
  EXPECT_TRUE(received.get() == expected);
}

TEST(StdoutWriter, CloseLetsEarlierMessagesOutAndRefusesLaterOnes) {
  Pipe pipe;
  auto received = std::async(std::launch::async, [fd = pipe.read_end] { return read_all(fd); });
  asio::io_context io;
  auto writer = std::make_shared<StdoutWriter>(pipe.write_end, io.get_executor());
  const auto outcomes =
      run_on(io, [](std::shared_ptr<StdoutWriter> out) -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> seen;
        seen.push_back((co_await out->send("one")).value_or("sent"));
        out->close();
        seen.push_back((co_await out->send("two")).value_or("sent"));
        out->close();
        co_return seen;
      }(writer));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"sent", "Transport is closed"}));
  writer.reset();
  close(pipe.write_end);
  pipe.write_end = -1;
  EXPECT_EQ(received.get(), "one\n");
}

TEST(StdoutWriter, AFailedWriteFailsItsMessageAndTheNextIsTriedAnew) {
  signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  close(pipe.read_end);
  pipe.read_end = -1;
  asio::io_context io;
  auto writer = std::make_shared<StdoutWriter>(pipe.write_end, io.get_executor());
  const std::uint64_t first = writer->next_number();
  const auto outcomes =
      run_on(io, [](std::shared_ptr<StdoutWriter> out) -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> seen;
        const std::string messages[] = {"one", "two"};
        for (const auto& message : messages) seen.push_back((co_await out->send(message)).value_or("sent"));
        co_return seen;
      }(writer));
  const std::string broken = "Transport [stdio] error: Broken pipe (os error 32)";
  EXPECT_EQ(outcomes, (std::vector<std::string>{broken, broken}));
  EXPECT_TRUE(writer->failed_from(first));
  EXPECT_TRUE(writer->idle());
}

TEST(StdoutWriter, AMessageOfManyPiecesGoesOutWhole) {
  Pipe pipe;
  auto received = std::async(std::launch::async, [fd = pipe.read_end] { return read_all(fd); });
  asio::io_context io;
  auto writer = std::make_shared<StdoutWriter>(pipe.write_end, io.get_executor());
  TextChunks many;
  for (int i = 0; i < 3; ++i) many.append(std::string(TextChunks::kChunkSize - 1, 'x'));
  const auto outcome =
      run_on(io, [](std::shared_ptr<StdoutWriter> out, TextChunks pieces) -> asio::awaitable<std::string> {
        co_await out->send("zero");
        co_return (co_await out->send(std::move(pieces))).value_or("sent");
      }(writer, std::move(many)));
  EXPECT_EQ(outcome, "sent");
  writer.reset();
  close(pipe.write_end);
  pipe.write_end = -1;
  EXPECT_TRUE(received.get() == "zero\n" + std::string(3 * (TextChunks::kChunkSize - 1), 'x') + "\n");
}

}  // namespace
}  // namespace tarnevo::stdio
