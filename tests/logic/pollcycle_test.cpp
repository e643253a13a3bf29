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

TEST(PollCycle, PartlyAnsweredCycleIsWaitedForWhileReportsComeAndEndsWithItsLast) {
  TPollCycle cycle;
  cycle.Begin(40);
  EXPECT_EQ(cycle.Tick(10), (TPollRequest{0, 40}));
  for (int i = 0; i < 30; ++i) cycle.CountReport();
  EXPECT_EQ(cycle.Tick(10), std::nullopt) << "30 came since the poll";
  for (int i = 0; i < 9; ++i) cycle.CountReport();
  EXPECT_EQ(cycle.Tick(10), std::nullopt) << "9 more came since the last tick";
  cycle.CountReport();
  EXPECT_EQ(cycle.FPollLeft, 0);
  EXPECT_EQ(cycle.Tick(12), (TPollRequest{40, 48})) << "a new cycle sized for the nodes now";
  EXPECT_EQ(cycle.FPollLeft, 48);
}

// One or more reports of a cycle lost on the line: the cycle waits one tick
// without progress, then the next tick starts a new cycle from the reports
// received so far, as a finished cycle would.
struct TLossCase {
  const char* Name;
  int Lost;          // reports of the cycle of 12 that never come
  int LateReports;   // reports that come after the first tick that saw the cycle short
  int TicksWaiting;  // ticks that send nothing before the new cycle
};

TEST(PollCycle, ACycleWithoutProgressForAWholeTickIsGivenUp) {
  const TLossCase cases[] = {
      {"OneShort", 1, 0, 1},
      {"TwoShort", 2, 0, 1},
      {"AReportArrivingLateWithinTheTick", 2, 1, 2},
      {"EverythingLostIsAskedForAgain", 12, 0, 0},
  };
  for (const TLossCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPollCycle cycle;
    cycle.Begin(12);
    ASSERT_EQ(cycle.Tick(3), (TPollRequest{0, 12}));
    const int came = 12 - c.Lost - c.LateReports;
    for (int i = 0; i < came; ++i) cycle.CountReport();
    int waiting = 0;
    std::optional<TPollRequest> poll;
    for (int tick = 0; tick < 5 && !poll; ++tick) {
      poll = cycle.Tick(3);
      if (!poll) ++waiting;
      if (tick == 0)
        for (int i = 0; i < c.LateReports; ++i) cycle.CountReport();
    }
    EXPECT_EQ(waiting, c.TicksWaiting);
    const auto seq = static_cast<std::uint16_t>(12 - c.Lost);
    EXPECT_EQ(poll, (TPollRequest{c.Lost == 12 ? std::uint16_t(0) : seq, 12}));
    EXPECT_EQ(cycle.FPollLeft, 12);
  }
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
