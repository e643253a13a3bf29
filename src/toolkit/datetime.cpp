#include "datetime.h"

#include <QDate>
#include <QTime>
#include <cmath>

namespace {

const QDate& Epoch() {
  static const QDate epoch(1899, 12, 30);
  return epoch;
}

constexpr qint64 MsPerDay = 24LL * 60 * 60 * 1000;
constexpr qint64 UnixEpochDay = 25569;  // 1970-01-01 on the date-time scale
constexpr qint64 OffsetKeptMs = 1000;

// The local time's offset from UTC in milliseconds, as the system's time
// zone gives it for the moment.
qint64 LocalOffsetMs(qint64 utcMs) { return QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc() * 1000LL; }

// The date-time of a local wall-clock reading in milliseconds since
// 1970-01-01 00:00, computed as DateTimeFromQDateTime does: whole days plus
// the milliseconds of the day.
TDateTime DateTimeOfLocalMs(qint64 localMs) {
  const qint64 days = localMs >= 0 ? localMs / MsPerDay : -((-localMs + MsPerDay - 1) / MsPerDay);
  return static_cast<double>(days + UnixEpochDay) + static_cast<double>(localMs - days * MsPerDay) / MSecsPerDay;
}

}  // namespace

// The clock is read for every report, thousands of times a second, and the
// system reads its time zone anew for every local time asked for. So the
// offset from UTC is kept for a second (in each thread): a change of the
// time zone shows within a second. A second in which the offset changes
// (daylight saving time) is never kept, so such a change shows at once.
TDateTime Now() {
  struct TKeptOffset {
    qint64 FromMs = 0, ToMs = 0, OffsetMs = 0;
  };
  thread_local TKeptOffset kept;
  const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
  if (utcMs < kept.FromMs || utcMs >= kept.ToMs) {
    const qint64 offset = LocalOffsetMs(utcMs);
    if (offset != LocalOffsetMs(utcMs + OffsetKeptMs)) return DateTimeOfLocalMs(utcMs + offset);
    kept = {utcMs, utcMs + OffsetKeptMs, offset};
  }
  return DateTimeOfLocalMs(utcMs + kept.OffsetMs);
}

TDateTime DateTimeFromQDateTime(const QDateTime& moment) {
  const QDateTime local = moment.toLocalTime();
  const double days = static_cast<double>(Epoch().daysTo(local.date()));
  return days + local.time().msecsSinceStartOfDay() / MSecsPerDay;
}

QDateTime QDateTimeFromDateTime(TDateTime value) {
  qint64 days = static_cast<qint64>(std::floor(value));
  qint64 msecs = std::llround((value - static_cast<double>(days)) * MSecsPerDay);
  if (msecs >= static_cast<qint64>(MSecsPerDay)) {  // rounded up to the next midnight
    ++days;
    msecs = 0;
  }
  const QTime timeOfDay = QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs));
  return QDateTime(Epoch().addDays(days), timeOfDay, Qt::LocalTime);
}

double DateTimeToUnixSeconds(TDateTime value) { return QDateTimeFromDateTime(value).toMSecsSinceEpoch() / 1000.0; }
