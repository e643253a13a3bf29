// The poll cycle while the board's program runs: each timer tick asks the
// board for the reports it has not sent yet, four per node and at most 256
// at a time, numbered by the reports received since Start (modulo 512). A
// cycle from which nothing has come back is asked for again; a cycle that is
// partly answered is waited for while its reports keep coming. A cycle that
// made no progress for a whole tick is given up (a report was lost on the
// line, or the board has no more to give) and a new one starts, so that one
// lost report never stops the polling for the rest of the run.
#pragma once

#include <cstdint>
#include <optional>

constexpr int ReportsPerNode = 4;
constexpr int MaxPollSize = 256;
constexpr int PollSeqPeriod = 512;

// Reports asked for per cycle with `nodeCount` nodes in the list.
std::int32_t PollSizeFor(int nodeCount);

struct TPollRequest {
  std::uint16_t Seq = 0;
  std::uint16_t Count = 0;

  bool operator==(const TPollRequest& o) const { return Seq == o.Seq && Count == o.Count; }
};

struct TPollCycle {
  std::int32_t FPollSeq = 0;         // reports received since Start, modulo 512
  std::int32_t FPollSize = 0;        // reports asked for in the current cycle
  std::int32_t FPollLeft = 0;        // reports of the current cycle still expected
  std::int32_t FLeftAtLastTick = 0;  // FPollLeft as the previous tick left it

  // Start: a cycle of `size` reports (0 when the board reports by itself)
  // that nothing has answered yet, from report 0.
  void Begin(std::int32_t size);

  // What one timer tick sends, if anything. A finished cycle (nothing left),
  // or a partly answered one that has not moved since the previous tick,
  // starts a new one sized for `nodeCount` nodes from the current sequence;
  // an unanswered cycle is sent again; a partly answered one that moved
  // since the previous tick sends nothing.
  std::optional<TPollRequest> Tick(int nodeCount);

  // One report came in: the sequence moves on (511 wraps to 0) and the cycle
  // has one report less to wait for.
  void CountReport();
};
