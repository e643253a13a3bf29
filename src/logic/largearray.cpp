#include "largearray.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::size_t HugePageBytes = std::size_t{2} << 20;
// From this size on an array is mapped on its own: rounding it up to a
// huge page then wastes at most as much as the array holds.
constexpr std::size_t MappedFromBytes = std::size_t{1} << 20;
// An arena grows by an eighth of what it holds, so that its unused room
// stays within an eighth; from an extent of this size on it grows by whole
// huge pages, so that unused room stays within one.
constexpr std::size_t ExtentDivisor = 8;
constexpr std::size_t HugeExtentsFromBytes = std::size_t{256} << 10;

std::size_t RoundedToHugePages(std::size_t bytes) {
  return (bytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
}

// The first offset from `used` on at which memory from `base` on is aligned.
std::size_t AlignedOffset(const char* base, std::size_t used, std::size_t alignment) {
  const auto address = reinterpret_cast<std::uintptr_t>(base) + used;
  return used + (((address + alignment - 1) & ~(alignment - 1)) - address);
}

}  // namespace

std::size_t LargeArrayFootprint(std::size_t bytes) {
  return bytes < MappedFromBytes ? bytes : RoundedToHugePages(bytes);
}

// Maps a huge page more than asked for and gives back the parts before the
// first 2 MB boundary and after the array, so that the array starts on one.
void* AllocateLargeArray(std::size_t bytes) {
  if (bytes < MappedFromBytes) return ::operator new(bytes);
  const std::size_t size = RoundedToHugePages(bytes);
  if (size > static_cast<std::size_t>(-1) - HugePageBytes) throw std::bad_alloc();
  void* mapped = mmap(nullptr, size + HugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
  if (aligned > start) munmap(mapped, aligned - start);
  if (const std::size_t after = HugePageBytes - (aligned - start))
    munmap(reinterpret_cast<void*>(aligned + size), after);
  // A system without huge pages refuses the advice; the memory serves as it is.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeLargeArray(void* memory, std::size_t bytes) {
  if (bytes < MappedFromBytes) {
    ::operator delete(memory);
    return;
  }
  munmap(memory, RoundedToHugePages(bytes));
}

TLargeArena::TExtents::~TExtents() {
  for (const TExtent& extent : All) FreeLargeArray(extent.Memory, extent.Bytes);
}

void* TLargeArena::Take(std::size_t bytes, std::size_t alignment) {
  if (!FExtents) FExtents = std::make_unique<TExtents>();
  TExtents& extents = *FExtents;
  std::size_t at = extents.All.empty() ? 0 : AlignedOffset(extents.All.back().Memory, extents.Used, alignment);
  if (extents.All.empty() || at + bytes > extents.All.back().Bytes) {
    std::size_t size = std::max(extents.Bytes / ExtentDivisor, bytes + alignment);
    if (size >= HugeExtentsFromBytes) size = RoundedToHugePages(size);
    extents.All.reserve(extents.All.size() + 1);
    extents.All.push_back({static_cast<char*>(AllocateLargeArray(size)), size});
    extents.Bytes += size;
    at = AlignedOffset(extents.All.back().Memory, 0, alignment);
  }
  extents.Used = at + bytes;
  return extents.All.back().Memory + at;
}
