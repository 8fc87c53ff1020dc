#pragma once
// One bound for what the studio's replies hold in the whole process. The body
// limit bounds one reply, but many large replies at once would add up without
// end: each holds its body, then its result text until standard output has
// taken it. So every reply holds a claim on one budget, from its first byte
// until its line is out. A claim that would pass the budget waits until bytes
// are freed, but the oldest claim never waits: it always goes on to its end,
// and then the next one is the oldest, so waiting claims cannot hold each
// other up for good.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace tarnevo {

class ReplyBudget {
 public:
  // Called, on whatever thread freed them, once the bytes a claim waits for
  // have been set aside for it.
  using Wake = std::function<void()>;

  explicit ReplyBudget(std::size_t capacity) : capacity_(capacity) {}
  ReplyBudget(const ReplyBudget&) = delete;
  ReplyBudget& operator=(const ReplyBudget&) = delete;

  std::size_t capacity() const { return capacity_; }
  // What the claims hold, bytes set aside for them included.
  std::size_t used() const;
  // The claims that wait for bytes now.
  std::size_t waiting() const;

  // One reply's share, moved along with its bytes; used by one thread at a
  // time. Its age is that of its first bytes. Going, it gives back all it holds.
  class Claim {
   public:
    Claim() = default;  // on no budget: everything fits
    explicit Claim(std::shared_ptr<ReplyBudget> budget) : budget_(std::move(budget)) {}
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&& other) noexcept;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() { release(); }

    // Takes `bytes` more when they fit beside what the others hold and no
    // older claim waits, or when this is the oldest claim. Otherwise takes
    // nothing, keeps `wake` and gives false: once the bytes are set aside,
    // `wake` is called and the next take of as many takes them.
    bool take(std::size_t bytes, Wake wake);
    // Holds `bytes` from now on, whether they fit or not: for what cannot
    // wait, such as a reply that has been read whole.
    void hold(std::size_t bytes);
    std::size_t held() const { return held_; }
    void release();

   private:
    friend class ReplyBudget;
    std::shared_ptr<ReplyBudget> budget_;
    std::uint64_t age_ = 0;  // 0 until its first bytes
    std::size_t held_ = 0;
  };

 private:
  struct Entry {
    std::size_t set_aside = 0;  // granted while it waited, not yet taken
    std::size_t wanted = 0;     // what it waits for
    Wake wake;
  };

  Entry& enter(Claim& claim);
  bool take(Claim& claim, std::size_t bytes, Wake& wake);
  void hold(Claim& claim, std::size_t bytes);
  void release(Claim& claim);
  // Sets bytes aside for the waiting claims, oldest first, as long as they
  // fit or the one waiting is the oldest of all; gives their wakes.
  std::vector<Wake> grant();

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::size_t used_ = 0;
  std::uint64_t last_age_ = 0;
  std::map<std::uint64_t, Entry> claims_;  // by age
  std::set<std::uint64_t> waiting_;        // ages of the claims that wait
};

}  // namespace tarnevo
