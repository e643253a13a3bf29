/*
 * Finds the lowest and highest of a run of 16-bit values eight lanes at a time. It also keeps
 * TBlockRanges' four arrays in one block laid out by FCapacity. Reserve and MoveTo both build a
 * new object for the new layout, copy the blocks into it through CopyBlocksTo, and move-assign it
 * in. StartBlock opens a block and AddToLastBlock widens it.
 */
#include "blockranges.h"

#include <algorithm>
#include <cstring>

namespace {

// Eight values side by side: the compiler takes the lowest or highest of two
// such in one instruction where the processor has one (SSE2, NEON).
constexpr int Lanes = 8;
using TLanes = std::int16_t __attribute__((vector_size(Lanes * sizeof(std::int16_t))));

TLanes LanesAt(const std::int16_t* values) {
  TLanes lanes;
  // memcpy loads eight values from any 16-bit alignment, which a direct vector read would not
  // allow.
  std::memcpy(&lanes, values, sizeof lanes);
  return lanes;
}

// Folds the values [first, last) into `pick` (the lower or the higher of
// two, for single values and for lanes alike).
template <typename TPick>
std::int16_t Fold(const std::int16_t* first, const std::int16_t* last, TPick pick) {
  std::int16_t result = *first;
  // With 19 values, the lanes fold values 0-7 with 8-15 and are then reduced to one value, and the
  // loop below takes values 16-18 one by one.
  if (last - first >= Lanes) {
    TLanes lanes = LanesAt(first);
    for (first += Lanes; last - first >= Lanes; first += Lanes) lanes = pick(lanes, LanesAt(first));
    for (int k = 0; k < Lanes; ++k) result = pick(result, lanes[k]);
  }
  for (; first < last; ++first) result = pick(result, *first);
  return result;
}

}  // namespace

std::int16_t LowestOf(const std::int16_t* first, const std::int16_t* last) {
  return Fold(first, last, [](auto a, auto b) { return b < a ? b : a; });
}

std::int16_t HighestOf(const std::int16_t* first, const std::int16_t* last) {
  return Fold(first, last, [](auto a, auto b) { return b > a ? b : a; });
}

// The one moved from holds nothing.
TBlockRanges& TBlockRanges::operator=(TBlockRanges&& other) noexcept {
  FOwned = std::move(other.FOwned);
  FValues = std::exchange(other.FValues, nullptr);
  FSize = std::exchange(other.FSize, 0);
  FCapacity = std::exchange(other.FCapacity, 0);
  return *this;
}

void TBlockRanges::Reserve(std::uint32_t blocks) {
  if (blocks <= FCapacity) return;
  TBlockRanges grown;
  // Each block takes three 16-bit units (two values and two place bytes), so 100 blocks take 300
  // units; the size_t keeps the product from overflowing 32 bits.
  grown.FOwned = std::make_unique<std::int16_t[]>(std::size_t{blocks} * BytesPerBlock / sizeof(std::int16_t));
  grown.FValues = grown.FOwned.get();
  grown.FCapacity = blocks;
  CopyBlocksTo(grown);
  *this = std::move(grown);
}

void TBlockRanges::MoveTo(void* memory) {
  TBlockRanges moved;
  moved.FValues = static_cast<std::int16_t*>(memory);
  moved.FCapacity = FSize;
  CopyBlocksTo(moved);
  *this = std::move(moved);
}

void TBlockRanges::CopyBlocksTo(TBlockRanges& to) const {
  to.FSize = FSize;
  if (FSize == 0) return;
  std::copy_n(Lowest(), FSize, to.FValues);
  // The source and the destination are laid out by different capacities, so each array's offset is
  // taken from its own object.
  std::copy_n(Highest(), FSize, to.FValues + to.FCapacity);
  std::copy_n(Places(), FSize, to.Places());
  std::copy_n(Places() + FCapacity, FSize, to.Places() + to.FCapacity);
}

void TBlockRanges::StartBlock(std::int16_t raw) {
  // A one-point block is its own lowest and highest, at place 0.
  FValues[FSize] = raw;
  FValues[FCapacity + FSize] = raw;
  Places()[FSize] = 0;
  Places()[FCapacity + FSize] = 0;
  ++FSize;
}

void TBlockRanges::AddToLastBlock(std::int16_t raw, std::uint8_t at) {
  const std::uint32_t last = FSize - 1;
  std::int16_t& lowest = FValues[last];
  std::int16_t& highest = FValues[FCapacity + last];
  // Strict comparisons keep the first point's place when values tie.
  if (raw < lowest) {
    lowest = raw;
    Places()[last] = at;
  }
  if (raw > highest) {
    highest = raw;
    Places()[FCapacity + last] = at;
  }
}
