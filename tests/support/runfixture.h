// What the run file tests share: a run's settings and node list, synthetic
// points of several series as the charts plot them, the points a reader
// should give back for them, and SQLite's own check of a file.
#pragma once

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "records.h"
#include "reportvalues.h"
#include "runfile.h"
#include "runsql.h"
#include "schema.h"
#include "seriestag.h"

// 2026-12-11 19:04:12.345 UTC.
constexpr std::int64_t SampleStart = 1797015852345;

inline TRunInfo SampleRunInfo(std::int64_t start = SampleStart) {
  TRunInfo info;
  info.StartTime = start;
  info.Config = DefaultConfig();
  info.Config.COMPort = QStringLiteral("COM3");
  info.Config.RS485Baud = 2;
  info.Config.IsExtID = true;
  info.Config.PWMRpt = true;
  info.Nodes = {MakeNode(QStringLiteral("Grip"), 1, 5, 30, 600), MakeNode(QStringLiteral("Wrist"), 2, 6, 20, 500),
                MakeNode(QStringLiteral("Grip again"), 1, 5, 10, 100)};
  info.InsCount = 17;
  return info;
}

// The series the synthetic points fall into: two nodes of the list, PWM
// values to address 0 (one series for all nodes) and a node not in the list.
inline const std::vector<TRunSeriesKey>& SyntheticSeries() {
  static const std::vector<TRunSeriesKey> series = {{1, 5, KindPos}, {1, 5, KindCurrent}, {1, 5, KindTemp},
                                                    {1, 5, KindPWM}, {2, 6, KindPos},     {2, 6, KindTemp},
                                                    {0, 0, KindPWM}, {1, 9, KindPos}};
  return series;
}

inline double PlottedValue(std::int32_t kind, int raw) {
  switch (kind) {
    case KindPWM:
      return PWMPlotValue(raw);
    case KindPos:
      return PosPlotValue(raw);
    case KindCurrent:
      return CurrentPlotValue(raw);
    default:
      return raw;
  }
}

// `count` points from `start` on, about ten a millisecond as at the line's
// full rate, values as the charts plot reports. Some share a series and a
// millisecond, a few go back in time (a restarted time base), and a few
// carry values no report gives (not a whole number of the unit, NaN, -0).
inline std::vector<TRunPoint> SyntheticPoints(std::size_t count, std::int64_t start = SampleStart,
                                              std::uint32_t seed = 1) {
  std::mt19937 random(seed);
  const std::vector<TRunSeriesKey>& series = SyntheticSeries();
  const double oddValues[] = {0.123456, std::nan(""), -0.0, 1e300, -3.5};
  std::vector<TRunPoint> points;
  points.reserve(count);
  std::int64_t time = start;
  for (std::size_t i = 0; i < count; ++i) {
    if (random() % 10 == 0) ++time;
    const TRunSeriesKey key = series[random() % series.size()];
    std::int64_t pointTime = time;
    if (random() % 5000 == 0) pointTime -= 5;
    const double value = random() % 1000 == 0 ? oddValues[random() % std::size(oddValues)]
                                              : PlottedValue(key.Kind, static_cast<int>(random() % 65536) - 32768);
    points.push_back({pointTime, value, key});
  }
  return points;
}

// The points as a reader gives them back: series by series in key order,
// each in time order, points of the same millisecond as they were recorded.
inline std::vector<TRunPoint> InReadOrder(std::vector<TRunPoint> points) {
  std::stable_sort(points.begin(), points.end(), [](const TRunPoint& a, const TRunPoint& b) {
    if (a.Key != b.Key) return a.Key < b.Key;
    return a.Time < b.Time;
  });
  return points;
}

// Equal values, NaN included, and -0 told from 0.
inline bool SameValue(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

inline bool SamePoint(const TRunPoint& a, const TRunPoint& b) {
  return a.Time == b.Time && a.Key == b.Key && SameValue(a.Value, b.Value);
}

// "ok", or what PRAGMA integrity_check found.
inline QString IntegrityOf(const QString& fileName) {
  TSqlConnection db(fileName, TSqlConnection::ReadOnly);
  TSqlStatement check(db, "PRAGMA integrity_check");
  QStringList problems;
  while (check.Step()) problems << check.Text(0);
  return problems.join('\n');
}
