// The summaries of a chunk's blocks of points: each block's lowest and
// highest raw value, and where in the block the first point with each lies.
// They are kept field by field, the lowest values side by side and the
// highest side by side, so that the extremes of a run of blocks (a pixel
// column of a long span covers dozens) are taken eight at a time.
//
// They grow in memory of their own while points come; once their chunk is
// closed they may move to memory their store keeps for all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

class TBlockRanges {
 public:
  TBlockRanges() = default;
  TBlockRanges(TBlockRanges&& other) noexcept { *this = std::move(other); }
  TBlockRanges& operator=(TBlockRanges&& other) noexcept;
  std::uint32_t Size() const { return FSize; }
  std::uint32_t Capacity() const { return FCapacity; }
  // Makes room for `blocks` blocks in all, keeping those held.
  void Reserve(std::uint32_t blocks);
  // Adds a block of one point with the value `raw`; there must be room.
  void StartBlock(std::int16_t raw);
  // Adds a point with the value `raw` at place `at` (from 1 on) of the last
  // block: the first lowest and first highest point stay where they were
  // unless the value is strictly lower or higher.
  void AddToLastBlock(std::int16_t raw, std::uint8_t at);
  // The bytes the blocks held take when moved.
  std::size_t BytesHeld() const { return std::size_t{FSize} * BytesPerBlock; }
  // Copies the blocks held to `memory` (BytesHeld() bytes, aligned for
  // 16-bit values, which must stay until this is gone), gives back the
  // memory of its own and reads them there from now on, with room for no
  // more.
  void MoveTo(void* memory);

  const std::int16_t* Lowest() const { return FValues; }
  const std::int16_t* Highest() const { return FValues + FCapacity; }
  std::uint8_t LowestAt(std::uint32_t block) const { return Places()[block]; }
  std::uint8_t HighestAt(std::uint32_t block) const { return Places()[FCapacity + block]; }

  // The bytes its arrays span, wherever they lie.
  std::size_t BytesSpanned() const { return std::size_t{FCapacity} * BytesPerBlock; }
  // Of its own memory, none once moved.
  std::size_t MemoryBytes() const { return FOwned ? BytesSpanned() : 0; }

 private:
  static constexpr std::size_t BytesPerBlock = 2 * sizeof(std::int16_t) + 2;
  // In one allocation of Capacity blocks: the lowest values, the highest
  // values, the places of the lowest, the places of the highest.
  std::uint8_t* Places() const { return reinterpret_cast<std::uint8_t*>(FValues + 2 * std::size_t{FCapacity}); }
  // Copies the blocks held into `to`, which has room for them.
  void CopyBlocksTo(TBlockRanges& to) const;
  std::unique_ptr<std::int16_t[]> FOwned;
  std::int16_t* FValues = nullptr;  // FOwned's, or where the blocks were moved to
  std::uint32_t FSize = 0, FCapacity = 0;
};

// The lowest and the highest of the values [first, last), which holds at
// least one value; taken eight at a time without a branch on the values.
std::int16_t LowestOf(const std::int16_t* first, const std::int16_t* last);
std::int16_t HighestOf(const std::int16_t* first, const std::int16_t* last);
