/*
 * Turns "part:what" texts into corruptions and applies them to what the board keeps.
 * ParseCorruption yields a part and a 0-based index. TCorruptions holds the list, and each of
 * Word, Node and Settings asks Has whether its index is listed and, if so, flips one bit. Settings
 * first converts the block to its payload bytes, so that each setting's bit is flipped where that
 * setting sits on the wire.
 */
#include "corruption.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

constexpr std::uint32_t WordBit = 0x200;
constexpr std::uint8_t AddrBit = 0x01;

// Where each setting sits in the bus-configuration block: its payload byte
// and its lowest bit there, in the order of SettingNames().
struct TSettingBit {
  int Byte;
  std::uint8_t Mask;
};
// Entry i belongs to SettingNames()[i]. For example, "Pri" at index 2 flips byte 3 mask 0x01. The
// loop in Settings is bounded by SettingNames().size(), so this table needs at least as many
// entries.
const TSettingBit SettingBits[] = {{1, 0x01}, {2, 0x01}, {3, 0x01}, {3, 0x80}, {4, 0x01}, {4, 0x02}, {4, 0x04}};

// A number from 1 up, without sign or blanks.
std::optional<std::size_t> Ordinal(const std::string& text) {
  // A limit of nine digits keeps the value within any unsigned long, so strtoul cannot overflow.
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  // Counting starts at 1, so "0" is rejected. "3" becomes index 2.
  if (value == 0) return std::nullopt;
  return static_cast<std::size_t>(value - 1);
}

}  // namespace

const std::vector<std::string>& SettingNames() {
  static const std::vector<std::string> names = {"CANBaud",   "RS485Baud", "Pri",   "IsExtID",
                                                 "AutoStart", "AutoRpt",   "PWMRpt"};
  return names;
}

std::optional<TCorruption> ParseCorruption(const std::string& text) {
  // The text is split at the first colon. Something like "node:" leaves an empty number, which
  // Ordinal rejects.
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string part = text.substr(0, colon);
  const std::string what = text.substr(colon + 1);
  if (part == "setting") {
    // Names must match exactly, including letter case.
    const auto found = std::find(SettingNames().begin(), SettingNames().end(), what);
    if (found == SettingNames().end()) return std::nullopt;
    return TCorruption{TCorruptPart::Setting, static_cast<std::size_t>(found - SettingNames().begin())};
  }
  const std::optional<std::size_t> index = Ordinal(what);
  if (!index) return std::nullopt;
  if (part == "word") return TCorruption{TCorruptPart::Word, *index};
  if (part == "node") return TCorruption{TCorruptPart::Node, *index};
  return std::nullopt;
}

bool TCorruptions::Has(TCorruptPart part, std::size_t index) const {
  // A linear search over the list. A corruption listed twice still flips its bit only once.
  return std::find(FCorruptions.begin(), FCorruptions.end(), TCorruption{part, index}) != FCorruptions.end();
}

std::uint32_t TCorruptions::Word(std::size_t index, std::uint32_t word) const {
  return Has(TCorruptPart::Word, index) ? word ^ WordBit : word;
}

TNodeEntry TCorruptions::Node(std::size_t index, TNodeEntry node) const {
  // Flips the lowest address bit, so address 4 is kept as 5.
  if (Has(TCorruptPart::Node, index)) node.Addr ^= AddrBit;
  return node;
}

// The block goes through its payload bytes, where each setting has its bits.
TBusConfigBlock TCorruptions::Settings(const TBusConfigBlock& block) const {
  TPayloadStu payload;
  WriteBusConfig(payload, block);
  for (std::size_t i = 0; i < SettingNames().size(); ++i) {
    if (Has(TCorruptPart::Setting, i)) payload.Bytes[SettingBits[i].Byte] ^= SettingBits[i].Mask;
  }
  return ReadBusConfig(payload);
}
