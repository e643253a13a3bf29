#include "chunkpager.h"

#include <QDir>
#include <algorithm>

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

qint64 TChunkPager::SlotBytes() const {
  return qint64{FSlotPoints} * qint64(sizeof(std::uint32_t) + sizeof(std::int16_t));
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
  FProblem = QStringLiteral("cannot write the spill file: %1").arg(FFile.errorString());
  return -1;
}

// The offsets first, then the raw values, each at its place in the slot.
bool TChunkPager::WriteSlot(std::int64_t slot, const TPointArrays& points) {
  const qint64 at = slot * SlotBytes();
  const qint64 offsetBytes = qint64{points.Size()} * qint64(sizeof(std::uint32_t));
  const qint64 rawBytes = qint64{points.Size()} * qint64(sizeof(std::int16_t));
  return FFile.seek(at) && FFile.write(reinterpret_cast<const char*>(points.Offsets()), offsetBytes) == offsetBytes &&
         FFile.seek(at + qint64{FSlotPoints} * qint64(sizeof(std::uint32_t))) &&
         FFile.write(reinterpret_cast<const char*>(points.Raws()), rawBytes) == rawBytes && FFile.flush();
}

void TChunkPager::ReadSlot(std::int64_t slot, std::uint32_t count, TPointArrays& points) {
  points.Resize(count);
  const qint64 at = slot * SlotBytes();
  const qint64 offsetBytes = qint64{count} * qint64(sizeof(std::uint32_t));
  const qint64 rawBytes = qint64{count} * qint64(sizeof(std::int16_t));
  const bool read = FFile.seek(at) &&
                    FFile.read(reinterpret_cast<char*>(points.MutableOffsets()), offsetBytes) == offsetBytes &&
                    FFile.seek(at + qint64{FSlotPoints} * qint64(sizeof(std::uint32_t))) &&
                    FFile.read(reinterpret_cast<char*>(points.MutableRaws()), rawBytes) == rawBytes;
  if (read) return;
  // Zeros keep the offsets in order, which the searches rely on.
  std::fill_n(points.MutableOffsets(), count, 0u);
  std::fill_n(points.MutableRaws(), count, std::int16_t{0});
  FProblem = QStringLiteral("cannot read the spill file: %1").arg(FFile.errorString());
}

const TPointArrays& TChunkPager::Load(std::int64_t slot, std::uint32_t count) {
  auto found = FCache.find(slot);
  if (found != FCache.end()) {
    FUses.splice(FUses.begin(), FUses, found->second.Use);
    return found->second.Points;
  }
  FUses.push_front(slot);
  TCached& cached = FCache[slot];
  cached.Use = FUses.begin();
  ReadSlot(slot, count, cached.Points);
  FCachedBytes += cached.Points.MemoryBytes();
  return cached.Points;
}

void TChunkPager::Drop(std::unordered_map<std::int64_t, TCached>::iterator entry) {
  FCachedBytes -= entry->second.Points.MemoryBytes();
  FUses.erase(entry->second.Use);
  FCache.erase(entry);
  ++FGeneration;
}

void TChunkPager::Free(std::int64_t slot) {
  const auto found = FCache.find(slot);
  if (found != FCache.end()) Drop(found);
  FFreeSlots.push_back(slot);
}

void TChunkPager::Trim() {
  while (FCachedBytes > FBudget && !FUses.empty()) Drop(FCache.find(FUses.back()));
}
