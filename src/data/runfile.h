// A run file: every value the board reported from Start to Stop, kept in an
// SQLite database in WAL mode, named after the run's local start time
// ("runs/2026-12-11_190412.sqlite", "_2" and on when the name is taken).
//
// Tables:
//   Run     one row: StartTime and EndTime (milliseconds since the Unix
//           epoch; EndTime is the last commit until the recording ends),
//           Ended (1 once it ended normally), DroppedPoints (values that did
//           not fit the recorder's buffer while the disk lagged), the bus
//           settings as the configuration columns, and InsCount, the
//           program's word count.
//   Node    the node list as it was at Start: Position (0 up, list order),
//           NodeName, Channel, Addr, Angle, Interv.
//   Series  per series (Bus, Addr, Kind): Points, FirstTime, LastTime; kept
//           in step with Point by every commit, so that listing a run's
//           series never reads its points.
//   Event   what happened to the run besides its values, one row each (a
//           limit that stopped the board): Time (ms since the Unix epoch),
//           Bus, Addr, NodeName (empty for a node not in the list), Kind
//           ("temperature", "current", "silence"), Value and "Limit" in the
//           kind's unit (degrees Celsius, amperes, milliseconds), and Text,
//           the line the status line showed. Files of format 1 have none.
//   Point   one row per value: Time (ms since the Unix epoch), Bus, Addr,
//           Kind (0 PWM, 1 Pos, 2 Current, 3 Temp) and Value (real, as the
//           chart plots it).
//
// Point is kept small, 18 to 19 bytes a value on disk (19 for 9 hours of two
// nodes reporting every millisecond, 200,000,000 values): it is a WITHOUT ROWID
// table clustered by (Bus, Addr, Kind, RunMs, Seq), so it is its own index
// for reading one series' points of a time span, and stores only
//   RunMs  milliseconds since the run's StartTime (4 bytes for runs of up to
//          24 days, where an absolute time takes 6),
//   Seq    0, or 1, 2, ... for further values of the series at the same
//          millisecond (0 takes no byte),
//   Raw    the value in its kind's unit as an integer (tenths of a degree,
//          hundredths of an ampere, degrees Celsius; 1 or 2 bytes where a
//          real takes 8), or the value itself as a real when it is no whole
//          number of that unit.
// Time and Value are virtual columns computed from these, so `SELECT Time,
// Bus, Addr, Kind, Value FROM Point` reads what the chart plotted (but for
// the sign of a -0, which the REAL type drops; readers here decode Raw
// themselves); a query that must be fast selects on RunMs, the stored key.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "records.h"
#include "runsql.h"

// What a run file keeps about its run besides the points.
struct TRunInfo {
  std::int64_t StartTime = 0;   // ms since the Unix epoch
  TConfigStu Config;            // the bus settings
  std::vector<TNodeStu> Nodes;  // the node list in list order
  std::int32_t InsCount = 0;
};

// The Run row and the node list as a reader finds them.
struct TRunRow {
  TRunInfo Info;
  std::int64_t EndTime = 0;  // ms since the Unix epoch
  bool Ended = false;
  std::int64_t DroppedPoints = 0;
};

struct TRunSeriesKey {
  std::int32_t Bus = 0;
  std::int32_t Addr = 0;
  std::int32_t Kind = 0;
  bool operator==(const TRunSeriesKey& other) const {
    return Bus == other.Bus && Addr == other.Addr && Kind == other.Kind;
  }
  bool operator!=(const TRunSeriesKey& other) const { return !(*this == other); }
  bool operator<(const TRunSeriesKey& other) const {
    if (Bus != other.Bus) return Bus < other.Bus;
    if (Addr != other.Addr) return Addr < other.Addr;
    return Kind < other.Kind;
  }
};

struct TRunSeries {
  TRunSeriesKey Key;
  std::int64_t Points = 0;
  std::int64_t FirstTime = 0;  // ms since the Unix epoch
  std::int64_t LastTime = 0;
};

struct TRunEvent {
  std::int64_t Time = 0;  // ms since the Unix epoch
  std::int32_t Bus = 0;
  std::int32_t Addr = 0;
  QString NodeName;
  QString Kind;
  double Value = 0;
  double Limit = 0;
  QString Text;
};

struct TRunPoint {
  std::int64_t Time;  // ms since the Unix epoch
  double Value;       // as the chart plots it
  TRunSeriesKey Key;
};

// PRAGMA application_id of a run file ("KRUN") and the format its
// user_version gives.
constexpr std::int32_t RunFileApplicationId = 0x4B52554E;
constexpr std::int32_t RunFileFormat = 2;
// The first format with the Event table.
constexpr std::int32_t RunFileFormatWithEvents = 2;

extern const char* const RunFileSuffix;   // ".sqlite"
extern const char* const RunsFolderName;  // "runs", the folder beside the database file

// "yyyy-MM-dd_HHmmss" of the local time of a moment (ms since the Unix epoch).
QString RunFileBaseName(std::int64_t startTime);

// The statements that make the tables of a run that started at `startTime`.
QStringList RunFileSchema(std::int64_t startTime);

// A point's RunMs from its time and the run's start, and back; both
// saturate instead of overflowing on times from a damaged file or a wrong
// clock.
std::int64_t RunMsOfTime(std::int64_t time, std::int64_t startTime);
std::int64_t TimeOfRunMs(std::int64_t runMs, std::int64_t startTime);

// A value as the integer Raw of its kind: true and `raw` set when the value
// is a whole number of the kind's unit that Value gives back exactly.
bool RawOfValue(std::int32_t kind, double value, std::int64_t& raw);
// The value an integer Raw of the kind stands for (the raw value times the
// unit, as the chart plots it).
double ValueOfRaw(std::int32_t kind, std::int64_t raw);
