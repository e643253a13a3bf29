// Items made apart and used in order: each is made once and used once, in
// order, after its making and on the calling thread; together, two threads
// make them.
#include "orderedwork.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

namespace {

struct TCase {
  int Count;
  bool Together;
};

void PrintTo(const TCase& c, std::ostream* os) {
  *os << c.Count << (c.Together ? " items, together" : " items, alone");
}

class OrderedWorkTest : public testing::TestWithParam<TCase> {};

TEST_P(OrderedWorkTest, EachItemIsMadeOnceAndUsedOnceInOrderAfterItsMaking) {
  const TCase c = GetParam();
  std::vector<std::atomic<int>> makings(static_cast<std::size_t>(c.Count));
  std::vector<long> made(static_cast<std::size_t>(c.Count), -1);
  std::vector<int> used;
  const auto caller = std::this_thread::get_id();
  bool usedElsewhere = false;
  MakeAndUseInOrder(
      c.Count,
      [&](int k) {
        // Items take unequal times, so that they are made out of order.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds((k * 37) % 200);
        while (std::chrono::steady_clock::now() < until) {
        }
        made[std::size_t(k)] = long{k} * k;
        ++makings[std::size_t(k)];
      },
      [&](int k) {
        EXPECT_EQ(made[std::size_t(k)], long{k} * k) << "item " << k << " used before it was made";
        usedElsewhere |= std::this_thread::get_id() != caller;
        used.push_back(k);
      },
      c.Together);
  ASSERT_EQ(used.size(), std::size_t(c.Count));
  for (int k = 0; k < c.Count; ++k) {
    EXPECT_EQ(used[std::size_t(k)], k);
    EXPECT_EQ(makings[std::size_t(k)].load(), 1) << "item " << k;
  }
  EXPECT_FALSE(usedElsewhere);
}

INSTANTIATE_TEST_SUITE_P(Counts, OrderedWorkTest,
                         testing::Values(TCase{0, false}, TCase{0, true}, TCase{1, false}, TCase{1, true},
                                         TCase{2, true}, TCase{7, false}, TCase{300, true}));

// The item made first waits for another to be made, which only a second
// thread can do while the first waits.
TEST(OrderedWork, TogetherTheItemsAreMadeOnTwoThreads) {
  if (QThread::idealThreadCount() < 2) GTEST_SKIP() << "one processor: the calling thread makes everything";
  std::atomic<bool> otherMade{false};
  std::atomic<bool> firstClaimed{false};
  std::mutex guard;
  std::set<std::thread::id> makers;
  bool waited = false;
  MakeAndUseInOrder(
      8,
      [&](int) {
        {
          const std::lock_guard<std::mutex> lock(guard);
          makers.insert(std::this_thread::get_id());
        }
        if (!firstClaimed.exchange(true)) {
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (!otherMade && std::chrono::steady_clock::now() < until) std::this_thread::yield();
          waited = otherMade;
          return;
        }
        otherMade = true;
      },
      [](int) {}, true);
  EXPECT_TRUE(waited) << "no item was made while the first one was";
  EXPECT_EQ(makers.size(), std::size_t{2});
}

std::int64_t ThreadNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// The time counted is the processor's: work is, waiting is not.
TEST(OrderedWork, AloneTheCallingThreadMakesEverythingAndItsWorkIsCounted) {
  std::set<std::thread::id> makers;
  const double seconds = MakeAndUseInOrder(
      6,
      [&](int k) {
        makers.insert(std::this_thread::get_id());
        if (k % 2 == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          return;
        }
        const std::int64_t until = ThreadNanoseconds() + 4000000;
        while (ThreadNanoseconds() < until) {
        }
      },
      [](int) {}, false);
  EXPECT_EQ(makers, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_GE(seconds, 0.012);
  EXPECT_LT(seconds, 0.060) << "the 90 ms asleep count as nothing";
}

}  // namespace
