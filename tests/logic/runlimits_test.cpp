// The run limits without a window: which report trips which limit, silence
// on an injected clock, and the texts of a trip.
#include "runlimits.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every trip gets this wall time from the fake clock, so Time and the log lines can be compared
// exactly, milliseconds included.
const QDateTime TripTime(QDate(2025, 6, 1), QTime(22, 14, 3, 125));

// KindByte takes the low byte of the temperature. Value is in hundredths of an ampere, so 301 is
// 3.01 A.
TReport Mea(int bus, int addr, int temperature, int hundredths) {
  TReport r;
  r.Kind = TReportKind::Measurement;
  r.KindByte = temperature & 0xFF;
  r.Temperature = temperature;
  r.Bus = bus;
  r.Addr = addr;
  r.Value = hundredths;
  return r;
}

// If read as a current, Value 32767 would be 327.67 A, far above the 0.01 A limit of the
// never-trip case. That case therefore shows position reports are not checked.
TReport Pos(int bus, int addr, int value) {
  TReport r;
  r.Kind = TReportKind::Position;
  r.KindByte = ReportKindPos;
  r.Temperature = -128;
  r.Bus = bus;
  r.Addr = addr;
  r.Value = value;
  return r;
}

// Starts from a position report and changes only the kind, kind byte and temperature.
TReport Pwm(int bus, int addr, int value) {
  TReport r = Pos(bus, addr, value);
  r.Kind = TReportKind::PWM;
  r.KindByte = ReportKindPWM;
  r.Temperature = -127;
  return r;
}

// Only MaxTemp and Consecutive are set. The other fields keep the TLimitValues defaults, which the
// every-limit-off case shows check nothing.
TLimitValues Temp(int limit, int consecutive = 1) {
  TLimitValues v;
  v.MaxTemp = limit;
  v.Consecutive = consecutive;
  return v;
}

// The limit is in amperes, while report values are in hundredths.
TLimitValues Current(double limit, int consecutive = 1) {
  TLimitValues v;
  v.MaxCurrent = limit;
  v.Consecutive = consecutive;
  return v;
}

// Consecutive is left at its default here.
TLimitValues Silence(int ms) {
  TLimitValues v;
  v.SilenceMs = ms;
  return v;
}

TLimitValues Both(int temp, double current, int consecutive = 1) {
  TLimitValues v = Temp(temp, consecutive);
  v.MaxCurrent = current;
  return v;
}

// Each override names a bus, an address and its own values. Nodes without one fall back to the
// defaults field by field.
TLimitSet Set(TLimitValues defaults, std::vector<TNodeLimits> overrides = {}) { return {defaults, overrides}; }

// A clock the test moves by hand.
struct TFakeClock {
  // Ms is the checker's monotonic time, and tests change it by hand. Clock() captures this, so the
  // TFakeClock must outlive the checker it feeds.
  std::int64_t Ms = 1000000;
  TLimitChecker::TClock Clock() {
    return {[this] { return Ms; }, [] { return TripTime; }};
  }
};

// The node list of the tests: Grip is CAN 5, Wrist RS485 6; CAN 7 is not
// listed.
QString NameOf(int bus, int addr) {
  // An empty name makes the trip texts say "node", as the text tests show.
  if (bus == 1 && addr == 5) return QStringLiteral("Grip");
  if (bus == 2 && addr == 6) return QStringLiteral("Wrist");
  return QString();
}

struct TExpectedTrip {
  // The index of the first report for which Report returns a trip.
  int At;  // index of the report that trips; -1 for none
  TLimitKind Kind = TLimitKind::Temperature;
  double Value = 0;
  double Limit = 0;
};

struct TReportCase {
  const char* Name;
  TLimitSet Limits;
  std::vector<TReport> Reports;
  TExpectedTrip Expected;
};

TEST(RunLimits, ReportsTripTheLimitsInForceForTheirNode) {
  // gripHot overrides only the temperature. gripQuick sets a limit of 90 with Consecutive 1, so it
  // trips at once even when the default's current needs three.
  const TNodeLimits gripHot{1, 5, Temp(95)};
  const TNodeLimits gripQuick{1, 5, Temp(90, 1)};
  const TReportCase cases[] = {
      {"temperature alone",
       Set(Temp(80)),
       {Mea(1, 5, 25, 0), Mea(1, 5, 80, 0), Mea(1, 5, 81, 0)},
       {2, TLimitKind::Temperature, 81, 80}},
      {"current alone",
       Set(Current(3.0)),
       {Mea(1, 5, 120, 300), Mea(1, 5, 120, 301)},
       {1, TLimitKind::Current, 3.01, 3.0}},
      {"a current limit that is no exact binary fraction",
       Set(Current(0.07)),
       {Mea(1, 5, 25, 7), Mea(1, 5, 25, 8)},
       {1, TLimitKind::Current, 0.08, 0.07}},
      {"every limit off", Set({}), {Mea(1, 5, 127, 32767), Mea(2, 6, 127, 32767)}, {-1}},
      {"exactly at the limits", Set(Both(80, 3.0)), {Mea(1, 5, 80, 300), Mea(1, 5, 80, 300)}, {-1}},
      {"the lowest temperature limit",
       Set(Temp(-40)),
       {Mea(1, 5, -40, 0), Mea(1, 5, -39, 0)},
       {1, TLimitKind::Temperature, -39, -40}},
      {"the override of a node",
       Set(Temp(80), {gripHot}),
       {Mea(1, 5, 90, 0), Mea(1, 5, 96, 0)},
       {1, TLimitKind::Temperature, 96, 95}},
      {"the default for the other nodes",
       Set(Temp(80), {gripHot}),
       {Mea(1, 5, 90, 0), Mea(2, 6, 81, 0)},
       {1, TLimitKind::Temperature, 81, 80}},
      {"the default's current for an override that sets only the temperature",
       Set(Current(3.0), {gripHot}),
       {Mea(1, 5, 90, 350)},
       {0, TLimitKind::Current, 3.5, 3.0}},
      {"a node not in the list gets the default",
       Set(Temp(80), {gripHot}),
       {Mea(1, 7, 81, 0)},
       {0, TLimitKind::Temperature, 81, 80}},
      {"Consecutive 1 trips on one value", Set(Temp(80, 1)), {Mea(1, 5, 81, 0)}, {0, TLimitKind::Temperature, 81, 80}},
      {"Consecutive 3 with a good value between bad ones",
       Set(Temp(80, 3)),
       {Mea(1, 5, 81, 0), Mea(1, 5, 82, 0), Mea(1, 5, 79, 0), Mea(1, 5, 81, 0), Mea(1, 5, 81, 0), Mea(1, 5, 83, 0)},
       {5, TLimitKind::Temperature, 83, 80}},
      {"a value at the limit is a good value",
       Set(Temp(80, 2)),
       {Mea(1, 5, 81, 0), Mea(1, 5, 80, 0), Mea(1, 5, 81, 0), Mea(1, 5, 81, 0)},
       {3, TLimitKind::Temperature, 81, 80}},
      {"counted per node",
       Set(Temp(80, 2)),
       {Mea(1, 5, 81, 0), Mea(2, 6, 81, 0), Mea(1, 5, 81, 0)},
       {2, TLimitKind::Temperature, 81, 80}},
      {"counted per kind",
       Set(Both(80, 3.0, 2)),
       {Mea(1, 5, 81, 100), Mea(1, 5, 25, 400), Mea(1, 5, 25, 400)},
       {2, TLimitKind::Current, 4.0, 3.0}},
      {"each limit keeps the Consecutive of its scope",
       Set(Current(3.0, 3), {gripQuick}),
       {Mea(1, 5, 25, 400), Mea(1, 5, 25, 400), Mea(1, 5, 91, 400)},
       {2, TLimitKind::Temperature, 91, 90}},
      {"temperature before current on one report",
       Set(Both(80, 3.0)),
       {Mea(1, 5, 81, 400)},
       {0, TLimitKind::Temperature, 81, 80}},
      {"position and PWM reports never trip",
       Set(Both(-40, 0.01)),
       {Pos(1, 5, 32767), Pwm(1, 5, 32767), Pos(1, 5, -32768), Pwm(0, 0, 32767)},
       {-1}},
  };
  // Each case gets a fresh clock and checker. Start({}) ticks no node, so silence cannot trip
  // here.
  for (const TReportCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeClock clock;
    TLimitChecker checker(clock.Clock());
    checker.SetLimits(c.Limits);
    checker.SetNameLookup(NameOf);
    checker.Start({});
    int trippedAt = -1;
    std::optional<TLimitTrip> trip;
    // Feeding stops at the first trip, so the cases show where the first trip falls, not what
    // follows it.
    for (std::size_t i = 0; i < c.Reports.size() && !trip; ++i) {
      trip = checker.Report(c.Reports[i]);
      if (trip) trippedAt = static_cast<int>(i);
    }
    // Consecutive 3 case: 81 and 82 make two over, 79 ends that run, then 81, 81 and 83 reach
    // three at index 5. Per kind: index 0 is too hot, but index 1's 25 °C ends that run, while the
    // 4.0 A currents at indices 1 and 2 trip Current.
    ASSERT_EQ(trippedAt, c.Expected.At);
    if (!trip) continue;
    const TReport& report = c.Reports[static_cast<std::size_t>(trippedAt)];
    EXPECT_EQ(trip->Bus, report.Bus);
    EXPECT_EQ(trip->Addr, report.Addr);
    // The name comes from the lookup given by SetNameLookup, taken when the trip is made.
    EXPECT_EQ(trip->NodeName, NameOf(report.Bus, report.Addr));
    EXPECT_EQ(trip->Kind, c.Expected.Kind);
    EXPECT_DOUBLE_EQ(trip->Value, c.Expected.Value);
    EXPECT_DOUBLE_EQ(trip->Limit, c.Expected.Limit);
    EXPECT_EQ(trip->Time, TripTime);
  }
}

// Counts are kept only between Start and Stop. Once a run has tripped, Report gives nothing more
// until the next Start, which also clears Tripped.
TEST(RunLimits, NothingIsCheckedOutsideARunAndATripEndsTheChecking) {
  TFakeClock clock;
  TLimitChecker checker(clock.Clock());
  checker.SetLimits(Set(Temp(80, 2)));
  EXPECT_FALSE(checker.Report(Mea(1, 5, 99, 0)));
  EXPECT_FALSE(checker.Report(Mea(1, 5, 99, 0))) << "reports before Start are not counted";

  checker.Start({});
  // With Consecutive 2, the first report after Start only counts 1, whatever came before Start.
  EXPECT_FALSE(checker.Report(Mea(1, 5, 99, 0))) << "a node over its limit at Start counts from its first report";
  EXPECT_TRUE(checker.Report(Mea(1, 5, 99, 0)));
  EXPECT_TRUE(checker.Tripped());
  EXPECT_FALSE(checker.Report(Mea(1, 5, 99, 0))) << "one trip per run";
  EXPECT_FALSE(checker.Report(Mea(1, 5, 99, 0)));

  checker.Stop();
  EXPECT_FALSE(checker.Report(Mea(1, 5, 99, 0)));
  checker.Start({});
  EXPECT_FALSE(checker.Tripped());
  EXPECT_FALSE(checker.Report(Mea(1, 5, 99, 0))) << "a new run counts afresh";
  EXPECT_TRUE(checker.Report(Mea(1, 5, 99, 0)));
}

TEST(RunLimits, NewLimitsTakeEffectDuringARun) {
  TFakeClock clock;
  TLimitChecker checker(clock.Clock());
  checker.SetLimits(Set(Temp(80, 2)));
  checker.Start({});
  EXPECT_FALSE(checker.Report(Mea(1, 5, 85, 0)));
  // New limits restart the count: 85 was over 80 once, then is good under 90. Only two reports
  // above 90 trip, and the trip names 90.
  checker.SetLimits(Set(Temp(90, 2)));
  EXPECT_FALSE(checker.Report(Mea(1, 5, 85, 0)));
  EXPECT_FALSE(checker.Report(Mea(1, 5, 91, 0))) << "the count started again with the new limits";
  const std::optional<TLimitTrip> trip = checker.Report(Mea(1, 5, 91, 0));
  ASSERT_TRUE(trip);
  EXPECT_EQ(trip->Limit, 90);
  checker.Stop();
  // Empty limits set between runs turn every check off, so even 127 °C trips nothing.
  checker.SetLimits({});
  checker.Start({});
  EXPECT_FALSE(checker.Report(Mea(1, 5, 127, 0)));
}

// One step of a silence case: move the clock to `AtMs` after Start, then
// do one thing.
struct TSilenceStep {
  // Tick asks for silence trips. Report, PosReport and PwmReport send a report of that kind.
  // Untick and TickBox call Watch with false or true.
  enum TAction { Tick, Report, PosReport, PwmReport, Untick, TickBox } Action;
  std::int64_t AtMs;
  int Bus, Addr;              // the node of the step; for Tick the node expected to trip
  // Silence is measured in ms since Start or since the node's last report, whichever is later.
  std::int64_t TripSilentMs;  // for Tick: the silence of the trip expected; 0 for none
};

struct TSilenceCase {
  const char* Name;
  TLimitSet Limits;
  std::vector<std::pair<int, int>> Ticked;
  std::vector<TSilenceStep> Steps;
};

TEST(RunLimits, SilenceOfTickedNodesIsCheckedOnTheTicks) {
  using S = TSilenceStep;
  // A silence equal to the limit does not trip, but one ms more does. From Start, 2000 is quiet
  // and 2001 trips with 2001. After a report at 1500, 3500 is exactly 2000 and quiet, and 3800
  // trips with 2300.
  const TSilenceCase cases[] = {
      {"from Start", Set(Silence(2000)), {{1, 5}}, {{S::Tick, 2000, 0, 0, 0}, {S::Tick, 2001, 1, 5, 2001}}},
      {"from the last report",
       Set(Silence(2000)),
       {{1, 5}},
       {{S::Report, 1500, 1, 5, 0}, {S::Tick, 3500, 0, 0, 0}, {S::Tick, 3800, 1, 5, 2300}}},
      {"a report of any kind ends the silence",
       Set(Silence(2000)),
       {{1, 5}},
       {{S::PosReport, 1500, 1, 5, 0}, {S::PwmReport, 3000, 1, 5, 0}, {S::Tick, 4900, 0, 0, 0}}},
      {"another node's report does not",
       Set(Silence(2000)),
       {{1, 5}},
       {{S::Report, 1500, 2, 6, 0}, {S::Tick, 2100, 1, 5, 2100}}},
      {"unticked nodes are not watched",
       Set(Silence(2000)),
       {{2, 6}},
       {{S::Report, 1000, 2, 6, 0}, {S::Tick, 2900, 0, 0, 0}}},
      {"a node unticked during the run stops being watched",
       Set(Silence(2000)),
       {{1, 5}, {2, 6}},
       {{S::Report, 1000, 2, 6, 0}, {S::Untick, 1500, 1, 5, 0}, {S::Tick, 2900, 0, 0, 0}, {S::Tick, 3100, 2, 6, 2100}}},
      {"a node ticked during the run is watched from then",
       Set(Silence(2000)),
       {},
       {{S::TickBox, 5000, 1, 5, 0}, {S::Tick, 7000, 0, 0, 0}, {S::Tick, 7300, 1, 5, 2300}}},
      {"the override's silence",
       Set(Silence(2000), {{1, 5, Silence(5000)}}),
       {{1, 5}},
       {{S::Tick, 4000, 0, 0, 0}, {S::Tick, 5100, 1, 5, 5100}}},
      {"silence off", Set(Temp(80)), {{1, 5}}, {{S::Tick, 3600000, 0, 0, 0}}},
  };
  for (const TSilenceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeClock clock;
    const std::int64_t start = clock.Ms;
    TLimitChecker checker(clock.Clock());
    checker.SetLimits(c.Limits);
    checker.SetNameLookup(NameOf);
    checker.Start(c.Ticked);
    for (const TSilenceStep& step : c.Steps) {
      SCOPED_TRACE(step.AtMs);
      // The clock is set from start, not moved from the last step, so AtMs reads as time since
      // Start.
      clock.Ms = start + step.AtMs;
      switch (step.Action) {
        case S::Report: EXPECT_FALSE(checker.Report(Mea(step.Bus, step.Addr, 25, 10))); break;
        case S::PosReport: EXPECT_FALSE(checker.Report(Pos(step.Bus, step.Addr, 100))); break;
        case S::PwmReport: EXPECT_FALSE(checker.Report(Pwm(step.Bus, step.Addr, 100))); break;
        case S::Untick: checker.Watch(step.Bus, step.Addr, false); break;
        case S::TickBox: checker.Watch(step.Bus, step.Addr, true); break;
        case S::Tick: {
          const std::optional<TLimitTrip> trip = checker.Tick();
          // An ASSERT failure here ends the whole test, not just this case.
          ASSERT_EQ(trip.has_value(), step.TripSilentMs != 0);
          if (!trip) break;
          EXPECT_EQ(trip->Kind, TLimitKind::Silence);
          // Value is the silent time in ms, not in seconds.
          EXPECT_EQ(trip->Value, static_cast<double>(step.TripSilentMs));
          EXPECT_EQ(trip->Bus, step.Bus);
          EXPECT_EQ(trip->Addr, step.Addr);
          EXPECT_EQ(trip->NodeName, NameOf(step.Bus, step.Addr));
        }
      }
    }
  }
}

TEST(RunLimits, NoSilenceIsCheckedOutsideARun) {
  TFakeClock clock;
  TLimitChecker checker(clock.Clock());
  checker.SetLimits(Set(Silence(100)));
  // Watch before Start is not enough. Ticks before Start and after Stop find nothing, even after
  // 10 s of silence against a 100 ms limit.
  checker.Watch(1, 5, true);
  clock.Ms += 10000;
  EXPECT_FALSE(checker.Tick()) << "before Start";
  checker.Start({{1, 5}});
  checker.Stop();
  clock.Ms += 10000;
  EXPECT_FALSE(checker.Tick()) << "after Stop";
}

TEST(RunLimits, EffectiveLimitsTakeEachLimitFromTheOverrideOrElseTheDefault) {
  TLimitValues defaults = Both(80, 3.0, 3);
  defaults.SilenceMs = 2000;
  TLimitValues grip = Temp(95, 1);
  const TLimitSet limits = Set(defaults, {{1, 5, grip}});
  // Each kind is taken whole from its scope: the override's temperature brings its own Consecutive
  // 1, while current and silence come from the defaults with their Consecutive 3.
  const TEffectiveLimits forGrip = EffectiveLimits(limits, 1, 5);
  EXPECT_EQ(forGrip.Temperature, (TLimitRule{95, 1}));
  EXPECT_EQ(forGrip.Current, (TLimitRule{3.0, 3}));
  EXPECT_EQ(forGrip.Silence, (TLimitRule{2000, 3}));
  const TEffectiveLimits forOthers = EffectiveLimits(limits, 2, 5);
  EXPECT_EQ(forOthers.Temperature, (TLimitRule{80, 3}));
  // With no limits, every rule tests false.
  const TEffectiveLimits none = EffectiveLimits({}, 1, 5);
  EXPECT_FALSE(none.Temperature || none.Current || none.Silence);
}

// Fills every field the text functions read. Time is the same fixed TripTime as in the checker
// tests.
TLimitTrip MakeTrip(int bus, int addr, const QString& name, TLimitKind kind, double value, double limit) {
  TLimitTrip trip;
  trip.Bus = bus;
  trip.Addr = addr;
  trip.NodeName = name;
  trip.Kind = kind;
  trip.Value = value;
  trip.Limit = limit;
  trip.Time = TripTime;
  return trip;
}

TEST(RunLimits, TextsOfATrip) {
  struct TTextCase {
    TLimitTrip Trip;
    const char* Status;
    const char* Log;
  };
  // Bus 1 reads CAN, 2 RS485, 0 CAN+485, and any other "bus" with its number. Addresses are upper
  // hex, so 0x1A reads 1A. Silence is shown in seconds with one decimal, so 2140 ms reads 2.1 s.
  // Currents have two decimals, so 3 reads 3.00 A. A newline inside a name becomes a space and
  // trailing whitespace goes. An empty name reads "node".
  const TTextCase cases[] = {
      {MakeTrip(1, 5, "Grip", TLimitKind::Temperature, 82, 80), "Stopped by limit: Grip (CAN 5) 82 °C, limit 80 °C",
       "2025-06-01T22:14:03.125 Grip (CAN 5): temperature 82 °C, limit 80 °C"},
      {MakeTrip(2, 6, "Wrist", TLimitKind::Silence, 2000, 2000), "Stopped by limit: Wrist (RS485 6) silent for 2.0 s",
       "2025-06-01T22:14:03.125 Wrist (RS485 6): silence 2.0 s, limit 2.0 s"},
      {MakeTrip(2, 6, "Wrist", TLimitKind::Silence, 2140, 1500), "Stopped by limit: Wrist (RS485 6) silent for 2.1 s",
       "2025-06-01T22:14:03.125 Wrist (RS485 6): silence 2.1 s, limit 1.5 s"},
      {MakeTrip(1, 5, "Grip", TLimitKind::Current, 3.25, 3), "Stopped by limit: Grip (CAN 5) 3.25 A, limit 3.00 A",
       "2025-06-01T22:14:03.125 Grip (CAN 5): current 3.25 A, limit 3.00 A"},
      {MakeTrip(1, 0x1A, "", TLimitKind::Temperature, -39, -40), "Stopped by limit: node (CAN 1A) -39 °C, limit -40 °C",
       "2025-06-01T22:14:03.125 node (CAN 1A): temperature -39 °C, limit -40 °C"},
      {MakeTrip(0, 0x64, "Both\nbuses\t", TLimitKind::Current, 327.67, 0.01),
       "Stopped by limit: Both buses (CAN+485 64) 327.67 A, limit 0.01 A",
       "2025-06-01T22:14:03.125 Both buses (CAN+485 64): current 327.67 A, limit 0.01 A"},
      {MakeTrip(-3, 255, "Odd", TLimitKind::Temperature, 127, 100),
       "Stopped by limit: Odd (bus -3 FF) 127 °C, limit 100 °C",
       "2025-06-01T22:14:03.125 Odd (bus -3 FF): temperature 127 °C, limit 100 °C"},
  };
  for (const TTextCase& c : cases) {
    EXPECT_EQ(LimitStatusText(c.Trip), QString::fromUtf8(c.Status));
    EXPECT_EQ(LimitLogLine(c.Trip), QString::fromUtf8(c.Log));
  }
}

TEST(RunLimits, TextsOfAStopTheBoardHasNotTaken) {
  // The status text names the temperature only by its unit, while the log line writes
  // "temperature".
  const TLimitTrip hot = MakeTrip(1, 5, "Grip", TLimitKind::Temperature, 82, 80);
  const TLimitTrip silent = MakeTrip(2, 6, "Wrist", TLimitKind::Silence, 2140, 1500);
  EXPECT_EQ(LimitStopPendingText(hot), QString::fromUtf8("Board not stopped! Limit: Grip (CAN 5) 82 °C, limit 80 °C. "
                                                         "Stop is sent again."));
  EXPECT_EQ(LimitStopPendingText(silent),
            QString::fromUtf8("Board not stopped! Limit: Wrist (RS485 6) silent for 2.1 s. Stop is sent again."));
  // The stop log line carries the time passed to it, here 400 ms after the trip, not the trip's
  // own time. Its last argument says whether the board answered Stop.
  const QDateTime later = TripTime.addMSecs(400);
  EXPECT_EQ(LimitStopLogLine(hot, later, false),
            "2025-06-01T22:14:03.525 Grip (CAN 5): the board has not answered Stop; it is sent again");
  EXPECT_EQ(LimitStopLogLine(silent, later, true), "2025-06-01T22:14:03.525 Wrist (RS485 6): the board answered Stop");
}

TEST(RunLimits, RangesOfTheSettings) {
  struct TRangeCase {
    TLimitField Field;
    const char* Text;
    double Inside, Below, Above;
  };
  // Both ends of each range are inside. Inside is one bound, and Below and Above lie just past the
  // two ends.
  const TRangeCase cases[] = {
      {TLimitField::MaxTemp, "-40 to 127", 127, -41, 128},
      {TLimitField::MaxCurrent, "0.01 to 327.67", 0.01, 0.009, 327.68},
      {TLimitField::SilenceMs, "100 to 3600000", 100, 99, 3600001},
      {TLimitField::Consecutive, "1 to 10", 10, 0, 11},
  };
  for (const TRangeCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(LimitRangeText(c.Field), c.Text);
    EXPECT_TRUE(InLimitRange(c.Field, c.Inside));
    EXPECT_FALSE(InLimitRange(c.Field, c.Below));
    EXPECT_FALSE(InLimitRange(c.Field, c.Above));
  }
}

}  // namespace
