/*
 * Builds a run file's schema and converts between a point's stored form and the value the chart
 * plots. Point's Time and Value are virtual columns whose SQL expressions are generated here. They
 * use the same start time and per-kind units as RunMsOfTime, TimeOfRunMs, RawOfValue and
 * ValueOfRaw in C++. As a result, a writer that encodes with RawOfValue and a reader that decodes
 * with ValueOfRaw agree with what the columns compute.
 */
#include "runfile.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <limits>

#include "reportvalues.h"
#include "seriestag.h"

const char* const RunFileSuffix = ".sqlite";
const char* const RunsFolderName = "runs";

namespace {

// Raw integers are kept within 32 bits: 4 bytes on disk at most, and exact
// through every scaling.
constexpr double RawLimit = std::numeric_limits<std::int32_t>::max();

// A real number as an SQL literal that reads back as the same double.
QString RealLiteral(double value) {
  // Gives the shortest text that reads back as the same double. A whole number such as 1 gets ".0"
  // appended so that SQLite takes it as REAL, and an integer Raw times the unit then yields a real
  // rather than an integer.
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  if (!text.contains('.') && !text.contains('e')) text += QStringLiteral(".0");
  return text;
}

// The value of one unit of a kind's reports, as the chart plots it; 1 for
// kinds no report has.
double KindUnit(std::int32_t kind) {
  switch (kind) {
    case KindPWM:
      return PWMPlotValue(1);
    case KindPos:
      return PosPlotValue(1);
    case KindCurrent:
      return CurrentPlotValue(1);
    default:
      // Kinds with no plot conversion, and any other kind number, keep their integer as the value.
      return 1;
  }
}

// Value from Raw: an integer Raw times its kind's unit, a real Raw as it is.
QString ValueExpression() {
  QString units;
  // There is one WHEN per kind from 0 to SeriesKindCount-1, using the same KindUnit as ValueOfRaw;
  // a kind outside that range is multiplied by 1.0.
  for (int kind = 0; kind < SeriesKindCount; ++kind)
    units += QStringLiteral(" WHEN %1 THEN %2").arg(kind).arg(RealLiteral(KindUnit(kind)));
  return QStringLiteral("CASE WHEN typeof(Raw) = 'integer' THEN Raw * (CASE Kind%1 ELSE 1.0 END) ELSE Raw END")
      .arg(units);
}

}  // namespace

QString RunFileBaseName(std::int64_t startTime) {
  return QDateTime::fromMSecsSinceEpoch(startTime, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
}

QStringList RunFileSchema(std::int64_t startTime) {
  // The start time is written into the Time column's expression, so each file's schema carries its
  // own start and Time is RunMs plus it.
  return {
      QStringLiteral("PRAGMA application_id = %1").arg(RunFileApplicationId),
      QStringLiteral("PRAGMA user_version = %1").arg(RunFileFormat),
      QStringLiteral("CREATE TABLE Run (StartTime INTEGER NOT NULL, EndTime INTEGER NOT NULL, Ended INTEGER NOT NULL, "
                     "DroppedPoints INTEGER NOT NULL, COMPort TEXT NOT NULL, ViewFlag INTEGER NOT NULL, "
                     "RS485Baud INTEGER NOT NULL, CANBaud INTEGER NOT NULL, Pri INTEGER NOT NULL, "
                     "IsExtID INTEGER NOT NULL, AutoStart INTEGER NOT NULL, AutoRpt INTEGER NOT NULL, "
                     "PWMRpt INTEGER NOT NULL, MakePos INTEGER NOT NULL, InsCount INTEGER NOT NULL)"),
      QStringLiteral(
          "CREATE TABLE Node (Position INTEGER PRIMARY KEY, NodeName TEXT NOT NULL, "
          "Channel INTEGER NOT NULL, Addr INTEGER NOT NULL, Angle INTEGER NOT NULL, Interv INTEGER NOT NULL)"),
      QStringLiteral("CREATE TABLE Series (Bus INTEGER NOT NULL, Addr INTEGER NOT NULL, Kind INTEGER NOT NULL, "
                     "Points INTEGER NOT NULL, FirstTime INTEGER NOT NULL, LastTime INTEGER NOT NULL, "
                     "PRIMARY KEY (Bus, Addr, Kind)) WITHOUT ROWID"),
      QStringLiteral("CREATE TABLE Event (Time INTEGER NOT NULL, Bus INTEGER NOT NULL, Addr INTEGER NOT NULL, "
                     "NodeName TEXT NOT NULL, Kind TEXT NOT NULL, Value REAL NOT NULL, \"Limit\" REAL NOT NULL, "
                     "Text TEXT NOT NULL)"),
      QStringLiteral("CREATE TABLE Point (Time INTEGER AS (RunMs + %1), Bus INTEGER NOT NULL, Addr INTEGER NOT NULL, "
                     "Kind INTEGER NOT NULL, Value REAL AS (%2), RunMs INTEGER NOT NULL, Seq INTEGER NOT NULL, Raw, "
                     "PRIMARY KEY (Bus, Addr, Kind, RunMs, Seq)) WITHOUT ROWID")
          .arg(startTime)
          .arg(ValueExpression()),
  };
}

std::int64_t RunMsOfTime(std::int64_t time, std::int64_t startTime) {
  std::int64_t runMs = 0;
  if (!__builtin_sub_overflow(time, startTime, &runMs)) return runMs;
  // On overflow the true difference lies outside the range. It can pass the maximum only when
  // startTime is negative, and the minimum otherwise, so the result is clamped to that end.
  return startTime < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t TimeOfRunMs(std::int64_t runMs, std::int64_t startTime) {
  std::int64_t time = 0;
  if (!__builtin_add_overflow(runMs, startTime, &time)) return time;
  // Likewise, an overflowing sum can pass the maximum only when startTime is positive.
  return startTime > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

bool RawOfValue(std::int32_t kind, double value, std::int64_t& raw) {
  if (kind < 0 || kind >= SeriesKindCount) return false;
  const double units = value / KindUnit(kind);
  // Rejects magnitudes above the 32-bit limit, infinities and NaN, since every comparison with NaN
  // is false.
  if (!(std::fabs(units) <= RawLimit)) return false;  // NaN too
  // The round trip must give back the exact same double. For a kind whose unit is 1, 7.0 becomes
  // 7, but 7.5 rounds to 8, and 8 differs from 7.5, so it is refused and stored as a real.
  const std::int64_t candidate = std::llround(units);
  // -0.0 equals 0.0 but would come back as 0.0.
  if (ValueOfRaw(kind, candidate) != value || std::signbit(value) != (candidate < 0)) return false;
  raw = candidate;
  return true;
}

// Uses the same product with the same unit as the Value column's expression, so a Raw decoded here
// matches what Value gives.
double ValueOfRaw(std::int32_t kind, std::int64_t raw) { return static_cast<double>(raw) * KindUnit(kind); }
