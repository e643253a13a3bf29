// The payload of closed series chunks kept on disk instead of in memory, so
// that a run of days holds in memory only the summaries of its points and
// the chunks being drawn.
//
// A chunk's payload (its time offsets and raw values) goes into a slot of a
// spill file of the pager's own: a temporary file in a folder given at the
// start, without a name where the system allows, so that nothing is left
// behind when the program ends or is killed. Every slot has room for a full
// chunk; the slots of a store that goes are used again.
//
// The stores keep their closed chunks in memory while the payload the
// pager's stores hold in memory stays within a budget of its own, so that a
// run of a few hours draws as fast as without a pager; beyond it each store
// that closes a chunk moves its oldest ones out.
//
// Reading a slot back loads it into a cache shared by every store of the
// pager. What Load returns stays valid until the next Trim, which drops the
// least recently used payloads until the cache is within its budget; the
// stores trim when one of their reads is done, so that one read may hold
// more than the budget while it lasts.
//
// A spill file that cannot be made or written (an unwritable folder, a full
// disk) makes Store refuse from then on: the chunks stay in memory, as
// without a pager. A slot that cannot be read back gives zeros and says why
// in Problem.
#pragma once

#include <QString>
#include <QTemporaryFile>
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

// The points of one chunk as two plain arrays.
class TPointArrays {
 public:
  std::uint32_t Size() const { return static_cast<std::uint32_t>(FRaws.size()); }
  std::uint32_t Capacity() const { return static_cast<std::uint32_t>(FRaws.capacity()); }
  const std::uint32_t* Offsets() const { return FOffsets.data(); }
  const std::int16_t* Raws() const { return FRaws.data(); }
  void Reserve(std::uint32_t capacity);
  void Append(std::uint32_t offset, std::int16_t raw);
  void Resize(std::uint32_t size);
  std::uint32_t* MutableOffsets() { return FOffsets.data(); }
  std::int16_t* MutableRaws() { return FRaws.data(); }
  // Gives the memory back.
  void Release();
  std::size_t MemoryBytes() const;

 private:
  std::vector<std::uint32_t> FOffsets;
  std::vector<std::int16_t> FRaws;
};

class TChunkPager {
 public:
  static constexpr std::size_t DefaultCacheBytes = std::size_t{32} << 20;
  static constexpr std::size_t DefaultResidentBytes = std::size_t{64} << 20;

  // `slotPoints`: the most points a chunk holds.
  TChunkPager(const QString& folder, std::uint32_t slotPoints, std::size_t cacheBytes = DefaultCacheBytes,
              std::size_t residentBytes = DefaultResidentBytes);
  TChunkPager(const TChunkPager&) = delete;
  TChunkPager& operator=(const TChunkPager&) = delete;

  // The payload the stores keep in memory, as they tell it.
  void AddResident(std::size_t bytes) { FResidentBytes += bytes; }
  void RemoveResident(std::size_t bytes) { FResidentBytes -= bytes; }
  bool OverResidentBudget() const { return FResidentBytes > FResidentBudget; }

  // Writes the points to a free slot and returns it; -1 when the spill file
  // cannot take them (nothing is written then, and nothing from then on).
  std::int64_t Store(const TPointArrays& points);
  // The `count` points of a slot.
  const TPointArrays& Load(std::int64_t slot, std::uint32_t count);
  // The slot is free for other chunks; its payload leaves the cache.
  void Free(std::int64_t slot);
  // Drops the least recently used payloads until the cache is within its budget.
  void Trim();
  // Changes whenever a payload leaves the cache, so that a reader can tell
  // whether what Load gave it is still there.
  std::uint64_t Generation() const { return FGeneration; }

  std::size_t CachedBytes() const { return FCachedBytes; }
  std::int64_t SlotsInUse() const { return FSlots - static_cast<std::int64_t>(FFreeSlots.size()); }
  // Why the spill file refuses or a slot read back as zeros; empty while all is well.
  const QString& Problem() const { return FProblem; }

 private:
  struct TCached {
    TPointArrays Points;
    std::list<std::int64_t>::iterator Use;
  };

  std::int64_t FreeSlot();
  qint64 SlotBytes() const;
  bool WriteSlot(std::int64_t slot, const TPointArrays& points);
  void ReadSlot(std::int64_t slot, std::uint32_t count, TPointArrays& points);
  void Drop(std::unordered_map<std::int64_t, TCached>::iterator entry);

  const std::uint32_t FSlotPoints;
  const std::size_t FBudget;
  const std::size_t FResidentBudget;
  std::size_t FResidentBytes = 0;
  QTemporaryFile FFile;
  bool FUsable = false;
  std::int64_t FSlots = 0;  // made so far, free or not
  std::vector<std::int64_t> FFreeSlots;
  std::unordered_map<std::int64_t, TCached> FCache;
  std::list<std::int64_t> FUses;  // the cached slots, the most recently used first
  std::size_t FCachedBytes = 0;
  std::uint64_t FGeneration = 0;
  QString FProblem;
};
