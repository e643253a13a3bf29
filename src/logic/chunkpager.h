// The payload of closed series chunks kept on disk instead of in memory, so
// that a run of days holds in memory only the summaries of its points and
// the parts of chunks being drawn.
//
// A chunk's payload (its time offsets and raw values) goes into a slot of a
// spill file of the pager's own: a temporary file in a folder given at the
// start, without a name where the system allows, so that nothing is left
// behind when the program ends or is killed. Every slot has room for a full
// chunk; the slots of a store that goes are used again.
//
// A slot is laid out in pages of 256 points, each page its offsets and then
// its raw values, and is read back a page at a time: drawing a long span
// needs the points around each column's ends, not whole chunks. A reader
// that needs many pages of a slot (a chunk holding several column ends, an
// export) has the whole slot read at once instead.
//
// The stores keep their closed chunks in memory while the payload the
// pager's stores hold in memory stays within a budget of its own, so that a
// run of a few hours draws as fast as without a pager; beyond it each store
// that closes a chunk moves its oldest ones out.
//
// Reading a page back loads it into a cache shared by every store of the
// pager. What LoadPage returns stays valid until the next Trim, which drops
// the least recently used pages until the cache is within its budget; the
// stores trim when one of their reads is done, so that one read may hold
// more than the budget while it lasts. A hit stamps only its own entry with
// the time of use, where a list in the order of use would relink two
// neighbours lying anywhere in memory: a drawing of a long span hits the
// cache at thousands of column ends. Dropped entries are kept as spares
// (up to an eighth of the budget for each kind, pages and whole slots) and
// take the next reads, so that a drawing that reads more than the cache
// holds does not allocate and clear memory for every read.
//
// While a chart thins its series on two threads, both read pages at once,
// each of its own stores' slots: a hit then takes no lock and touches only
// its own entry, a read from the file takes a lock, and the cache is trimmed
// when both are done.
//
// A spill file that cannot be made or written (an unwritable folder, a full
// disk) makes Store refuse from then on: the chunks stay in memory, as
// without a pager. A page that cannot be read back gives zeros and says why
// in Problem.
#pragma once

#include <sys/uio.h>

#include <QString>
#include <QTemporaryFile>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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
  // Gives the memory back.
  void Release();
  std::size_t MemoryBytes() const;

 private:
  std::vector<std::uint32_t> FOffsets;
  std::vector<std::int16_t> FRaws;
};

// Some consecutive points of a chunk, [First, End), where they lie in
// memory: the point at index i of the chunk is at i - First.
struct TPointRun {
  const std::uint32_t* Offsets;
  const std::int16_t* Raws;
  std::uint32_t First, End;
  std::uint32_t Offset(std::uint32_t index) const { return Offsets[index - First]; }
  std::int16_t Raw(std::uint32_t index) const { return Raws[index - First]; }
};

class TChunkPager {
 public:
  static constexpr std::uint32_t PagePoints = 256;
  static constexpr qint64 PageBytes = qint64{PagePoints} * qint64(sizeof(std::uint32_t) + sizeof(std::int16_t));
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
  // The points of page `page` of a slot whose chunk holds `count` points.
  // With `wholeSlot`, a page not in the cache comes with every page of the
  // slot, in one read: cheaper than reading several of them one by one.
  TPointRun LoadPage(std::int64_t slot, std::uint32_t page, std::uint32_t count, bool wholeSlot = false);
  // Asks the system to start reading a page that is not in the cache, so
  // that many pages needed soon come from the disk at once, not one by one.
  void Advise(std::int64_t slot, std::uint32_t page, bool wholeSlot = false);
  // While one lives, several threads may read pages at once, each the slots
  // of stores of its own (a store is read by one thread at a time), and the
  // cache is trimmed when it ends instead of by the readers: what LoadPage
  // gave any of them stays valid until then.
  class TSharedReads {
   public:
    explicit TSharedReads(TChunkPager& pager);
    ~TSharedReads();
    TSharedReads(const TSharedReads&) = delete;
    TSharedReads& operator=(const TSharedReads&) = delete;

   private:
    TChunkPager& FPager;
  };

  // The slot is free for other chunks; its payload leaves the cache.
  void Free(std::int64_t slot);
  // Drops the least recently used payloads while the cache is over its
  // budget, down to seven eighths of it, so that a cache kept full sorts
  // its entries by use once in many reads, not at every one. Nothing while
  // reads are shared.
  void Trim();
  // Changes whenever a payload leaves the cache, so that a reader can tell
  // whether what Load gave it is still there.
  std::uint64_t Generation() const { return FGeneration; }

  std::size_t CachedBytes() const { return FCachedBytes; }
  // The reads of the spill file so far (one read may bring several pages).
  std::int64_t Reads() const { return FReads; }
  std::int64_t SlotsInUse() const { return FSlots - static_cast<std::int64_t>(FFreeSlots.size()); }
  // Why the spill file refuses or a slot read back as zeros; empty while all is well.
  const QString& Problem() const { return FProblem; }

 private:
  // A page, or all pages of a slot, in the cache, with when it was last
  // used (a count of uses) and its place among the cached entries. An entry
  // stays in place while it is cached, so what LoadPage gave stays valid.
  // It holds the memory of its arrays' capacity.
  struct TCached {
    std::vector<std::uint32_t> Offsets;
    std::vector<std::int16_t> Raws;
    std::int64_t Key;
    std::uint64_t LastUse = 0;
    std::size_t EntryAt = 0;
    std::size_t Bytes() const {
      return Offsets.capacity() * sizeof(std::uint32_t) + Raws.capacity() * sizeof(std::int16_t);
    }
    std::size_t ReadBytes() const {
      return Offsets.size() * sizeof(std::uint32_t) + Raws.size() * sizeof(std::int16_t);
    }
  };
  // Entries dropped from the cache, kept with their arrays for the next
  // reads of their kind (one page, or a whole slot): a drawing that reads
  // more than the cache holds then neither allocates nor clears memory for
  // every read.
  struct TSpares {
    std::vector<std::unique_ptr<TCached>> Entries;
    std::size_t Bytes = 0;
  };

  std::int64_t FreeSlot();
  std::int64_t SlotPages() const;
  qint64 PageAt(std::int64_t slot, std::uint32_t page) const;
  bool WriteSlot(std::int64_t slot, const TPointArrays& points);
  // The cache's key of a page, and of all pages of a slot: each slot has
  // its pages' keys and then its own.
  std::int64_t PageKey(std::int64_t slot, std::uint32_t page) const { return slot * (SlotPages() + 1) + page; }
  std::int64_t SlotKey(std::int64_t slot) const { return slot * (SlotPages() + 1) + SlotPages(); }
  // The entry cached under `key`; none when there is none.
  TCached* Find(std::int64_t key) const {
    return key < static_cast<std::int64_t>(FCache.size()) ? FCache[static_cast<std::size_t>(key)].get() : nullptr;
  }
  TCached& Cached(std::int64_t key, std::int64_t slot, std::uint32_t first, std::uint32_t pages);
  TCached& NewEntry(std::int64_t key, std::uint32_t pages);
  TSpares& SparesOf(std::uint32_t pages) { return pages == 1 ? FSparePages : FSpareSlots; }
  QString ReadPages(std::int64_t slot, std::uint32_t first, std::uint32_t pages, TCached& into,
                    std::vector<iovec>& parts) const;
  void Drop(std::int64_t key);

  const std::uint32_t FSlotPoints;
  const std::size_t FBudget;
  const std::size_t FResidentBudget;
  std::size_t FResidentBytes = 0;
  QTemporaryFile FFile;
  bool FUsable = false;
  std::int64_t FSlots = 0;  // made so far, free or not
  std::vector<std::int64_t> FFreeSlots;
  // By PageKey, or by SlotKey for a slot read whole: looked up by index,
  // without hashing, as a drawing looks up the page at every column's end.
  // It has room for the keys of every slot made so far.
  std::vector<std::unique_ptr<TCached>> FCache;
  TSpares FSparePages, FSpareSlots;
  std::vector<TCached*> FEntries;  // the cached entries, in no order
  std::uint64_t FUses = 0;
  std::size_t FCachedBytes = 0;
  std::uint64_t FGeneration = 0;
  std::int64_t FReads = 0;
  std::vector<iovec> FReadParts;  // where a read puts each page's parts, kept for its capacity
  QString FProblem;
  bool FShared = false;
  std::uint64_t FSharedUse = 0;  // the use every hit is stamped with while reads are shared
  std::mutex FSharing;           // taken by reads from the file while reads are shared
};
