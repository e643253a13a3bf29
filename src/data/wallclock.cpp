/*
 * Converts between Unix milliseconds and local wall-clock milliseconds using the platform time
 * zone through QDateTime. Each direction keeps its own cached offset, keyed by the index of the
 * quarter hour. A new offset is looked up only when a time falls in a different quarter.
 */
#include "wallclock.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

constexpr std::int64_t QuarterMs = 15 * 60 * 1000;
constexpr std::int64_t DayMs = 24 * 60 * 60 * 1000;
constexpr std::int64_t CalendarLimitMs = 10'000'000'000'000'000;

bool BeyondCalendars(std::int64_t ms) { return ms < -CalendarLimitMs || ms > CalendarLimitMs; }

// Rounds toward minus infinity, so negative times fall in the earlier quarter. For example,
// FloorDiv(-1, 900000) gives 0 - 1 = -1, while -900000 gives exactly -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

std::int64_t LocalOffsetAtMoment(std::int64_t unixMs) {
  return std::int64_t{QDateTime::fromMSecsSinceEpoch(unixMs, Qt::LocalTime).offsetFromUtc()} * 1000;
}

// Builds the QDateTime from the local date and time of day. The offset is the gap between that
// local reading and the moment Qt resolves it to.
std::int64_t LocalOffsetAtLocalTime(std::int64_t localMs) {
  const std::int64_t days = FloorDiv(localMs, DayMs);
  const auto msOfDay = static_cast<int>(localMs - days * DayMs);
  const QDateTime local(QDate(1970, 1, 1).addDays(days), QTime::fromMSecsSinceStartOfDay(msOfDay), Qt::LocalTime);
  return localMs - local.toMSecsSinceEpoch();
}

}  // namespace

std::int64_t TWallClock::LocalMs(std::int64_t unixMs) {
  if (BeyondCalendars(unixMs)) return unixMs;
  const std::int64_t quarter = FloorDiv(unixMs, QuarterMs);
  // The offset at the quarter's first millisecond is used for the whole quarter. The initial
  // Index, the smallest int64, never matches, because times that large are returned earlier.
  if (quarter != FToLocal.Index) FToLocal = {quarter, LocalOffsetAtMoment(quarter * QuarterMs)};
  return unixMs + FToLocal.OffsetMs;
}

std::int64_t TWallClock::UnixMs(std::int64_t localMs) {
  if (BeyondCalendars(localMs)) return localMs;
  const std::int64_t quarter = FloorDiv(localMs, QuarterMs);
  if (quarter != FToUnix.Index) FToUnix = {quarter, LocalOffsetAtLocalTime(quarter * QuarterMs)};
  return localMs - FToUnix.OffsetMs;
}
