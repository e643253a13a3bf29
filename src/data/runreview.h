// A run file's series as the live charts would have drawn them, for review:
// every node of the run's node list as if ticked, every kind as if shown.
//
// The series come in the order the live charts make them at start-up: the
// nodes in list order (a bus and address once, titled after its first
// node), kinds 0 to 3 each; then a series of its own for the values of each
// bus, address and kind that reach none of them (reports of nodes that are
// not in the list), in (Bus, Addr, Kind) order. Values of kinds no chart
// shows (from a foreign file) are left out. Values go where the live
// charts put them: a PWM value to address 0 into the PWM series of every
// node of its bus (of both buses for bus 0), a PWM value for bus 0 and an
// address into those of the address on bus 1 and on bus 2.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "runfile.h"
#include "seriesstore.h"

class TRunReader;

struct TReviewSeries {
  QString Title;
  TRunSeriesKey Key;  // the bus, address and kind the series' tag names
  std::shared_ptr<TSeriesStore> Store;
};

// Reads every point of the run into the series' stores (times on the local
// wall clock, as the charts keep them), which page their closed chunks out
// to `pager` when one is given.
std::vector<TReviewSeries> ReviewSeries(const TRunReader& run, const std::shared_ptr<TChunkPager>& pager = nullptr);

// An event of the run as the charts mark it: its time on the local wall
// clock and what the status line said.
struct TReviewEvent {
  std::int64_t TimeMs;
  QString Text;
};

std::vector<TReviewEvent> ReviewEvents(const TRunReader& run);
