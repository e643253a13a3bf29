// Figures of the series store under long runs: 100,000,000 points across
// 256 series, filled synthetically (a point every 5 to 15 ms per series, a
// wandering value), against the same at 1,000,000 points. Prints the bytes
// a point takes and the time to thin a series for drawing at 1000 columns:
// "Show all" over the whole run, and a 30-second window at the newest end
// and in the middle, for one series and summed over the 64 series of a
// full chart, and the ratio of each at 100M points to the same at 1M.
// Times are CPU time of the process, so that other work on the machine
// counts little. Usage: seriesstore_bench [TOTAL_POINTS] (100,000,000 by default).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "benchsupport.h"
#include "seriesstore.h"

namespace {

constexpr int SeriesCount = 256;
constexpr int ChartSeries = 64;
constexpr int Columns = 1000;
constexpr std::int64_t WindowMs = 30000;
constexpr std::int64_t StartMs = 1704067200000;  // 2024-01-01
constexpr std::int64_t SmallTotal = 1000000;
constexpr double MinSampleSeconds = 0.3;
constexpr double Scales[] = {0.1, 0.1, 0.01, 1};  // PWM, Pos, Current, Temp

// A cheap generator, so that filling costs little more than appending.
struct TRandom {
  std::uint64_t State;
  std::uint32_t Next() {
    State = State * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(State >> 33);
  }
};

void Fill(TSeriesStore& store, std::int64_t count, std::uint64_t seed) {
  TRandom random{seed};
  std::int64_t time = StartMs;
  int value = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    time += 5 + random.Next() % 11;
    value = std::clamp(value + static_cast<int>(random.Next() % 41) - 20, -1200, 1200);
    store.Append(time, static_cast<std::int16_t>(value));
  }
}

struct TSpan {
  std::int64_t T0, T1;
};

struct TFigures {
  double FillSeconds = 0;
  double BytesPerPoint = 0;
  double PointsPerSeries = 0;
  std::size_t ShowAllPointsDrawn = 0;
  // Milliseconds to thin the chart's 64 series.
  double ShowAllMs = 0, EndWindowMs = 0, MiddleWindowMs = 0;
};

// The median time, in milliseconds, to thin the first 64 series over `span`.
double ChartThinningMs(const std::vector<TSeriesStore>& stores, TSpan span, std::size_t* pointsDrawn = nullptr) {
  std::vector<TSeriesPoint> out;
  std::vector<double> samples;
  const double started = ProcessCpuSeconds();
  while (samples.size() < 5 || (ProcessCpuSeconds() - started < MinSampleSeconds && samples.size() < 1000)) {
    std::size_t drawn = 0;
    const double start = ProcessCpuSeconds();
    for (int s = 0; s < ChartSeries; ++s) {
      stores[s].Decimate(span.T0, span.T1, Columns, out);
      drawn += out.size();
    }
    samples.push_back((ProcessCpuSeconds() - start) * 1000);
    if (pointsDrawn) *pointsDrawn = drawn / ChartSeries;
  }
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

TFigures Measure(std::int64_t total) {
  TFigures figures;
  std::vector<TSeriesStore> stores;
  stores.reserve(SeriesCount);
  const double fillStart = ProcessCpuSeconds();
  for (int s = 0; s < SeriesCount; ++s) {
    stores.emplace_back(Scales[s % 4]);
    Fill(stores.back(), total / SeriesCount + (s < total % SeriesCount), 1 + s);
  }
  figures.FillSeconds = ProcessCpuSeconds() - fillStart;

  std::size_t bytes = 0;
  std::int64_t points = 0;
  std::int64_t first = stores.front().TimeSpan()->First, last = stores.front().TimeSpan()->Last;
  for (int s = 0; s < SeriesCount; ++s) {
    bytes += stores[s].MemoryBytes();
    points += stores[s].Count();
    if (s < ChartSeries) {
      first = std::min(first, stores[s].TimeSpan()->First);
      last = std::max(last, stores[s].TimeSpan()->Last);
    }
  }
  figures.BytesPerPoint = double(bytes) / points;
  figures.PointsPerSeries = double(points) / SeriesCount;

  const std::int64_t middle = first + (last - first) / 2;
  figures.ShowAllMs = ChartThinningMs(stores, {first, last}, &figures.ShowAllPointsDrawn);
  figures.EndWindowMs = ChartThinningMs(stores, {last - WindowMs, last + 1000});
  figures.MiddleWindowMs = ChartThinningMs(stores, {middle - WindowMs / 2, middle + WindowMs / 2});
  return figures;
}

void Print(std::int64_t total, const TFigures& f) {
  std::printf("%lld points in %d series (%.0f a series):\n", static_cast<long long>(total), SeriesCount,
              f.PointsPerSeries);
  std::printf("  fill %.2f s (%.1f ns a point), %.3f bytes a point\n", f.FillSeconds, f.FillSeconds * 1e9 / total,
              f.BytesPerPoint);
  const auto row = [](const char* name, double chartMs) {
    std::printf("  %-16s %8.4f ms a series, %8.3f ms for %d series\n", name, chartMs / ChartSeries, chartMs,
                ChartSeries);
  };
  row("show all", f.ShowAllMs);
  std::printf("  %-16s %zu points drawn a series at %d columns\n", "", f.ShowAllPointsDrawn, Columns);
  row("30 s at the end", f.EndWindowMs);
  row("30 s in middle", f.MiddleWindowMs);
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t total = argc > 1 ? std::atoll(argv[1]) : 100000000;
  if (total < SeriesCount) {
    std::fprintf(stderr, "seriesstore_bench: give at least %d points\n", SeriesCount);
    return 2;
  }
  const TFigures small = Measure(SmallTotal);
  Print(SmallTotal, small);
  const TFigures large = Measure(total);
  Print(total, large);
  std::printf("ratio %lld / %lld points: show all %.2f, 30 s at the end %.2f, 30 s in the middle %.2f\n",
              static_cast<long long>(total), static_cast<long long>(SmallTotal), large.ShowAllMs / small.ShowAllMs,
              large.EndWindowMs / small.EndWindowMs, large.MiddleWindowMs / small.MiddleWindowMs);
  return 0;
}
