// The wall clock of run files: moments turned into local times agree with
// Qt's own conversion and with the time the charts give a report, across
// the changes to and from summer time, and local times turn back into the
// moments they came from.
#include "wallclock.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

#include "datetime.h"
#include "seriescsv.h"
#include "timebase.h"

namespace {

constexpr std::int64_t DayMs = 86400000;

// Central European time, written out so that no zone database is needed:
// summer time from the last Sunday of March, 02:00, to the last Sunday of
// October, 03:00.
class TCentralEuropeanTime {
 public:
  TCentralEuropeanTime() : FOld(qgetenv("TZ")), FHadOld(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
  }
  ~TCentralEuropeanTime() {
    if (FHadOld)
      qputenv("TZ", FOld);
    else
      qunsetenv("TZ");
    tzset();
  }
  TCentralEuropeanTime(const TCentralEuropeanTime&) = delete;
  TCentralEuropeanTime& operator=(const TCentralEuropeanTime&) = delete;

 private:
  QByteArray FOld;
  bool FHadOld;
};

std::int64_t QtLocalMs(std::int64_t unixMs) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(unixMs, Qt::LocalTime);
  return QDate(1970, 1, 1).daysTo(local.date()) * DayMs + local.time().msecsSinceStartOfDay();
}

// 2026: summer time from 2026-03-29 01:00 UTC to 2026-10-25 01:00 UTC.
constexpr std::int64_t Year2026 = 1767225600000;
constexpr std::int64_t SummerBegins = 1774746000000;
constexpr std::int64_t SummerEnds = 1792890000000;

TEST(WallClock, LocalTimesAgreeWithQtAndTheChartsAllYearRound) {
  const TCentralEuropeanTime zone;
  ASSERT_EQ(QtLocalMs(SummerBegins) - SummerBegins, 2 * 3600000) << "the zone is not in force";
  ASSERT_EQ(QtLocalMs(SummerBegins - 1) - (SummerBegins - 1), 3600000);
  TWallClock clock;
  std::vector<std::int64_t> moments;
  for (std::int64_t t = Year2026 - DayMs; t < Year2026 + 366 * DayMs; t += 433001) moments.push_back(t);
  for (std::int64_t change : {SummerBegins, SummerEnds}) {
    for (std::int64_t d : {-3600001, -1, 0, 1, 899999, 900000, 3599999, 3600000}) moments.push_back(change + d);
  }
  for (std::int64_t t : moments) {
    const std::int64_t local = clock.LocalMs(t);
    ASSERT_EQ(local, QtLocalMs(t)) << t;
    const double chartKey = WallClockSeconds(DateTimeFromQDateTime(QDateTime::fromMSecsSinceEpoch(t)));
    ASSERT_EQ(IsoLocalDateTimeMs(local / 1000.0), IsoLocalDateTimeMs(chartKey)) << t;
    const bool repeatedHour = t >= SummerEnds - 3600000 && t < SummerEnds + 3600000;
    if (repeatedHour) {
      ASSERT_EQ(clock.LocalMs(clock.UnixMs(local)), local) << t;
    } else {
      ASSERT_EQ(clock.UnixMs(local), t) << t;
    }
  }
}

TEST(WallClock, TimesBeyondEveryCalendarPassAsTheyAre) {
  TWallClock clock;
  for (std::int64_t t : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                         std::int64_t{-20'000'000'000'000'000}}) {
    EXPECT_EQ(clock.LocalMs(t), t);
    EXPECT_EQ(clock.UnixMs(t), t);
  }
}

}  // namespace
