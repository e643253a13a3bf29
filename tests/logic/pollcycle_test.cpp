#include "pollcycle.h"

#include <gtest/gtest.h>

namespace {

struct TSizeCase {
  int Nodes;
  std::int32_t Size;
};

TEST(PollCycle, AsksForFourReportsPerNodeAtMost256) {
  const TSizeCase cases[] = {{0, 0},    {1, 4},    {10, 40},       {63, 252}, {64, 256},
                             {65, 256}, {70, 256}, {1 << 30, 256}, {-3, 0}};
  for (const TSizeCase& c : cases) EXPECT_EQ(PollSizeFor(c.Nodes), c.Size) << c.Nodes;
}

// A cycle in a given state.
TPollCycle Cycle(std::int32_t seq, std::int32_t size, std::int32_t left) {
  TPollCycle cycle;
  cycle.FPollSeq = seq;
  cycle.FPollSize = size;
  cycle.FPollLeft = left;
  return cycle;
}

TEST(PollCycle, FirstTickStartsACycleFromTheSequence) {
  TPollCycle cycle = Cycle(5, 0, 0);
  // After Start the counters already hold a cycle that nothing has answered.
  cycle.Begin(40);
  EXPECT_EQ(cycle.Tick(10), (TPollRequest{0, 40}));
  EXPECT_EQ(cycle.FPollSize, 40);
  EXPECT_EQ(cycle.FPollLeft, 40);
}

TEST(PollCycle, UnansweredCycleIsAskedForAgainOnEveryTick) {
  TPollCycle cycle = Cycle(17, 40, 40);
  for (int tick = 0; tick < 3; ++tick) EXPECT_EQ(cycle.Tick(10), (TPollRequest{17, 40}));
}

TEST(PollCycle, PartlyAnsweredCycleSendsNothingUntilItsLastReport) {
  TPollCycle cycle = Cycle(0, 40, 40);
  for (int i = 0; i < 39; ++i) cycle.CountReport();
  EXPECT_EQ(cycle.FPollLeft, 1);
  EXPECT_EQ(cycle.Tick(10), std::nullopt);
  EXPECT_EQ(cycle.Tick(10), std::nullopt);
  cycle.CountReport();
  EXPECT_EQ(cycle.FPollLeft, 0);
  EXPECT_EQ(cycle.Tick(12), (TPollRequest{40, 48})) << "a new cycle sized for the nodes now";
  EXPECT_EQ(cycle.FPollLeft, 48);
}

TEST(PollCycle, NoNodesPollForNothingFromTheCurrentSequence) {
  TPollCycle cycle = Cycle(300, 0, 0);
  for (int tick = 0; tick < 3; ++tick) EXPECT_EQ(cycle.Tick(0), (TPollRequest{300, 0}));
  EXPECT_EQ(cycle.FPollLeft, 0);
}

TEST(PollCycle, SequenceWrapsAt512AndLeftStopsAtZero) {
  TPollCycle cycle = Cycle(511, 0, 0);
  cycle.CountReport();
  EXPECT_EQ(cycle.FPollSeq, 0);
  EXPECT_EQ(cycle.FPollLeft, 0) << "unasked reports do not drive the count below 0";
  cycle = Cycle(510, 2, 2);
  cycle.CountReport();
  cycle.CountReport();
  EXPECT_EQ(cycle.FPollSeq, 0);
  EXPECT_EQ(cycle.FPollLeft, 0);
}

}  // namespace
