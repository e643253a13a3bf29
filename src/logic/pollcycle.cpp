/*
 * Keeps the counters of the poll cycle. Begin resets them, and CountReport advances the sequence
 * and lowers the count still expected for each report. Tick compares what is left with what the
 * previous tick left, and from that resends the request, waits, or starts a new cycle.
 */
#include "pollcycle.h"

#include <algorithm>

std::int32_t PollSizeFor(int nodeCount) {
  // Computed in 64 bits and capped, so a negative count gives 0 and 100 nodes give 256 rather than
  // 400.
  const std::int64_t wanted = static_cast<std::int64_t>(std::max(nodeCount, 0)) * ReportsPerNode;
  return static_cast<std::int32_t>(std::min<std::int64_t>(wanted, MaxPollSize));
}

void TPollCycle::Begin(std::int32_t size) {
  FPollSeq = 0;
  FPollSize = size;
  FPollLeft = size;
  FLeftAtLastTick = size;
}

std::optional<TPollRequest> TPollCycle::Tick(int nodeCount) {
  const bool partlyAnswered = FPollLeft > 0 && FPollLeft != FPollSize;
  // A partly answered cycle with the same count left as at the previous tick, e.g. 2 and 2, has
  // stalled.
  const bool stalled = partlyAnswered && FPollLeft == FLeftAtLastTick;
  if (partlyAnswered && !stalled) {
    FLeftAtLastTick = FPollLeft;
    return std::nullopt;
  }
  if (FPollLeft <= 0 || stalled) {
    FPollSize = PollSizeFor(nodeCount);
    FPollLeft = FPollSize;
  }
  FLeftAtLastTick = FPollLeft;
  return TPollRequest{static_cast<std::uint16_t>(FPollSeq), static_cast<std::uint16_t>(FPollSize)};
}

void TPollCycle::CountReport() {
  FPollSeq = (FPollSeq + 1) % PollSeqPeriod;
  if (FPollLeft > 0) --FPollLeft;
}
