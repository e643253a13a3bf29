// A run file's series for review: every node of the run's list gets the
// series the live charts give a ticked node, in their order and with their
// titles; the values go where the live charts put them (PWM values to every
// node and to both buses included, merged in time order over spans longer
// than the reader's); values of nodes not in the list get series of their own.
#include "runreview.h"

#include <gtest/gtest.h>

#include <QDir>
#include <map>

#include "runcsv.h"
#include "runfixture.h"
#include "runreader.h"
#include "runrecorder.h"
#include "testsupport.h"
#include "wallclock.h"

namespace {

// Points over the fixture's series for well over a minute, longer than a
// span the review merges at a time, and two values no report gives.
std::vector<TRunPoint> RecordedPoints() {
  std::vector<TRunPoint> points;
  const std::vector<TRunSeriesKey>& series = SyntheticSeries();
  for (int i = 0; i < 32000; ++i) {
    const TRunSeriesKey key = series[static_cast<std::size_t>(i) % series.size()];
    points.push_back({SampleStart + i * 7 / 3, PlottedValue(key.Kind, i * 37 % 2000 - 1000), key});
  }
  points.push_back({SampleStart + 80000, 1e300, {1, 9, KindPos}});
  points.push_back({SampleStart + 80001, std::nan(""), {1, 9, KindPos}});
  return points;
}

QString RecordRun(const TTempCwd& cwd, const std::vector<TRunPoint>& points) {
  TRunRecorder recorder;
  recorder.Begin(cwd.File(QStringLiteral("runs")), SampleRunInfo());
  for (const TRunPoint& p : points) recorder.Record(p.Time, p.Key.Bus, p.Key.Addr, p.Key.Kind, p.Value);
  recorder.WaitUntilEnded();
  return recorder.FileName();
}

struct TStored {
  std::int64_t TimeMs;
  double Value;
};

std::vector<TStored> StoredPoints(const TSeriesStore& store) {
  std::vector<TStored> points;
  store.ForEachPoint([&](const TSeriesPoint& p) { points.push_back({p.TimeMs, p.Value}); });
  return points;
}

// The points of the recorded series, each as many times as listed, in time
// order (those of one millisecond in the order of the list), on the local
// wall clock.
std::vector<TStored> Expected(const std::vector<TRunPoint>& recorded, const std::vector<TRunSeriesKey>& sources) {
  std::vector<TRunPoint> points;
  for (const TRunSeriesKey& key : sources) {
    for (const TRunPoint& p : recorded) {
      if (p.Key == key) points.push_back(p);
    }
  }
  std::stable_sort(points.begin(), points.end(),
                   [](const TRunPoint& a, const TRunPoint& b) { return a.Time < b.Time; });
  TWallClock clock;
  std::vector<TStored> expected;
  for (const TRunPoint& p : points) expected.push_back({clock.LocalMs(p.Time), p.Value});
  return expected;
}

TEST(RunReview, SeriesOfEveryNodeAsTheLiveChartsMakeThemWithTheirValues) {
  const TTempCwd cwd;
  const std::vector<TRunPoint> recorded = RecordedPoints();
  const TRunReader run(RecordRun(cwd, recorded));
  const std::vector<TReviewSeries> series = ReviewSeries(run);

  // The list holds Grip (1, 5), Wrist (2, 6) and "Grip again" (1, 5).
  const TRunSeriesKey broadcast{0, 0, KindPWM};
  const struct {
    const char* Title;
    TRunSeriesKey Key;
    std::vector<TRunSeriesKey> Sources;
  } cases[] = {
      {"GripPWM", {1, 5, KindPWM}, {broadcast, broadcast, {1, 5, KindPWM}}},  // once per node of bus 1
      {"GripPos", {1, 5, KindPos}, {{1, 5, KindPos}}},
      {"GripCurrent", {1, 5, KindCurrent}, {{1, 5, KindCurrent}}},
      {"GripTemp", {1, 5, KindTemp}, {{1, 5, KindTemp}}},
      {"WristPWM", {2, 6, KindPWM}, {broadcast}},
      {"WristPos", {2, 6, KindPos}, {{2, 6, KindPos}}},
      {"WristCurrent", {2, 6, KindCurrent}, {}},
      {"WristTemp", {2, 6, KindTemp}, {{2, 6, KindTemp}}},
  };
  ASSERT_EQ(series.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Title);
    EXPECT_EQ(series[i].Title, QString::fromLatin1(cases[i].Title));
    EXPECT_TRUE(series[i].Key == cases[i].Key);
    const std::vector<TStored> stored = StoredPoints(*series[i].Store);
    const std::vector<TStored> expected = Expected(recorded, cases[i].Sources);
    ASSERT_EQ(stored.size(), expected.size());
    for (std::size_t k = 0; k < stored.size(); ++k) {
      ASSERT_EQ(stored[k].TimeMs, expected[k].TimeMs) << "point " << k;
      ASSERT_DOUBLE_EQ(stored[k].Value, expected[k].Value) << "point " << k;
    }
  }

  // A node not in the list: a series of its own, its odd values kept within
  // what a report can carry.
  const TReviewSeries& stranger = series.back();
  EXPECT_TRUE(stranger.Key == (TRunSeriesKey{1, 9, KindPos}));
  EXPECT_EQ(stranger.Title, RunSeriesTitle(run.Run().Info.Nodes, stranger.Key));
  EXPECT_EQ(stranger.Store->Count(), static_cast<std::int64_t>(Expected(recorded, {stranger.Key}).size()));
  const std::optional<TValueSpan> values = stranger.Store->ValueSpan();
  ASSERT_TRUE(values.has_value());
  EXPECT_LE(values->Upper, 32767 * 0.1 + 1e-9);
}

}  // namespace
