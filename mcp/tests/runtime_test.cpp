// The runtime's pieces: the cgroup quota, the blocking pool with run_blocking,
// and the fatal report.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "base/blocking_pool.hpp"
#include "base/cpu_quota.hpp"
#include "base/failure.hpp"
#include "base/run_blocking.hpp"

namespace tarnevo::runtime {
namespace {

using namespace std::chrono_literals;

TEST(QuotaCpus, DividesQuotaByPeriodRoundingDownToAtLeastOne) {
  EXPECT_EQ(quota_cpus("400000", "100000"), 4u);
  EXPECT_EQ(quota_cpus("250000", "100000"), 2u);
  EXPECT_EQ(quota_cpus("50000", "100000"), 1u);
  EXPECT_EQ(quota_cpus("max", "100000"), std::nullopt);
  EXPECT_EQ(quota_cpus("-1", "100000"), std::nullopt);
  EXPECT_EQ(quota_cpus("100000", "0"), std::nullopt);
  EXPECT_EQ(quota_cpus("", ""), std::nullopt);
}

TEST(RunBlocking, ResumesOnTheCallersExecutorWithTheResult) {
  asio::io_context io;
  auto strand = asio::make_strand(io);
  std::promise<std::pair<int, bool>> seen;
  asio::co_spawn(
      strand,
      [&]() -> asio::awaitable<void> {
        auto job = [] { return 41 + 1; };
        const int value = co_await run_blocking(job);
        seen.set_value({value, strand.running_in_this_thread()});
      },
      asio::detached);
  io.run();
  EXPECT_EQ(seen.get_future().get(), std::make_pair(42, true));
}

// What a job throws, running out of memory say, reaches the coroutine that
// waits for it instead of ending the process on the pool's thread.
TEST(RunBlocking, WhatTheJobThrowsIsThrownInTheWaitingCoroutine) {
  asio::io_context io;
  std::promise<std::string> seen;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto job = []() -> int { throw std::bad_alloc(); };
        try {
          co_await run_blocking(job);
          seen.set_value("nothing thrown");
        } catch (const std::bad_alloc&) {
          seen.set_value("bad_alloc");
        }
      },
      asio::detached);
  io.run();
  EXPECT_EQ(seen.get_future().get(), "bad_alloc");
}

// A job that waits on the console must never hold up another one: each runs
// on a thread of its own, whatever the number already waiting.
TEST(RunBlocking, JobsDoNotWaitForEachOther) {
  constexpr int kJobs = 20;
  asio::io_context io;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> finished = 0;
  for (int i = 0; i < kJobs; ++i) {
    asio::co_spawn(
        io,
        [&, i]() -> asio::awaitable<void> {
          auto job = [&, i] {
            if (i == kJobs - 1) release.set_value();
            return released.wait_for(30s) == std::future_status::ready;
          };
          if (co_await run_blocking(job)) ++finished;
        },
        asio::detached);
  }
  io.run();
  EXPECT_EQ(finished, kJobs);
}

// When the io_context goes while a job still runs, the waiting coroutine is
// destroyed with it and the job's late result goes nowhere.
TEST(RunBlocking, AJobOutlivingItsContextDeliversNothing) {
  // Shared with the job, which may still run when this test has returned.
  struct Shared {
    std::promise<void> started;
    std::promise<void> finish;
    std::shared_future<void> may_finish = finish.get_future().share();
    std::atomic<bool> resumed = false;
  };
  auto shared = std::make_shared<Shared>();
  auto started = shared->started.get_future();
  auto frame_alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = frame_alive;
  {
    asio::io_context io;
    auto guard = asio::make_work_guard(io);
    asio::co_spawn(
        io,
        [shared, alive = std::move(frame_alive)]() -> asio::awaitable<void> {
          auto job = [shared] {
            shared->started.set_value();
            shared->may_finish.wait();
            return 1;
          };
          co_await run_blocking(job);
          shared->resumed = true;
        },
        asio::detached);
    std::thread runner([&] { io.run(); });
    started.wait();
    io.stop();
    runner.join();
  }
  EXPECT_TRUE(watch.expired());
  shared->finish.set_value();
  // The pool's thread finishes its job afterwards; nothing may resume.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(shared->resumed);
}

// Shutting down waits for the idle threads, never for one that is stuck in
// its job: a write to a client that stopped reading may never come back.
TEST(BlockingPool, ShutdownDoesNotWaitForAJobThatIsStuck) {
  // Kept for good: its stuck thread still comes back to it after the test.
  static auto* const pool = new BlockingPool;
  std::promise<void> started;
  auto stuck = std::make_shared<std::promise<void>>();
  pool->submit([&started, release = stuck->get_future().share()] {
    started.set_value();
    release.wait();
  });
  pool->submit([] {});
  started.get_future().wait();
  auto shutdown = std::async(std::launch::async, [] { pool->shutdown(); });
  EXPECT_EQ(shutdown.wait_for(10s), std::future_status::ready);
  pool->submit([] { ADD_FAILURE() << "a job after shutdown ran"; });
  stuck->set_value();
}

TEST(FatalReport, PrintsTheContextAndItsCauses) {
  EXPECT_EQ(fatal_report(Failure("only")), "Error: only\n");
  EXPECT_EQ(fatal_report(Failure("cause").context("ctx")), "Error: ctx\n\nCaused by:\n    cause\n");
  EXPECT_EQ(fatal_report(Failure("line one\nline two").context("ctx")),
            "Error: ctx\n\nCaused by:\n    line one\n    line two\n");
  EXPECT_EQ(fatal_report(Failure("deep\nmore").context("mid").context("ctx")),
            "Error: ctx\n\nCaused by:\n    0: mid\n    1: deep\n       more\n");
}

}  // namespace
}  // namespace tarnevo::runtime
