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

void TPointArrays::Resize(std::uint32_t size) {
  FOffsets.resize(size);
  FRaws.resize(size);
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
  constexpr qint64 pageBytes = qint64{PagePoints} * qint64(sizeof(std::uint32_t) + sizeof(std::int16_t));
  return (slot * SlotPages() + page) * pageBytes;
}

std::int64_t TChunkPager::FreeSlot() {
  if (FFreeSlots.empty()) return FSlots++;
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

void TChunkPager::ReadPage(std::int64_t slot, std::uint32_t page, TCached& cached) {
  iovec parts[] = {{cached.Offsets, sizeof(cached.Offsets)}, {cached.Raws, sizeof(cached.Raws)}};
  const qint64 bytes = sizeof(cached.Offsets) + sizeof(cached.Raws);
  ++FPagesRead;
  const ssize_t read = preadv(FFile.handle(), parts, 2, PageAt(slot, page));
  if (read == bytes) return;
  // Zeros keep the offsets in order, which the searches rely on.
  std::fill(std::begin(cached.Offsets), std::end(cached.Offsets), 0u);
  std::fill(std::begin(cached.Raws), std::end(cached.Raws), std::int16_t{0});
  FProblem = QStringLiteral("cannot read the spill file: %1")
                 .arg(read < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("it ends early"));
}

TPointRun TChunkPager::LoadPage(std::int64_t slot, std::uint32_t page, std::uint32_t count) {
  const std::int64_t key = slot * SlotPages() + page;
  const std::uint32_t first = page * PagePoints, end = std::min(count, first + PagePoints);
  auto [found, added] = FCache.try_emplace(key);
  TCached& cached = found->second;
  if (added) {
    cached.Key = key;
    ReadPage(slot, page, cached);
    FCachedBytes += sizeof(TCached);
  } else {
    Unlink(cached);
  }
  LinkAsNewest(cached);
  return {cached.Offsets, cached.Raws, first, end};
}

void TChunkPager::Advise(std::int64_t slot, std::uint32_t page) {
  if (!FUsable || FCache.count(slot * SlotPages() + page) != 0) return;
  posix_fadvise(FFile.handle(), PageAt(slot, page), PageAt(0, 1), POSIX_FADV_WILLNEED);
}

void TChunkPager::Unlink(TCached& cached) {
  (cached.Newer ? cached.Newer->Older : FNewest) = cached.Older;
  (cached.Older ? cached.Older->Newer : FOldest) = cached.Newer;
  cached.Newer = cached.Older = nullptr;
}

void TChunkPager::LinkAsNewest(TCached& cached) {
  cached.Older = FNewest;
  (FNewest ? FNewest->Newer : FOldest) = &cached;
  FNewest = &cached;
}

void TChunkPager::Drop(TCache::iterator entry) {
  FCachedBytes -= sizeof(TCached);
  Unlink(entry->second);
  FCache.erase(entry);
  ++FGeneration;
}

void TChunkPager::Free(std::int64_t slot) {
  for (std::int64_t key = slot * SlotPages(); key < (slot + 1) * SlotPages(); ++key) {
    const auto found = FCache.find(key);
    if (found != FCache.end()) Drop(found);
  }
  FFreeSlots.push_back(slot);
}

void TChunkPager::Trim() {
  while (FCachedBytes > FBudget && FOldest) Drop(FCache.find(FOldest->Key));
}
