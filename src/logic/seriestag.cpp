/*
 * Names the series kinds and packs a node's bus code, address and series kind into one integer
 * tag, keeping only the low byte of each value.
 */
#include "seriestag.h"

namespace {

constexpr std::uint32_t ByteMask = 0xFF;
constexpr std::uint32_t NodeMask = 0xFFFF;

}  // namespace

const char* SeriesKindTitle(int kind) {
  switch (kind) {
    case KindPWM:
      return "PWM";
    case KindPos:
      return "Pos";
    case KindCurrent:
      return "Current";
    case KindTemp:
      return "Temp";
    default:
      return "";
  }
}

std::uint32_t SeriesTag(int bus, int addr, int kind) {
  return (static_cast<std::uint32_t>(bus) & ByteMask) | ((static_cast<std::uint32_t>(addr) & ByteMask) << 8) |
         ((static_cast<std::uint32_t>(kind) & ByteMask) << 16);
}

// Masking drops the kind byte, and kind 0 leaves that byte zero, so any kind of the node matches.
bool TagIsOfNode(std::uint32_t tag, int bus, int addr) { return (tag & NodeMask) == SeriesTag(bus, addr, 0); }
