// Run limits: the operator's bounds on what a node may report while the
// board's program runs (temperature, current) and on how long a ticked node
// may stay silent, and the checker that watches the reports and the run
// timer's ticks and tells when a bound is crossed. Plain logic: the run
// session stops the board, shows the trip and logs it.
//
// A limit is crossed by a value above it: 81 °C crosses a limit of 80 °C,
// 80 °C does not; a node crosses a silence limit of 2000 ms once it has been
// silent for more than 2000 ms.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "frame.h"

// The settings of one scope (the default, or one node). Every limit is
// optional (off when empty); Consecutive is how many reports in a row must be
// above a limit of this scope before it counts, so that one corrupted value
// does not end a long run.
struct TLimitValues {
  std::optional<int> MaxTemp;        // degrees Celsius
  std::optional<double> MaxCurrent;  // amperes
  std::optional<int> SilenceMs;      // milliseconds without any report
  int Consecutive = 1;

  bool operator==(const TLimitValues& o) const {
    return MaxTemp == o.MaxTemp && MaxCurrent == o.MaxCurrent && SilenceMs == o.SilenceMs &&
           Consecutive == o.Consecutive;
  }
  bool operator!=(const TLimitValues& o) const { return !(*this == o); }
};

// The settings of one node, found by its bus code and address.
struct TNodeLimits {
  int Bus = 0;
  int Addr = 0;
  TLimitValues Values;

  bool operator==(const TNodeLimits& o) const { return Bus == o.Bus && Addr == o.Addr && Values == o.Values; }
};

// The default, which applies to every node, and at most one override per
// node. An empty set has every limit off.
struct TLimitSet {
  TLimitValues Default;
  std::vector<TNodeLimits> Overrides;

  // The node's override, or none.
  const TNodeLimits* OverrideOf(int bus, int addr) const;

  bool operator==(const TLimitSet& o) const { return Default == o.Default && Overrides == o.Overrides; }
  bool operator!=(const TLimitSet& o) const { return !(*this == o); }
};

// The four settings of a scope with the range the operator may give each:
// the dialog checks typed values and the store checks values read from the
// file against these.
enum class TLimitField { MaxTemp, MaxCurrent, SilenceMs, Consecutive };

struct TLimitFieldInfo {
  const char* Column;   // column of LimitTable
  const char* Caption;  // name shown to the operator
  double Min;
  double Max;
  bool Integer;  // whole numbers only (the current takes fractions)
};

const TLimitFieldInfo& LimitFieldInfo(TLimitField field);
bool InLimitRange(TLimitField field, double value);
// "-40 to 127", "0.01 to 327.67", "100 to 3600000", "1 to 10".
QString LimitRangeText(TLimitField field);

// Whether an override can be made for the bus code and address: they must be
// what a report carries (bus a signed byte, address an unsigned byte), or
// the override could never apply.
bool IsLimitScope(int bus, int addr);

// What is wrong with a limit set, or the empty text: a value out of its
// range, an override for a bus and address no report carries, or two
// overrides for one node.
QString LimitSetProblem(const TLimitSet& limits);

// One limit in force for a node: the bound, in the unit of its kind, and the
// Consecutive of the scope it came from (not used for silence).
struct TLimitRule {
  double Limit = 0;
  int Consecutive = 1;

  bool operator==(const TLimitRule& o) const { return Limit == o.Limit && Consecutive == o.Consecutive; }
};

// The limits in force for one node: each limit comes from the node's
// override when that sets it, otherwise from the default, and keeps the
// Consecutive of the scope it came from. So an override that only raises a
// node's temperature limit leaves the node's current limit counted as the
// default counts it.
struct TEffectiveLimits {
  std::optional<TLimitRule> Temperature;  // degrees Celsius
  std::optional<TLimitRule> Current;      // amperes
  std::optional<TLimitRule> Silence;      // milliseconds
};

TEffectiveLimits EffectiveLimits(const TLimitSet& limits, int bus, int addr);

enum class TLimitKind { Temperature, Current, Silence };

// A limit crossed. Value and Limit are in the kind's unit: degrees Celsius,
// amperes, or milliseconds of silence.
struct TLimitTrip {
  int Bus = 0;
  int Addr = 0;
  QString NodeName;  // empty when the node is not in the node list
  TLimitKind Kind = TLimitKind::Temperature;
  double Value = 0;
  double Limit = 0;
  QDateTime Time;  // local time at which the trip was seen
};

// "temperature", "current", "silence".
const char* LimitKindName(TLimitKind kind);

// "Grip (CAN 5)": the name, then the bus and the address in hexadecimal as
// the node list shows it, without leading zeros; "node (CAN 5)" for a node
// without a name. Control characters in the name become blanks, so the text
// stays on one line.
QString LimitNodeText(int bus, int addr, const QString& name);

// The status line after a trip: "Stopped by limit: Grip (CAN 5) 82 °C, limit
// 80 °C", "Stopped by limit: Grip (CAN 5) 3.25 A, limit 3.00 A", "Stopped by
// limit: Wrist (RS485 6) silent for 2.0 s".
QString LimitStatusText(const TLimitTrip& trip);
// The status line while the board has not taken the Stop of a trip: "Board
// not stopped! Limit: Grip (CAN 5) 82 °C, limit 80 °C. Stop is sent again."
QString LimitStopPendingText(const TLimitTrip& trip);

// One line of limits.log, without its line end: local time with
// milliseconds, node, kind, value and limit, as in
// "2025-06-01T22:14:03.125 Grip (CAN 5): temperature 82 °C, limit 80 °C".
QString LimitLogLine(const TLimitTrip& trip);
// The line of limits.log when the board did not answer the Stop of a trip
// (`taken` false) and when it answered at last: "2025-06-01T22:14:03.525 Grip
// (CAN 5): the board has not answered Stop; it is sent again", "...: the
// board answered Stop".
QString LimitStopLogLine(const TLimitTrip& trip, const QDateTime& time, bool taken);

// limits.log in the folder of the database file, as an absolute path.
QString LimitsLogBeside(const QString& databaseFile);

// Watches one run. Reports are checked as they arrive, silence on the run
// timer's ticks; both read the clock given at construction. Outside a run
// nothing is checked. After a trip the checker stays quiet until the next
// Start, so the trip that stopped the run is the one reported.
class TLimitChecker {
 public:
  struct TClock {
    std::function<std::int64_t()> SteadyMs;  // monotonic milliseconds, for silence
    std::function<QDateTime()> LocalTime;    // stamped on a trip
  };
  using TNameLookup = std::function<QString(int bus, int addr)>;

  TLimitChecker();  // the steady clock and the local time of the system
  explicit TLimitChecker(TClock clock);

  // Takes effect at once, also during a run; counts of reports in a row start
  // again.
  void SetLimits(const TLimitSet& limits);
  const TLimitSet& Limits() const { return FLimits; }
  // Gives the node names for trips; without one, trips carry no name.
  void SetNameLookup(TNameLookup lookup) { FNameLookup = std::move(lookup); }

  // A run begins: the given (ticked) nodes are watched for silence from now.
  void Start(const std::vector<std::pair<int, int>>& watched);
  // The run is over; nothing is checked until the next Start.
  void Stop();
  bool Running() const { return FRunning; }
  bool Tripped() const { return FTripped; }

  // A node ticked during the run is watched from now; an unticked one is no
  // longer watched.
  void Watch(int bus, int addr, bool watched);

  // A report arrived. Measurement reports are checked (temperature first,
  // then current); every report of a watched node ends its silence.
  std::optional<TLimitTrip> Report(const TReport& report);
  // The run timer ticked: the first watched node silent for longer than its
  // limit, if any.
  std::optional<TLimitTrip> Tick();

 private:
  using TNodeKey = std::pair<int, int>;
  using TCountKey = std::pair<TNodeKey, TLimitKind>;

  bool Checking() const { return FRunning && !FTripped; }
  // Counts one value above or not above the rule; true once the count
  // reaches the rule's Consecutive.
  bool CountOver(const TNodeKey& node, TLimitKind kind, bool over, int consecutive);
  TLimitTrip Trip(const TNodeKey& node, TLimitKind kind, double value, double limit);

  TClock FClock;
  TNameLookup FNameLookup;
  TLimitSet FLimits;
  bool FRunning = false;
  bool FTripped = false;
  std::map<TCountKey, int> FOverCounts;
  std::map<TNodeKey, std::int64_t> FQuietSince;  // watched nodes: last report, or when watching began
};
