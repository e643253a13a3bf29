/*
 * Checks run limits and words their trips. A limit set is validated against the field table and
 * the byte ranges of a report's bus and address, and a node's override is merged field by field
 * with the default into effective rules. TLimitChecker is driven in order: Start stamps the
 * watched nodes' quiet times, Report refreshes them and counts measurement values above their
 * rules, and Tick scans for silence. The first trip sets FTripped, which silences both Report and
 * Tick until the next Start, while Stop or Start clears the counts and quiet times.
 */
#include "runlimits.h"

#include <QDir>
#include <QFileInfo>
#include <chrono>

#include "bustext.h"
#include "reportvalues.h"

namespace {

// A current limit in amperes against a report in hundredths: compared in
// hundredths, with room for the rounding of the limit's binary fraction (a
// limit of 0.07 A is 7.000000000000001 hundredths).
constexpr double CurrentSlack = 1e-6;

// Strictly above: at a limit of 80, a report of 80 does not count and 81 does.
bool TempAbove(int temperature, const TLimitRule& rule) { return temperature > rule.Limit; }

// The limit is turned into hundredths: 3.00 A is 300, so a report of 300 does not count and 301
// does.
bool CurrentAbove(int hundredths, const TLimitRule& rule) { return hundredths > rule.Limit * 100 + CurrentSlack; }

std::optional<TLimitRule> RuleOf(const std::optional<int>& limit, int consecutive) {
  if (!limit) return std::nullopt;
  return TLimitRule{static_cast<double>(*limit), consecutive};
}

std::optional<TLimitRule> RuleOf(const std::optional<double>& limit, int consecutive) {
  if (!limit) return std::nullopt;
  return TLimitRule{*limit, consecutive};
}

std::optional<TLimitRule> Either(const std::optional<TLimitRule>& own, const std::optional<TLimitRule>& fallback) {
  // A field the override leaves empty falls back whole, Consecutive included, to the default's
  // rule.
  return own ? own : fallback;
}

TEffectiveLimits LimitsOfScope(const TLimitValues& values) {
  return {RuleOf(values.MaxTemp, values.Consecutive), RuleOf(values.MaxCurrent, values.Consecutive),
          RuleOf(values.SilenceMs, values.Consecutive)};
}

QString BusName(int bus) {
  // Negative codes skip BusText, and any code BusText gives no text for is shown by number, as
  // "bus -3".
  const QString text = bus >= 0 ? BusText(static_cast<unsigned>(bus)) : QString();
  return text.isEmpty() ? QStringLiteral("bus %1").arg(bus) : text;
}

QString OneLine(QString text) {
  for (QChar& c : text) {
    // Each character is replaced in place, so the text keeps its length and only a later trim
    // removes blanks at its ends.
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = QLatin1Char(' ');
  }
  return text;
}

// Rounded to the shown decimals: 81.6 °C gives "82 °C", and 2049 ms gives "2.0 s".
QString DegreesText(double celsius) { return QStringLiteral("%1 °C").arg(celsius, 0, 'f', 0); }
QString AmperesText(double amperes) { return QStringLiteral("%1 A").arg(amperes, 0, 'f', 2); }
QString SecondsText(double ms) { return QStringLiteral("%1 s").arg(ms / 1000.0, 0, 'f', 1); }

QString QuantityText(TLimitKind kind, double value) {
  switch (kind) {
    case TLimitKind::Temperature: return DegreesText(value);
    case TLimitKind::Current: return AmperesText(value);
    case TLimitKind::Silence: return SecondsText(value);
  }
  return QString();
}

QString TripNodeText(const TLimitTrip& trip) { return LimitNodeText(trip.Bus, trip.Addr, trip.NodeName); }

// "Grip (CAN 5) 82 °C, limit 80 °C", "Wrist (RS485 6) silent for 2.0 s".
QString TripText(const TLimitTrip& trip) {
  // A silence trip shows only how long the node was silent, not its limit.
  if (trip.Kind == TLimitKind::Silence)
    return QStringLiteral("%1 silent for %2").arg(TripNodeText(trip), SecondsText(trip.Value));
  return QStringLiteral("%1 %2, limit %3")
      .arg(TripNodeText(trip), QuantityText(trip.Kind, trip.Value), QuantityText(trip.Kind, trip.Limit));
}

QString LogTime(const QDateTime& time) { return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

QString RangeProblem(TLimitField field, double value, const QString& scope) {
  if (InLimitRange(field, value)) return QString();
  // Fifteen significant digits, so a typed value like 0.005 is shown as typed rather than rounded
  // to a few places.
  return QStringLiteral("%1 of %2: %3 is out of range %4")
      .arg(QLatin1String(LimitFieldInfo(field).Caption), scope, QString::number(value, 'g', 15), LimitRangeText(field));
}

template <typename T>
QString RangeProblem(TLimitField field, const std::optional<T>& value, const QString& scope) {
  // An unset limit is off, so it never has a problem.
  return value ? RangeProblem(field, static_cast<double>(*value), scope) : QString();
}

QString ValuesProblem(const TLimitValues& values, const QString& scope) {
  // All four checks are built before the loop, and the first problem in field order is the only
  // one returned.
  for (const QString& problem : {RangeProblem(TLimitField::MaxTemp, values.MaxTemp, scope),
                                 RangeProblem(TLimitField::MaxCurrent, values.MaxCurrent, scope),
                                 RangeProblem(TLimitField::SilenceMs, values.SilenceMs, scope),
                                 RangeProblem(TLimitField::Consecutive, values.Consecutive, scope)}) {
    if (!problem.isEmpty()) return problem;
  }
  return QString();
}

TLimitChecker::TClock SystemClock() {
  // The steady clock measures silence, so a change of the wall clock cannot make a node look
  // silent. The local time only stamps trips.
  return {[] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
          },
          [] { return QDateTime::currentDateTime(); }};
}

}  // namespace

// ---------------------------------------------------------------------------
// The limit set

const TNodeLimits* TLimitSet::OverrideOf(int bus, int addr) const {
  // The first matching override wins, which LimitSetProblem relies on to find duplicates.
  for (const TNodeLimits& node : Overrides) {
    if (node.Bus == bus && node.Addr == addr) return &node;
  }
  return nullptr;
}

const TLimitFieldInfo& LimitFieldInfo(TLimitField field) {
  // Indexed by the enumerator's value, so the rows must stay in the order of TLimitField.
  static const TLimitFieldInfo fields[] = {
      {"MaxTemp", "Max temperature", -40, 127, true},
      {"MaxCurrent", "Max current", 0.01, 327.67, false},
      {"SilenceMs", "Max silence", 100, 3600000, true},
      {"Consecutive", "Consecutive reports", 1, 10, true},
  };
  return fields[static_cast<int>(field)];
}

bool InLimitRange(TLimitField field, double value) {
  const TLimitFieldInfo& info = LimitFieldInfo(field);
  // Both ends are inclusive: -40 and 127 are valid temperatures.
  return value >= info.Min && value <= info.Max;
}

QString LimitRangeText(TLimitField field) {
  const TLimitFieldInfo& info = LimitFieldInfo(field);
  return QStringLiteral("%1 to %2").arg(QString::number(info.Min, 'g', 15), QString::number(info.Max, 'g', 15));
}

bool IsLimitScope(int bus, int addr) { return bus >= -128 && bus <= 127 && addr >= 0 && addr <= 255; }

QString LimitSetProblem(const TLimitSet& limits) {
  QString problem = ValuesProblem(limits.Default, QStringLiteral("the default"));
  // The default is checked first, and the loop ends at the first problem found.
  for (std::size_t i = 0; i < limits.Overrides.size() && problem.isEmpty(); ++i) {
    const TNodeLimits& node = limits.Overrides[i];
    const QString scope = LimitNodeText(node.Bus, node.Addr, QString());
    if (!IsLimitScope(node.Bus, node.Addr)) return QStringLiteral("no report comes from %1").arg(scope);
    // OverrideOf returns the first match, so for overrides at indices 0 and 2 for one node, index
    // 2 sees the address of index 0 and is reported as a duplicate.
    if (limits.OverrideOf(node.Bus, node.Addr) != &node) return QStringLiteral("two overrides for %1").arg(scope);
    problem = ValuesProblem(node.Values, scope);
  }
  return problem;
}

TEffectiveLimits EffectiveLimits(const TLimitSet& limits, int bus, int addr) {
  const TEffectiveLimits fallback = LimitsOfScope(limits.Default);
  const TNodeLimits* node = limits.OverrideOf(bus, addr);
  if (!node) return fallback;
  const TEffectiveLimits own = LimitsOfScope(node->Values);
  return {Either(own.Temperature, fallback.Temperature), Either(own.Current, fallback.Current),
          Either(own.Silence, fallback.Silence)};
}

// ---------------------------------------------------------------------------
// Texts

const char* LimitKindName(TLimitKind kind) {
  switch (kind) {
    case TLimitKind::Temperature: return "temperature";
    case TLimitKind::Current: return "current";
    case TLimitKind::Silence: return "silence";
  }
  return "";
}

QString LimitNodeText(int bus, int addr, const QString& name) {
  // The address is in uppercase hexadecimal without leading zeros: 26 is shown as "1A".
  const QString where = QStringLiteral("%1 %2").arg(BusName(bus), QString::number(addr, 16).toUpper());
  const QString shown = OneLine(name).trimmed();
  return QStringLiteral("%1 (%2)").arg(shown.isEmpty() ? QStringLiteral("node") : shown, where);
}

QString LimitStatusText(const TLimitTrip& trip) { return QStringLiteral("Stopped by limit: ") + TripText(trip); }

QString LimitStopPendingText(const TLimitTrip& trip) {
  return QStringLiteral("Board not stopped! Limit: %1. Stop is sent again.").arg(TripText(trip));
}

QString LimitLogLine(const TLimitTrip& trip) {
  return QStringLiteral("%1 %2: %3 %4, limit %5")
      .arg(LogTime(trip.Time), TripNodeText(trip), QLatin1String(LimitKindName(trip.Kind)),
           QuantityText(trip.Kind, trip.Value), QuantityText(trip.Kind, trip.Limit));
}

QString LimitStopLogLine(const TLimitTrip& trip, const QDateTime& time, bool taken) {
  return QStringLiteral("%1 %2: %3")
      .arg(LogTime(time), TripNodeText(trip),
           taken ? QStringLiteral("the board answered Stop")
                 : QStringLiteral("the board has not answered Stop; it is sent again"));
}

QString LimitsLogBeside(const QString& databaseFile) {
  // A relative database path is resolved against the current directory, so the result is absolute.
  return QFileInfo(databaseFile).absoluteDir().filePath(QStringLiteral("limits.log"));
}

// ---------------------------------------------------------------------------
// The checker

TLimitChecker::TLimitChecker() : TLimitChecker(SystemClock()) {}

TLimitChecker::TLimitChecker(TClock clock) : FClock(std::move(clock)) {}

void TLimitChecker::SetLimits(const TLimitSet& limits) {
  FLimits = limits;
  // Counts restart because the rules they were made under may change. Quiet times stay, so silence
  // keeps running across the change.
  FOverCounts.clear();
}

void TLimitChecker::Start(const std::vector<std::pair<int, int>>& watched) {
  FRunning = true;
  FTripped = false;
  FOverCounts.clear();
  FQuietSince.clear();
  const std::int64_t now = FClock.SteadyMs();
  // Every node watched for this run starts out quiet from the same moment, and a pair given twice
  // is simply stamped again.
  for (const TNodeKey& node : watched) FQuietSince[node] = now;
}

void TLimitChecker::Stop() {
  FRunning = false;
  FOverCounts.clear();
  FQuietSince.clear();
}

void TLimitChecker::Watch(int bus, int addr, bool watched) {
  // Outside a run this is ignored, since the list given to Start decides what is watched.
  if (!FRunning) return;
  const TNodeKey node{bus, addr};
  if (!watched) {
    FQuietSince.erase(node);
  } else if (FQuietSince.count(node) == 0) {
    FQuietSince[node] = FClock.SteadyMs();
  }
}

std::optional<TLimitTrip> TLimitChecker::Report(const TReport& report) {
  if (!Checking()) return std::nullopt;
  const TNodeKey node{report.Bus, report.Addr};
  // A report of any kind refreshes a watched node. A node that is not watched is not added here.
  if (const auto quiet = FQuietSince.find(node); quiet != FQuietSince.end()) quiet->second = FClock.SteadyMs();
  if (report.Kind != TReportKind::Measurement) return std::nullopt;
  const TEffectiveLimits limits = EffectiveLimits(FLimits, report.Bus, report.Addr);
  std::optional<TLimitTrip> trip;
  if (const auto& rule = limits.Temperature) {
    // The temperature count is updated on every measurement report, even on the report where the
    // current rule trips.
    if (CountOver(node, TLimitKind::Temperature, TempAbove(report.Temperature, *rule), rule->Consecutive))
      trip = Trip(node, TLimitKind::Temperature, report.Temperature, rule->Limit);
  }
  if (const auto& rule = limits.Current) {
    // The current count is updated even when the temperature rule has already tripped, but the
    // temperature trip is the one returned.
    if (CountOver(node, TLimitKind::Current, CurrentAbove(report.Value, *rule), rule->Consecutive) && !trip)
      trip = Trip(node, TLimitKind::Current, CurrentPlotValue(report.Value), rule->Limit);
  }
  return trip;
}

std::optional<TLimitTrip> TLimitChecker::Tick() {
  if (!Checking()) return std::nullopt;
  const std::int64_t now = FClock.SteadyMs();
  // The map is ordered by bus and then address, so when several nodes are silent, the lowest pair
  // is the one reported.
  for (const auto& [node, since] : FQuietSince) {
    const std::optional<TLimitRule> rule = EffectiveLimits(FLimits, node.first, node.second).Silence;
    const std::int64_t silentMs = now - since;
    // Strictly longer than the limit: a node silent for exactly 2000 ms does not yet cross a 2000
    // ms limit.
    if (rule && silentMs > rule->Limit)
      return Trip(node, TLimitKind::Silence, static_cast<double>(silentMs), rule->Limit);
  }
  return std::nullopt;
}

bool TLimitChecker::CountOver(const TNodeKey& node, TLimitKind kind, bool over, int consecutive) {
  const TCountKey key{node, kind};
  if (!over) {
    // A value that is not above the limit erases the count, so with Consecutive 3 the sequence
    // over, over, not, over leaves a count of 1.
    FOverCounts.erase(key);
    return false;
  }
  // With Consecutive 1, the first value above the limit trips.
  return ++FOverCounts[key] >= consecutive;
}

TLimitTrip TLimitChecker::Trip(const TNodeKey& node, TLimitKind kind, double value, double limit) {
  // Setting FTripped makes Checking false, so no further trip is reported in this run.
  FTripped = true;
  TLimitTrip trip;
  trip.Bus = node.first;
  trip.Addr = node.second;
  // Without a name lookup, the name stays empty and the texts show "node".
  if (FNameLookup) trip.NodeName = FNameLookup(node.first, node.second);
  trip.Kind = kind;
  trip.Value = value;
  trip.Limit = limit;
  trip.Time = FClock.LocalTime();
  return trip;
}
