#include "chunkpager.h"

#include <fcntl.h>
#include <sys/uio.h>

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <cstring>

void TPointArrays::Reserve(std::uint32_t capacity) {
  FOffsets.reserve(capacity);
  FRaws.reserve(capacity);
}

void TPointArrays::Append(std::uint32_t offset, std::int16_t raw) {
  FOffsets.push_back(offset);
  FRaws.push_back(raw);
}

void TPointArrays::Release() {
  std::vector<std::uint32_t>().swap(FOffsets);
  std::vector<std::int16_t>().swap(FRaws);
}

std::size_t TPointArrays::MemoryBytes() const {
  return FOffsets.capacity() * sizeof(std::uint32_t) + FRaws.capacity() * sizeof(std::int16_t);
}

TChunkPager::TChunkPager(const QString& folder, std::uint32_t slotPoints, std::size_t cacheBytes,
                         std::size_t residentBytes)
    : FSlotPoints(slotPoints),
      FBudget(cacheBytes),
      FResidentBudget(residentBytes),
      FFile(QDir(folder).filePath(QStringLiteral(".chunks-XXXXXX"))) {
  FUsable = FFile.open();
  if (!FUsable) FProblem = QStringLiteral("cannot make a spill file in %1: %2").arg(folder, FFile.errorString());
}

std::int64_t TChunkPager::SlotPages() const { return (std::int64_t{FSlotPoints} + PagePoints - 1) / PagePoints; }

// Where a page of a slot starts in the spill file: its offsets, then its
// raw values, each with room for a full page.
qint64 TChunkPager::PageAt(std::int64_t slot, std::uint32_t page) const {
  return (slot * SlotPages() + page) * PageBytes;
}

// A new slot's keys get room in the cache's index at once, while the slot
// is made: a drawing that shares its reads then finds the index whole, and
// never clears megabytes of it (a pointer for each page of a long run)
// while the operator waits.
std::int64_t TChunkPager::FreeSlot() {
  if (FFreeSlots.empty()) {
    FCache.resize(static_cast<std::size_t>(PageKey(FSlots + 1, 0)));
    return FSlots++;
  }
  const std::int64_t slot = FFreeSlots.back();
  FFreeSlots.pop_back();
  return slot;
}

std::int64_t TChunkPager::Store(const TPointArrays& points) {
  if (!FUsable || points.Size() > FSlotPoints) return -1;
  const std::int64_t slot = FreeSlot();
  if (WriteSlot(slot, points)) return slot;
  FFreeSlots.push_back(slot);
  FUsable = false;
  return -1;
}

// The whole slot in one write, page by page; the room a short page leaves
// is written as zeros, so that every page reads back whole.
bool TChunkPager::WriteSlot(std::int64_t slot, const TPointArrays& points) {
  static const std::uint32_t zeros[PagePoints] = {};
  std::vector<iovec> parts;
  qint64 bytes = 0;
  const auto add = [&](const void* data, std::size_t size) {
    if (size == 0) return;
    parts.push_back({const_cast<void*>(data), size});
    bytes += static_cast<qint64>(size);
  };
  for (std::uint32_t first = 0; first < points.Size(); first += PagePoints) {
    const std::uint32_t count = std::min(PagePoints, points.Size() - first);
    add(points.Offsets() + first, count * sizeof(std::uint32_t));
    add(zeros, (PagePoints - count) * sizeof(std::uint32_t));
    add(points.Raws() + first, count * sizeof(std::int16_t));
    add(zeros, (PagePoints - count) * sizeof(std::int16_t));
  }
  qint64 written = 0;
  std::size_t part = 0;
  // A write may take less than it was given; the rest follows.
  while (written < bytes) {
    const ssize_t done =
        pwritev(FFile.handle(), parts.data() + part, static_cast<int>(parts.size() - part), PageAt(slot, 0) + written);
    if (done <= 0) {
      FProblem = QStringLiteral("cannot write the spill file: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(done < 0 ? errno : ENOSPC)));
      return false;
    }
    written += done;
    for (std::size_t left = static_cast<std::size_t>(done); left > 0;) {
      const std::size_t taken = std::min(left, parts[part].iov_len);
      parts[part].iov_base = static_cast<char*>(parts[part].iov_base) + taken;
      parts[part].iov_len -= taken;
      left -= taken;
      if (parts[part].iov_len == 0) ++part;
    }
  }
  return true;
}

// The pages [first, first + pages) of a slot from the cache under `key`,
// read into it when they are not there. While reads are shared, a hit
// touches only its own entry (each slot is read by one thread) and is
// stamped with the use of the whole shared time; a read from the file takes
// the lock while it changes what all readers share, but not while it waits
// for the disk, so that two readers may wait at once.
TChunkPager::TCached& TChunkPager::Cached(std::int64_t key, std::int64_t slot, std::uint32_t first,
                                          std::uint32_t pages) {
  if (TCached* found = Find(key)) {
    found->LastUse = FShared ? FSharedUse : ++FUses;
    return *found;
  }
  std::unique_lock<std::mutex> sharing(FSharing, std::defer_lock);
  if (FShared) sharing.lock();
  TCached& read = NewEntry(key, pages);
  if (FShared) sharing.unlock();
  std::vector<iovec> ownParts;
  const QString problem = ReadPages(slot, first, pages, read, FShared ? ownParts : FReadParts);
  if (FShared) sharing.lock();
  ++FReads;
  if (!problem.isEmpty()) FProblem = problem;
  FCachedBytes += read.Bytes();
  read.EntryAt = FEntries.size();
  FEntries.push_back(&read);
  read.LastUse = FShared ? FSharedUse : ++FUses;
  return read;
}

// An entry for `pages` pages under `key`: a spare one of its kind when
// there is one.
TChunkPager::TCached& TChunkPager::NewEntry(std::int64_t key, std::uint32_t pages) {
  TSpares& spares = SparesOf(pages);
  std::unique_ptr<TCached> entry;
  if (spares.Entries.empty()) {
    entry = std::make_unique<TCached>();
  } else {
    entry = std::move(spares.Entries.back());
    spares.Entries.pop_back();
    spares.Bytes -= entry->Bytes();
  }
  entry->Key = key;
  const auto at = static_cast<std::size_t>(key);
  if (FCache.size() <= at) FCache.resize(at + 1);  // a slot never made: its read fails
  FCache[at] = std::move(entry);
  return *FCache[at];
}

// Reads the pages in one go: the offsets of each page to their place among
// the offsets, its raw values among the raw values, with `parts` saying
// where each goes. The arrays of a spare entry are cleared only where they
// grow. Returns why the read failed (the entry then holds zeros); empty
// when it did not.
QString TChunkPager::ReadPages(std::int64_t slot, std::uint32_t first, std::uint32_t pages, TCached& into,
                               std::vector<iovec>& parts) const {
  into.Offsets.resize(std::size_t{pages} * PagePoints);
  into.Raws.resize(std::size_t{pages} * PagePoints);
  parts.clear();
  for (std::uint32_t page = 0; page < pages; ++page) {
    parts.push_back({into.Offsets.data() + page * PagePoints, PagePoints * sizeof(std::uint32_t)});
    parts.push_back({into.Raws.data() + page * PagePoints, PagePoints * sizeof(std::int16_t)});
  }
  const ssize_t read = preadv(FFile.handle(), parts.data(), static_cast<int>(parts.size()), PageAt(slot, first));
  if (read == static_cast<ssize_t>(into.ReadBytes())) return {};
  const int error = errno;
  // Zeros keep the offsets in order, which the searches rely on.
  std::fill(into.Offsets.begin(), into.Offsets.end(), 0u);
  std::fill(into.Raws.begin(), into.Raws.end(), std::int16_t{0});
  return QStringLiteral("cannot read the spill file: %1")
      .arg(read < 0 ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("it ends early"));
}

TPointRun TChunkPager::LoadPage(std::int64_t slot, std::uint32_t page, std::uint32_t count, bool wholeSlot) {
  if (wholeSlot || Find(SlotKey(slot))) {
    // Only the pages the chunk filled were written.
    const TCached& all = Cached(SlotKey(slot), slot, 0, (count + PagePoints - 1) / PagePoints);
    return {all.Offsets.data(), all.Raws.data(), 0, count};
  }
  const TCached& one = Cached(PageKey(slot, page), slot, page, 1);
  const std::uint32_t first = page * PagePoints;
  return {one.Offsets.data(), one.Raws.data(), first, std::min(count, first + PagePoints)};
}

void TChunkPager::Advise(std::int64_t slot, std::uint32_t page, bool wholeSlot) {
  if (!FUsable || Find(SlotKey(slot)) || Find(PageKey(slot, page))) return;
  posix_fadvise(FFile.handle(), wholeSlot ? PageAt(slot, 0) : PageAt(slot, page),
                wholeSlot ? SlotPages() * PageBytes : PageBytes, POSIX_FADV_WILLNEED);
}

// A dropped entry becomes a spare while the spares of its kind take at
// most an eighth of the cache's budget.
void TChunkPager::Drop(std::int64_t key) {
  std::unique_ptr<TCached>& entry = FCache[static_cast<std::size_t>(key)];
  const std::size_t bytes = entry->Bytes();
  FCachedBytes -= bytes;
  // The last entry takes its place.
  FEntries[entry->EntryAt] = FEntries.back();
  FEntries[entry->EntryAt]->EntryAt = entry->EntryAt;
  FEntries.pop_back();
  TSpares& spares = SparesOf(static_cast<std::uint32_t>(entry->Offsets.size() / PagePoints));
  if (spares.Bytes + bytes <= FBudget / 8) {
    spares.Entries.push_back(std::move(entry));
    spares.Bytes += bytes;
  } else {
    entry.reset();
  }
  ++FGeneration;
}

void TChunkPager::Free(std::int64_t slot) {
  for (std::uint32_t page = 0; page < SlotPages(); ++page) {
    if (Find(PageKey(slot, page))) Drop(PageKey(slot, page));
  }
  if (Find(SlotKey(slot))) Drop(SlotKey(slot));
  FFreeSlots.push_back(slot);
}

// The cache's index already has room for every slot's keys, so no read
// moves it while others look into it.
TChunkPager::TSharedReads::TSharedReads(TChunkPager& pager) : FPager(pager) {
  FPager.FSharedUse = ++FPager.FUses;
  FPager.FShared = true;
}

TChunkPager::TSharedReads::~TSharedReads() {
  FPager.FShared = false;
  FPager.Trim();
}

void TChunkPager::Trim() {
  if (FShared || FCachedBytes <= FBudget) return;
  std::vector<std::pair<std::uint64_t, TCached*>> byUse;
  byUse.reserve(FEntries.size());
  for (TCached* entry : FEntries) byUse.emplace_back(entry->LastUse, entry);
  std::sort(byUse.begin(), byUse.end());
  const std::size_t kept = FBudget - FBudget / 8;
  for (auto oldest = byUse.begin(); FCachedBytes > kept && oldest != byUse.end(); ++oldest) Drop(oldest->second->Key);
}
