// Figures of the run limit checks alone, without a window:
//  - the time one report costs the checker, with every limit off and with a
//    default and 32 overrides in force, for 64 nodes reporting in turn (the
//    line's full rate is about 5,000 reports per second);
//  - the time one run timer tick costs it with 64 ticked nodes watched.
// Each figure is the median of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "benchsupport.h"
#include "runlimits.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr int NodeCount = 64;
constexpr int Reports = 2000000;
constexpr int Ticks = 200000;
constexpr int Runs = 7;

// Positions, measurements and PWM values of the 64 nodes in turn, all
// below every limit, so that each report is checked all the way.
std::vector<TReport> ReportStream() {
  std::vector<TReport> reports;
  for (int i = 0; i < NodeCount * 3; ++i) {
    TReport r;
    const int node = i % NodeCount;
    r.Bus = 1 + node % 2;
    r.Addr = 1 + node / 2;
    r.Kind = i / NodeCount == 0   ? TReportKind::Position
             : i / NodeCount == 1 ? TReportKind::Measurement
                                  : TReportKind::PWM;
    r.Temperature = 40;
    r.Value = 120;
    reports.push_back(r);
  }
  return reports;
}

std::vector<std::pair<int, int>> AllNodes() {
  std::vector<std::pair<int, int>> nodes;
  for (int node = 0; node < NodeCount; ++node) nodes.emplace_back(1 + node % 2, 1 + node / 2);
  return nodes;
}

template <typename Work>
double MedianNanoseconds(int count, Work work) {
  std::vector<double> runs;
  for (int run = 0; run < Runs; ++run) {
    const TClock::time_point start = TClock::now();
    work();
    runs.push_back(std::chrono::duration<double, std::nano>(TClock::now() - start).count() / count);
  }
  std::nth_element(runs.begin(), runs.begin() + Runs / 2, runs.end());
  return runs[Runs / 2];
}

double NanosecondsPerReport(const TLimitSet& limits) {
  const std::vector<TReport> stream = ReportStream();
  TLimitChecker checker;
  checker.SetLimits(limits);
  checker.Start(AllNodes());
  int trips = 0;
  const double ns = MedianNanoseconds(Reports, [&] {
    for (int i = 0; i < Reports; ++i)
      trips += checker.Report(stream[static_cast<std::size_t>(i) % stream.size()]) ? 1 : 0;
  });
  if (trips != 0) std::printf("unexpected trips: %d\n", trips);
  return ns;
}

double NanosecondsPerTick() {
  TLimitChecker checker;
  checker.SetLimits(EveryLimit(NodeCount, 80));
  checker.Start(AllNodes());
  int trips = 0;
  const double ns = MedianNanoseconds(Ticks, [&] {
    for (int i = 0; i < Ticks; ++i) trips += checker.Tick() ? 1 : 0;
  });
  if (trips != 0) std::printf("unexpected trips: %d\n", trips);
  return ns;
}

}  // namespace

int main() {
  std::printf("report, every limit off:            %7.1f ns\n", NanosecondsPerReport({}));
  std::printf("report, default and 32 overrides:   %7.1f ns\n", NanosecondsPerReport(EveryLimit(NodeCount, 80)));
  std::printf("tick, 64 watched nodes:             %7.1f ns\n", NanosecondsPerTick());
  return 0;
}
