/*
 * Parses the --heat and --silence fault texts and applies the resulting faults to the reports the
 * board sends. ParseHeatFault and ParseSilenceFault split the text at ':' and share the
 * BUS:ADDR:WHEN parsing. TNodeFaults then checks each report against the faults for its bus and
 * address. A fault is active once its delay since Start has passed, or, for "usr1", while
 * SetDemanded is on. Heat rewrites the temperature and current of measurement reports in place;
 * Silenced tells the caller to leave a report out.
 */
#include "nodefaults.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

// -128 and -127 are kept out because byte 1, where Heat writes the temperature, is the byte
// IsMeasurement tests against the position and PWM kinds.
constexpr int MinHeatTempC = -126;
constexpr int MaxHeatTempC = 127;
constexpr long MaxCurrentHundredths = 32767;
// WHEN must fit in 32 bits, although the field that holds it is 64-bit.
constexpr std::uint64_t MaxAfterMs = 0xFFFFFFFFull;
constexpr const char* OnDemandWord = "usr1";

// Every ':' starts a new field, and empty fields are kept. "1:2:" gives three fields, the last one
// empty; "" gives one empty field.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields(1);
  for (char c : text) {
    if (c == ':') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::optional<std::uint64_t> Unsigned(const std::string& text, std::uint64_t max) {
  // Only plain digits pass, so the signs and leading spaces that strtoull would accept are
  // rejected.
  if (!AllDigits(text)) return std::nullopt;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || value > max) return std::nullopt;
  return value;
}

std::optional<int> Temperature(const std::string& text) {
  const bool negative = !text.empty() && text[0] == '-';
  // The magnitude is capped at 1000 before it is cast to int. That keeps the cast small; the real
  // range check follows.
  const std::optional<std::uint64_t> magnitude = Unsigned(negative ? text.substr(1) : text, 1000);
  if (!magnitude) return std::nullopt;
  const int value = negative ? -static_cast<int>(*magnitude) : static_cast<int>(*magnitude);
  if (value < MinHeatTempC || value > MaxHeatTempC) return std::nullopt;
  return value;
}

// Amperes with at most two decimals, as hundredths.
std::optional<int> Hundredths(const std::string& text) {
  // "12.5" splits into whole "12" and fraction "5". ".5" fails, because its whole part is empty.
  const std::size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
  if (point != std::string::npos && (fraction.empty() || fraction.size() > 2 || !AllDigits(fraction)))
    return std::nullopt;
  const std::optional<std::uint64_t> amperes = Unsigned(whole, MaxCurrentHundredths);
  if (!amperes) return std::nullopt;
  // The fraction is padded to two digits: "5" becomes "50", so "12.5" is 12 * 100 + 50 = 1250
  // hundredths.
  const std::uint64_t value = *amperes * 100 + (fraction.empty() ? 0 : std::stoul((fraction + "0").substr(0, 2)));
  // The whole part alone may reach 32767 amperes, so the sum is checked again here. "327.68" gives
  // 32768 and fails.
  if (value > MaxCurrentHundredths) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<TFaultStart> Start(const std::string& text) {
  // On-demand faults keep AfterMs at 0; Begun does not read it for them.
  if (text == OnDemandWord) return TFaultStart{true, 0};
  const std::optional<std::uint64_t> after = Unsigned(text, MaxAfterMs);
  if (!after) return std::nullopt;
  return TFaultStart{false, *after};
}

// BUS:ADDR:WHEN, the fields every fault begins with.
template <typename Fault>
bool ParseNodeAndStart(const std::vector<std::string>& fields, Fault& fault) {
  // Indexes fields 0 to 2, so callers check the field count first. The && in the callers ensures
  // this.
  const std::optional<std::uint64_t> bus = Unsigned(fields[0], 255);
  const std::optional<std::uint64_t> addr = Unsigned(fields[1], 255);
  const std::optional<TFaultStart> start = Start(fields[2]);
  if (!bus || !addr || !start) return false;
  fault.Bus = static_cast<int>(*bus);
  fault.Addr = static_cast<int>(*addr);
  fault.Start = *start;
  return true;
}

template <typename Fault>
bool IsOfNode(const Fault& fault, const TPayloadStu& report) {
  return report.U8(2) == fault.Bus && report.U8(3) == fault.Addr;
}

// Every report that is neither a position nor a PWM report counts as a measurement.
bool IsMeasurement(const TPayloadStu& report) { return report.U8(1) != ReportKindPos && report.U8(1) != ReportKindPWM; }

}  // namespace

std::optional<THeatFault> ParseHeatFault(const std::string& text) {
  const std::vector<std::string> fields = Fields(text);
  THeatFault heat;
  if (fields.size() != 5 || !ParseNodeAndStart(fields, heat)) return std::nullopt;
  // At least one of TEMP and CURRENT must be given.
  if (fields[3].empty() && fields[4].empty()) return std::nullopt;
  // The optional is assigned inside the condition. An empty field leaves TempC unset, and Heat
  // then keeps the modelled value.
  if (!fields[3].empty() && !(heat.TempC = Temperature(fields[3]))) return std::nullopt;
  if (!fields[4].empty() && !(heat.CurrentHundredths = Hundredths(fields[4]))) return std::nullopt;
  return heat;
}

std::optional<TSilenceFault> ParseSilenceFault(const std::string& text) {
  const std::vector<std::string> fields = Fields(text);
  TSilenceFault silence;
  if (fields.size() != 3 || !ParseNodeAndStart(fields, silence)) return std::nullopt;
  return silence;
}

TNodeFaults::TNodeFaults(std::vector<THeatFault> heats, std::vector<TSilenceFault> silences)
    : FHeats(std::move(heats)), FSilences(std::move(silences)) {}

bool TNodeFaults::Begun(const TFaultStart& start, std::uint64_t sinceStartMs) const {
  return start.OnDemand ? FDemanded : sinceStartMs >= start.AfterMs;
}

// Faults are applied in list order. When two heat faults of one node are active, the later one's
// values win for each field it sets.
void TNodeFaults::Heat(TPayloadStu& report, std::uint64_t sinceStartMs) const {
  if (!IsMeasurement(report)) return;
  for (const THeatFault& heat : FHeats) {
    if (!IsOfNode(heat, report) || !Begun(heat.Start, sinceStartMs)) continue;
    // The value is stored as a byte in two's complement: -5 becomes 0xFB.
    if (heat.TempC) report.Bytes[1] = static_cast<std::uint8_t>(*heat.TempC & 0xFF);
    // The current goes into the 16-bit field at offset 6, in hundredths of an ampere.
    if (heat.CurrentHundredths) report.SetU16(6, static_cast<std::uint16_t>(*heat.CurrentHundredths));
  }
}

bool TNodeFaults::Silenced(const TPayloadStu& report, std::uint64_t sinceStartMs) const {
  // Unlike Heat, any kind of report of the node is left out, not only measurements.
  for (const TSilenceFault& silence : FSilences) {
    if (IsOfNode(silence, report) && Begun(silence.Start, sinceStartMs)) return true;
  }
  return false;
}
