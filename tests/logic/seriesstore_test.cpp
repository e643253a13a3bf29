#include "seriesstore.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// Beside the point type, where the test macros look for them.
static bool operator==(const TSeriesPoint& a, const TSeriesPoint& b) {
  return a.TimeMs == b.TimeMs && a.Value == b.Value;
}

static std::ostream& operator<<(std::ostream& out, const TSeriesPoint& point) {
  return out << "(" << point.TimeMs << ", " << point.Value << ")";
}

namespace {

constexpr std::int64_t MinTime = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t MaxTime = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Epoch2024Ms = 1704067200000;
constexpr std::int64_t BeyondOffsetMs = 5000000000;  // more than 32 bits of milliseconds

struct TRawPoint {
  std::int64_t TimeMs;
  std::int16_t Raw;
};

// A store and the points it was given, side by side.
struct TSeries {
  double Scale;
  TSeriesStore Store;
  std::vector<TRawPoint> Points;

  explicit TSeries(double scale) : Scale(scale), Store(scale) {}

  void Append(std::int64_t timeMs, std::int16_t raw) {
    Store.Append(timeMs, raw);
    Points.push_back({timeMs, raw});
  }
  TSeriesPoint Drawn(const TRawPoint& point) const { return {point.TimeMs, point.Raw * Scale}; }
};

// What a scan of every point says a column must show: its lowest and
// highest value, each at the time of the first point reaching it.
struct TColumnScan {
  std::int64_t Column;
  double Lowest, Highest;
  std::int64_t LowestTime, HighestTime;
  int Count;
};

std::int64_t ColumnOf(std::int64_t timeMs, std::int64_t t0, std::int64_t t1, int columns) {
  return static_cast<std::int64_t>((__int128(timeMs) - t0) * columns / (__int128(t1) - t0 + 1));
}

std::vector<TColumnScan> ScanColumns(const std::vector<TSeriesPoint>& inSpan, std::int64_t t0, std::int64_t t1,
                                     int columns) {
  std::vector<TColumnScan> scans;
  for (const TSeriesPoint& point : inSpan) {
    const std::int64_t column = ColumnOf(point.TimeMs, t0, t1, columns);
    if (scans.empty() || scans.back().Column != column) {
      scans.push_back({column, point.Value, point.Value, point.TimeMs, point.TimeMs, 0});
    }
    TColumnScan& scan = scans.back();
    if (point.Value < scan.Lowest) {
      scan.Lowest = point.Value;
      scan.LowestTime = point.TimeMs;
    }
    if (point.Value > scan.Highest) {
      scan.Highest = point.Value;
      scan.HighestTime = point.TimeMs;
    }
    ++scan.Count;
  }
  return scans;
}

// Checks the thinned line of [t0, t1] at `columns` columns against a scan of
// every point: the points before and after the span, and for each column its
// lowest and highest value, at the first point reaching each, and no more
// than two points (one for a column of one), all of them points of the
// series in order.
void ExpectDrawsAsEveryPoint(const TSeries& series, std::int64_t t0, std::int64_t t1, int columns) {
  SCOPED_TRACE("span [" + std::to_string(t0) + ", " + std::to_string(t1) + "] at " + std::to_string(columns) +
               " columns of " + std::to_string(series.Points.size()) + " points");
  std::vector<TSeriesPoint> drawn;
  series.Store.Decimate(t0, t1, columns, drawn);

  std::vector<TSeriesPoint> expected;
  std::vector<TSeriesPoint> inSpan;
  std::optional<TSeriesPoint> before, after;
  for (const TRawPoint& point : series.Points) {
    if (point.TimeMs < t0) before = series.Drawn(point);
    if (point.TimeMs >= t0 && point.TimeMs <= t1) inSpan.push_back(series.Drawn(point));
    if (point.TimeMs > t1 && !after) after = series.Drawn(point);
  }

  std::size_t at = 0;
  if (before) {
    ASSERT_LT(at, drawn.size());
    EXPECT_EQ(drawn[at++], *before) << "the last point before the span";
  }
  std::size_t end = drawn.size();
  if (after) {
    ASSERT_GT(end, at);
    EXPECT_EQ(drawn[--end], *after) << "the first point after the span";
  }
  const std::vector<TSeriesPoint> shown(drawn.begin() + at, drawn.begin() + end);

  // Every point shown is a point of the span, in the series' order.
  std::size_t next = 0;
  for (const TSeriesPoint& point : shown) {
    while (next < inSpan.size() && !(inSpan[next] == point)) ++next;
    ASSERT_LT(next, inSpan.size()) << point << " is not a point of the span in order";
    ++next;
  }

  const std::vector<TColumnScan> want = ScanColumns(inSpan, t0, t1, columns);
  const std::vector<TColumnScan> got = ScanColumns(shown, t0, t1, columns);
  ASSERT_EQ(got.size(), want.size()) << "columns with points";
  for (std::size_t c = 0; c < want.size(); ++c) {
    SCOPED_TRACE("column " + std::to_string(want[c].Column));
    EXPECT_EQ(got[c].Column, want[c].Column);
    EXPECT_EQ(got[c].Lowest, want[c].Lowest);
    EXPECT_EQ(got[c].Highest, want[c].Highest);
    EXPECT_EQ(got[c].LowestTime, want[c].LowestTime) << "the first of equal lowest points";
    EXPECT_EQ(got[c].HighestTime, want[c].HighestTime) << "the first of equal highest points";
    EXPECT_LE(got[c].Count, want[c].Count == 1 ? 1 : 2);
  }
}

// Times of a random series: mostly steps of a few milliseconds, some equal
// times, some long gaps, and now and then a gap longer than 32 bits of
// milliseconds; values over a narrow range (many equal extremes) or the
// whole 16 bits, in some series each held for some 40 points.
void FillRandom(TSeries& series, int count, QRandomGenerator& random) {
  std::int64_t time = Epoch2024Ms;
  const bool narrow = random.bounded(2) == 0;
  // Some series hold each value for a while, as a servo at rest does.
  const bool held = random.bounded(3) == 0;
  int raw = 0;
  for (int i = 0; i < count; ++i) {
    const int pick = random.bounded(1000);
    if (pick < 100) {
      // an equal time
    } else if (pick < 103) {
      time += random.bounded(1, 600000);
    } else if (pick < 104 && count < 100000) {
      time += BeyondOffsetMs;
    } else {
      time += random.bounded(1, 12);
    }
    if (!held || random.bounded(40) == 0) raw = narrow ? random.bounded(-3, 4) : random.bounded(-32768, 32768);
    series.Append(time, static_cast<std::int16_t>(raw));
  }
}

// A time in or around the series: at a point, just before or after one (so
// inside a chunk, a group or a block, or on their first point), or beyond
// either end.
std::int64_t SomeTime(const TSeries& series, QRandomGenerator& random) {
  const std::vector<TRawPoint>& points = series.Points;
  const int pick = random.bounded(10);
  if (pick == 0) return points.front().TimeMs - random.bounded(1, 100000);
  if (pick == 1) return points.back().TimeMs + random.bounded(1, 100000);
  std::size_t index = random.bounded(static_cast<std::uint32_t>(points.size()));
  if (pick == 2) index -= index % (random.bounded(2) ? 16 : 4096);  // the start of a block or a chunk
  return points[index].TimeMs + random.bounded(-1, 2);
}

// Also the whole series at a few widths, where whole runs of chunks fall
// into one column, and its value span.
void ExpectRandomSpansDrawAsEveryPoint(const TSeries& series, int spans, QRandomGenerator& random) {
  for (int columns : {1, 2, 5, 1000}) {
    ExpectDrawsAsEveryPoint(series, series.Points.front().TimeMs, series.Points.back().TimeMs, columns);
  }
  const auto [lowest, highest] = std::minmax_element(
      series.Points.begin(), series.Points.end(), [](const TRawPoint& a, const TRawPoint& b) { return a.Raw < b.Raw; });
  ASSERT_TRUE(series.Store.ValueSpan());
  EXPECT_EQ(series.Store.ValueSpan()->Lower, lowest->Raw * series.Scale);
  EXPECT_EQ(series.Store.ValueSpan()->Upper, highest->Raw * series.Scale);
  for (int s = 0; s < spans; ++s) {
    std::int64_t t0 = SomeTime(series, random);
    std::int64_t t1 = SomeTime(series, random);
    if (t1 < t0) std::swap(t0, t1);
    const int columns = random.bounded(3) == 0 ? random.bounded(1, 40) : random.bounded(100, 3000);
    ExpectDrawsAsEveryPoint(series, t0, t1, columns);
    if (testing::Test::HasFailure()) return;
  }
}

struct TShapeCase {
  const char* Name;
  int Count;
  int Spans;
};

TEST(SeriesStore, ThinnedLineDrawsAsEveryPointForRandomSeriesSpansAndWidths) {
  // From a few points to more than 16 * 16 chunks, so that every level of
  // the tree over the points is walked.
  const TShapeCase cases[] = {
      {"tiny", 5, 50},        {"one block", 16, 50},   {"blocks", 300, 200},          {"one chunk", 4096, 200},
      {"chunks", 40000, 200}, {"pyramid", 70000, 100}, {"tall pyramid", 1100000, 12},
  };
  QRandomGenerator random(17);
  for (const TShapeCase& shape : cases) {
    SCOPED_TRACE(shape.Name);
    for (int round = 0; round < 3; ++round) {
      TSeries series(0.1);
      FillRandom(series, shape.Count, random);
      ExpectRandomSpansDrawAsEveryPoint(series, shape.Spans, random);
      if (HasFailure()) return;
    }
  }
}

// Long gaps close chunks early here and there through a store of some
// hundreds of chunks, so that short chunks lie under every level of the
// tree over the points.
TEST(SeriesStore, ThinnedLineDrawsAsEveryPointWithChunksClosedEarlyThroughALongStore) {
  QRandomGenerator random(23);
  TSeries series(0.1);
  std::int64_t time = Epoch2024Ms;
  for (int i = 0; i < 400000; ++i) {
    time += random.bounded(1000) == 0 ? BeyondOffsetMs : random.bounded(3);
    series.Append(time, static_cast<std::int16_t>(random.bounded(-3000, 3000)));
  }
  ExpectRandomSpansDrawAsEveryPoint(series, 40, random);
}

TEST(SeriesStore, ThinnedLineOfSpecialSpans) {
  QRandomGenerator random(5);
  TSeries series(0.01);
  FillRandom(series, 20000, random);
  const std::int64_t first = series.Points.front().TimeMs;
  const std::int64_t last = series.Points.back().TimeMs;
  struct TSpanCase {
    std::int64_t T0, T1;
    int Columns;
  };
  const TSpanCase spans[] = {
      {first, last, 1000},         // show all
      {first, last, 1},            // everything in one column
      {first, last, 100000000},    // more columns than milliseconds
      {MinTime, MaxTime, 997},     // the whole time scale
      {MinTime, first - 1, 50},    // before all points: only the first comes after
      {last + 1, MaxTime, 50},     // after all points: only the last comes before
      {first - 10, first, 7},      // the first point alone
      {last, last + 10, 7},        // the last point alone
      {last - 30000, last, 1000},  // the newest 30 seconds
  };
  for (const TSpanCase& span : spans) ExpectDrawsAsEveryPoint(series, span.T0, span.T1, span.Columns);
}

TEST(SeriesStore, SpansWithoutAPointOfTheirOwnGiveThePointsAround) {
  TSeries series(1);
  series.Append(1000, 1);
  series.Append(1010, 2);
  series.Append(900000, 3);  // a long gap before
  series.Append(900001, 4);
  std::vector<TSeriesPoint> drawn;
  series.Store.Decimate(2000, 800000, 500, drawn);
  EXPECT_EQ(drawn, (std::vector<TSeriesPoint>{{1010, 2}, {900000, 3}}));
  series.Store.Decimate(0, 999, 500, drawn);
  EXPECT_EQ(drawn, (std::vector<TSeriesPoint>{{1000, 1}}));
  series.Store.Decimate(900002, 900100, 500, drawn);
  EXPECT_EQ(drawn, (std::vector<TSeriesPoint>{{900001, 4}}));
  for (const auto& [t0, t1, columns] : {std::tuple{1000, 999, 10}, std::tuple{0, 900001, 0}}) {
    series.Store.Decimate(t0, t1, columns, drawn);
    EXPECT_TRUE(drawn.empty()) << "span [" << t0 << ", " << t1 << "] at " << columns << " columns";
  }
}

TEST(SeriesStore, OnePointAndEqualTimes) {
  TSeries single(0.1);
  single.Append(Epoch2024Ms, 1234);
  std::vector<TSeriesPoint> drawn;
  single.Store.Decimate(Epoch2024Ms - 30000, Epoch2024Ms + 1000, 800, drawn);
  EXPECT_EQ(drawn, (std::vector<TSeriesPoint>{{Epoch2024Ms, 1234 * 0.1}}));

  // All points at one time fall into one column: the first point of its
  // highest and of its lowest value, in the order they came.
  TSeries same(1);
  for (std::int16_t raw : {5, 9, -2, 9, -2, 7}) same.Append(Epoch2024Ms, raw);
  same.Store.Decimate(Epoch2024Ms, Epoch2024Ms, 800, drawn);
  EXPECT_EQ(drawn, (std::vector<TSeriesPoint>{{Epoch2024Ms, 9}, {Epoch2024Ms, -2}}));
  ExpectDrawsAsEveryPoint(same, Epoch2024Ms - 5, Epoch2024Ms + 5, 3);
}

// Points at the very ends of the time scale, drawn over spans that end
// there: with a few points a column (each point read) and with a hundred
// or more (from the summaries), the columns' arithmetic must not overflow.
TEST(SeriesStore, ThinnedLineAtTheEndsOfTheTimeScale) {
  TSeries series(1);
  for (int i = 0; i < 300; ++i) series.Append(MinTime + i, static_cast<std::int16_t>(i % 7 - 3));
  for (int i = 0; i < 300; ++i) series.Append(MaxTime - 299 + i, static_cast<std::int16_t>(i % 11 - 5));
  for (int columns : {1, 3, 40, 997}) {
    ExpectDrawsAsEveryPoint(series, MinTime, MaxTime, columns);
    ExpectDrawsAsEveryPoint(series, MaxTime - 150, MaxTime, columns);
    ExpectDrawsAsEveryPoint(series, MinTime, MinTime + 150, columns);
  }
  std::vector<TSeriesPoint> drawn;
  series.Store.Decimate(MaxTime, MaxTime, 5, drawn);
  EXPECT_EQ(drawn, (std::vector<TSeriesPoint>{{MaxTime - 1, -4}, {MaxTime, -3}}));
}

TEST(SeriesStore, VisitsEveryPointInOrder) {
  QRandomGenerator random(3);
  TSeries series(0.01);
  FillRandom(series, 30000, random);
  std::vector<TSeriesPoint> visited;
  series.Store.ForEachPoint([&visited](const TSeriesPoint& point) { visited.push_back(point); });
  ASSERT_EQ(visited.size(), series.Points.size());
  for (std::size_t i = 0; i < visited.size(); ++i) ASSERT_EQ(visited[i], series.Drawn(series.Points[i])) << i;
}

TEST(SeriesStore, ATimeBeforeTheLastIsTakenAsTheLast) {
  TSeriesStore store(1);
  for (const auto& [time, raw] : {std::pair{100, 1}, {200, 2}, {150, 3}, {300, 4}, {0, 5}}) {
    store.Append(time, static_cast<std::int16_t>(raw));
  }
  std::vector<TSeriesPoint> visited;
  store.ForEachPoint([&visited](const TSeriesPoint& point) { visited.push_back(point); });
  EXPECT_EQ(visited, (std::vector<TSeriesPoint>{{100, 1}, {200, 2}, {200, 3}, {300, 4}, {300, 5}}));
  std::vector<TSeriesPoint> drawn;
  store.Decimate(150, 250, 100, drawn);
  EXPECT_EQ(drawn, (std::vector<TSeriesPoint>{{100, 1}, {200, 2}, {200, 3}, {300, 4}}));
}

TEST(SeriesStore, SpansAndCount) {
  TSeriesStore empty(0.1);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_FALSE(empty.TimeSpan());
  EXPECT_FALSE(empty.ValueSpan());

  TSeriesStore current(0.01);
  for (int i = 0; i < 10000; ++i) current.Append(Epoch2024Ms + i, static_cast<std::int16_t>(i % 700 - 250));
  EXPECT_EQ(current.Count(), 10000);
  ASSERT_TRUE(current.TimeSpan());
  EXPECT_EQ(current.TimeSpan()->First, Epoch2024Ms);
  EXPECT_EQ(current.TimeSpan()->Last, Epoch2024Ms + 9999);
  ASSERT_TRUE(current.ValueSpan());
  EXPECT_EQ(current.ValueSpan()->Lower, -250 * 0.01);
  EXPECT_EQ(current.ValueSpan()->Upper, 449 * 0.01);

  TSeriesStore mirrored(-1);
  mirrored.Append(0, -3);
  mirrored.Append(1, 8);
  EXPECT_EQ(mirrored.ValueSpan()->Lower, -8);
  EXPECT_EQ(mirrored.ValueSpan()->Upper, 3);
}

// The whole store, summaries and unused room included, stays within 8 bytes
// a point from a few hundred points on, up to 10,000,000 points.
TEST(SeriesStore, HoldsAPointInAtMostEightBytes) {
  TSeriesStore store(0.1);
  std::int64_t next = 512;
  for (std::int64_t i = 0; i < 10000000; ++i) {
    store.Append(Epoch2024Ms + i * 3, static_cast<std::int16_t>(i % 4000));
    const std::int64_t count = i + 1;
    if (count < 100000 ? count >= 400 : count == next || count == 10000000) {
      ASSERT_LE(store.MemoryBytes(), 8 * count) << count << " points";
      if (count == next) next += next / 3;
    }
  }
  const double perPoint = double(store.MemoryBytes()) / store.Count();
  RecordProperty("BytesPerPoint", std::to_string(perPoint));
  EXPECT_GT(perPoint, 6.0) << "the arrays alone take 6 bytes a point; a smaller figure leaves something out";
}

}  // namespace
