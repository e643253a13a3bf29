// Faults of single nodes, for trying out what the program does when a servo
// overheats, overloads or drops off its bus: a heated node reports a
// temperature and/or a current of the operator's choosing instead of the
// modelled ones; a silenced node sends no report at all (its position,
// measurement and PWM reports are left out). A fault begins a given time
// after the board's program starts, counted afresh at every Start, or on
// demand: from a SIGUSR1 to the simulator until a SIGUSR2.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame.h"

struct TFaultStart {
  bool OnDemand = false;
  std::uint64_t AfterMs = 0;  // after each Start of the program, when not on demand

  bool operator==(const TFaultStart& o) const { return OnDemand == o.OnDemand && AfterMs == o.AfterMs; }
};

struct THeatFault {
  int Bus = 0;
  int Addr = 0;
  TFaultStart Start;
  std::optional<int> TempC;              // -126 to 127: -128 and -127 mark position and PWM reports
  std::optional<int> CurrentHundredths;  // 0 to 32767, hundredths of an ampere

  bool operator==(const THeatFault& o) const {
    return Bus == o.Bus && Addr == o.Addr && Start == o.Start && TempC == o.TempC &&
           CurrentHundredths == o.CurrentHundredths;
  }
};

struct TSilenceFault {
  int Bus = 0;
  int Addr = 0;
  TFaultStart Start;

  bool operator==(const TSilenceFault& o) const { return Bus == o.Bus && Addr == o.Addr && Start == o.Start; }
};

// "BUS:ADDR:WHEN:TEMP:CURRENT" and "BUS:ADDR:WHEN". BUS and ADDR are decimal
// (0 to 255), WHEN is milliseconds after Start or "usr1" for on demand, TEMP
// whole degrees Celsius, CURRENT amperes with at most two decimals; one of
// TEMP and CURRENT may be empty. None for any other text.
std::optional<THeatFault> ParseHeatFault(const std::string& text);
std::optional<TSilenceFault> ParseSilenceFault(const std::string& text);

class TNodeFaults {
 public:
  TNodeFaults() = default;
  TNodeFaults(std::vector<THeatFault> heats, std::vector<TSilenceFault> silences);

  // Switches the faults that wait for a demand on or off.
  void SetDemanded(bool on) { FDemanded = on; }
  bool Demanded() const { return FDemanded; }

  // A measurement report of a heated node, made `sinceStartMs` after the
  // program's Start, gets the fault's temperature and current; any other
  // report stays as it is.
  void Heat(TPayloadStu& report, std::uint64_t sinceStartMs) const;
  // Whether the report's node is silent at that time.
  bool Silenced(const TPayloadStu& report, std::uint64_t sinceStartMs) const;

 private:
  bool Begun(const TFaultStart& start, std::uint64_t sinceStartMs) const;

  std::vector<THeatFault> FHeats;
  std::vector<TSilenceFault> FSilences;
  bool FDemanded = false;
};
