// The reply budget's accounting: what fits is taken, what does not waits in
// order of age and is woken with its bytes set aside, the oldest claim never
// waits, and whatever a claim holds comes back when it goes.
#include "base/reply_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace tarnevo {
namespace {

// Counts its wakes.
struct Woken {
  int count = 0;
  ReplyBudget::Wake wake() {
    return [this] { ++count; };
  }
};

TEST(ReplyBudget, WhatDoesNotFitWaitsInOrderOfAgeAndIsWokenWithItsBytesSetAside) {
  const auto budget = std::make_shared<ReplyBudget>(100);
  ReplyBudget::Claim a(budget), b(budget), c(budget), d(budget);
  Woken c_woken, d_woken;
  EXPECT_TRUE(a.take(60, nullptr));
  EXPECT_TRUE(b.take(30, nullptr));
  EXPECT_FALSE(c.take(20, c_woken.wake()));
  // 5 would fit, but an older claim waits.
  EXPECT_FALSE(d.take(5, d_woken.wake()));
  EXPECT_EQ(budget->waiting(), 2u);
  EXPECT_EQ(budget->used(), 90u);

  b.release();
  EXPECT_EQ(c_woken.count, 1);
  EXPECT_EQ(d_woken.count, 1);
  EXPECT_EQ(budget->waiting(), 0u);
  // The bytes are set aside: taking them changes nothing more.
  EXPECT_EQ(budget->used(), 85u);
  EXPECT_TRUE(c.take(20, nullptr));
  EXPECT_TRUE(d.take(5, nullptr));
  EXPECT_EQ(budget->used(), 85u);
  EXPECT_EQ(c.held(), 20u);

  // A take larger than what was set aside asks only for the rest.
  EXPECT_FALSE(d.take(50, d_woken.wake()));
  a.release();
  EXPECT_EQ(d_woken.count, 2);
  EXPECT_EQ(budget->used(), 75u);
  EXPECT_TRUE(d.take(50, nullptr));
  EXPECT_EQ(budget->used(), 75u);
}

TEST(ReplyBudget, TheOldestClaimNeverWaitsAndTheNextOldestGoesOnWhenItGoes) {
  const auto budget = std::make_shared<ReplyBudget>(100);
  ReplyBudget::Claim a(budget), b(budget), c(budget);
  Woken b_woken, c_woken;
  EXPECT_TRUE(a.take(10, nullptr));
  EXPECT_TRUE(b.take(80, nullptr));
  EXPECT_TRUE(a.take(100, nullptr));  // past the budget: a is the oldest
  EXPECT_EQ(budget->used(), 190u);
  EXPECT_FALSE(b.take(50, b_woken.wake()));
  EXPECT_FALSE(c.take(1, c_woken.wake()));

  // b is the oldest now: it goes on though 130 is past the budget, and c,
  // which does not fit beside it, still waits.
  a = ReplyBudget::Claim();
  EXPECT_EQ(b_woken.count, 1);
  EXPECT_EQ(c_woken.count, 0);
  EXPECT_EQ(budget->used(), 130u);
  EXPECT_TRUE(b.take(50, nullptr));
  EXPECT_TRUE(b.take(10, nullptr));
  EXPECT_EQ(budget->used(), 140u);
  { ReplyBudget::Claim gone = std::move(b); }
  EXPECT_EQ(c_woken.count, 1);
  EXPECT_EQ(budget->used(), 1u);
}

TEST(ReplyBudget, HoldingWhatCannotWaitAndGivingBack) {
  const auto budget = std::make_shared<ReplyBudget>(100);
  Woken c_woken, d_woken;
  {
    ReplyBudget::Claim a(budget), b(budget), c(budget), d(budget);
    EXPECT_TRUE(a.take(30, nullptr));
    EXPECT_TRUE(b.take(70, nullptr));
    EXPECT_FALSE(c.take(10, c_woken.wake()));
    // A body read whole becomes a smaller text: c fits again.
    b.hold(60);
    EXPECT_EQ(c_woken.count, 1);
    EXPECT_EQ(budget->used(), 100u);
    // A text larger than its share is held all the same.
    b.hold(200);
    EXPECT_EQ(budget->used(), 240u);
    EXPECT_FALSE(d.take(1, d_woken.wake()));
    // c goes with bytes set aside and never taken, d while it waits: nor
    // is counted any longer, and d is never woken.
    c.release();
    d.release();
    EXPECT_EQ(budget->used(), 230u);
    EXPECT_EQ(budget->waiting(), 0u);
  }
  EXPECT_EQ(d_woken.count, 0);
  EXPECT_EQ(budget->used(), 0u);

  // A claim on no budget takes anything.
  ReplyBudget::Claim free;
  EXPECT_TRUE(free.take(std::size_t{1} << 40, nullptr));
  EXPECT_EQ(free.held(), std::size_t{1} << 40);
}

// Threads that each hold one claim at a time, take in pieces, wait when told
// to and then hold a text: all of them get through, and nothing is left held.
TEST(ReplyBudget, ClaimsOnManyThreadsAllGetThrough) {
  constexpr int kThreads = 8;
  constexpr int kRepliesEach = 300;
  const auto budget = std::make_shared<ReplyBudget>(1000);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([budget, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      for (int reply = 0; reply < kRepliesEach; ++reply) {
        ReplyBudget::Claim claim(budget);
        const int pieces = 1 + static_cast<int>(random() % 8);
        for (int piece = 0; piece < pieces; ++piece) {
          const std::size_t bytes = 1 + random() % 300;
          auto woken = std::make_shared<std::atomic<bool>>(false);
          if (claim.take(bytes, [woken] { woken->store(true); })) continue;
          while (!woken->load()) std::this_thread::yield();
          ASSERT_TRUE(claim.take(bytes, nullptr));
        }
        claim.hold(claim.held() / 2 + random() % 200);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(budget->used(), 0u);
  EXPECT_EQ(budget->waiting(), 0u);
}

}  // namespace
}  // namespace tarnevo
