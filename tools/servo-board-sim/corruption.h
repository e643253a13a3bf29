// Corruption of what the board stores, for trying out the read-back after
// Program: the board keeps a word, a node or a setting with one bit turned
// over, so that what is read back differs from what was sent. Words turn
// bit 9 (0x012C0311 is kept as 0x012C0111), nodes bit 0 of the address, a
// setting the lowest bit of its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boardimage.h"

enum class TCorruptPart { Word, Node, Setting };

struct TCorruption {
  TCorruptPart Part = TCorruptPart::Word;
  std::size_t Index = 0;  // the word or node counted from 0, or the setting's place in SettingNames()

  bool operator==(const TCorruption& o) const { return Part == o.Part && Index == o.Index; }
};

// The settings by their names in the program's configuration table:
// CANBaud, RS485Baud, Pri, IsExtID, AutoStart, AutoRpt, PWMRpt.
const std::vector<std::string>& SettingNames();

// "word:N" and "node:N" with N counted from 1, as the program counts them,
// and "setting:NAME"; none for any other text.
std::optional<TCorruption> ParseCorruption(const std::string& text);

class TCorruptions {
 public:
  TCorruptions() = default;
  explicit TCorruptions(std::vector<TCorruption> corruptions) : FCorruptions(std::move(corruptions)) {}

  // What the board keeps of what it was sent.
  std::uint32_t Word(std::size_t index, std::uint32_t word) const;
  TNodeEntry Node(std::size_t index, TNodeEntry node) const;
  TBusConfigBlock Settings(const TBusConfigBlock& block) const;

 private:
  bool Has(TCorruptPart part, std::size_t index) const;

  std::vector<TCorruption> FCorruptions;
};
