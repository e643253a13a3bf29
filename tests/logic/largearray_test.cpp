// Memory for the large arrays of long runs: mapped on its own, aligned to
// huge pages and advised as such from a megabyte on, and arenas whose
// pieces stay put and whose unused room stays small.
#include "largearray.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t HugePage = std::size_t{2} << 20;

bool SystemHasHugePages() { return QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled")); }

// The flags the system keeps for the mapping that holds `address`, as
// /proc/self/smaps lists them ("hg": advised as huge-page memory).
QStringList MappingFlags(const void* address) {
  QFile smaps(QStringLiteral("/proc/self/smaps"));
  if (!smaps.open(QIODevice::ReadOnly)) return {};
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (QByteArray line = smaps.readLine(); !line.isEmpty(); line = smaps.readLine()) {
    const QList<QByteArray> words = line.simplified().split(' ');
    const QList<QByteArray> range = words.front().split('-');
    if (range.size() == 2 && !words.front().endsWith(':')) {
      bool ok1 = false, ok2 = false;
      const std::uintptr_t from = range[0].toULongLong(&ok1, 16), to = range[1].toULongLong(&ok2, 16);
      inside = ok1 && ok2 && from <= at && at < to;
    } else if (inside && words.front() == "VmFlags:") {
      QStringList flags;
      for (qsizetype k = 1; k < words.size(); ++k) flags << QString::fromLatin1(words[k]);
      return flags;
    }
  }
  return {};
}

TEST(LargeArray, SmallArraysComeFromTheHeapAndLargeOnesLieInAdvisedHugePages) {
  struct TCase {
    std::size_t Bytes, Footprint;
    bool Mapped;
  };
  const TCase cases[] = {
      {64, 64, false},
      {(std::size_t{1} << 20) - 8, (std::size_t{1} << 20) - 8, false},
      {std::size_t{1} << 20, HugePage, true},
      {HugePage, HugePage, true},
      {HugePage + 1, 2 * HugePage, true},
      {5 * HugePage - 100, 5 * HugePage, true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(LargeArrayFootprint(c.Bytes), c.Footprint) << c.Bytes;
    auto* memory = static_cast<unsigned char*>(AllocateLargeArray(c.Bytes));
    std::memset(memory, 0xa5, c.Bytes);  // all of it is usable
    EXPECT_EQ(memory[c.Bytes - 1], 0xa5);
    if (c.Mapped) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % HugePage, 0u) << c.Bytes;
      if (SystemHasHugePages()) {
        EXPECT_TRUE(MappingFlags(memory).contains(QStringLiteral("hg"))) << c.Bytes;
        EXPECT_TRUE(MappingFlags(memory + c.Footprint - 1).contains(QStringLiteral("hg"))) << c.Bytes;
      }
    }
    FreeLargeArray(memory, c.Bytes);
  }
}

TEST(LargeArray, AVectorOfALargeArrayAllocatorGrowsAndKeepsItsValues) {
  std::vector<std::uint64_t, TLargeArrayAllocator<std::uint64_t>> values;
  for (std::uint64_t i = 0; i < 1'000'000; ++i) values.push_back(i * 7);
  for (std::uint64_t i = 0; i < values.size(); i += 997) ASSERT_EQ(values[i], i * 7);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % HugePage, 0u);
}

// Pieces the size of a chunk's block summaries, many of them: each aligned,
// none overlapping another (each keeps what was written to it), the unused
// room small, and the pieces of a large arena in advised huge pages.
TEST(LargeArray, AnArenaKeepsItsPiecesApartAndItsUnusedRoomSmall) {
  TLargeArena arena;
  EXPECT_EQ(arena.MemoryBytes(), 0u);
  std::vector<std::pair<unsigned char*, std::size_t>> pieces;
  std::size_t taken = 0;
  for (std::size_t k = 0; k < 20000; ++k) {
    const std::size_t bytes = k % 10 == 9 ? 100 + k % 37 : 1536;
    auto* piece = static_cast<unsigned char*>(arena.Take(bytes, 64));
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(piece) % 64, 0u) << k;
    std::memset(piece, static_cast<int>(k % 251), bytes);
    pieces.emplace_back(piece, bytes);
    taken += bytes;
    // The ends of extents a piece did not fit into and the alignments
    // aside, an eighth more, and a huge page once it grows by huge pages.
    const std::size_t held = taken + 64 * pieces.size();
    if (arena.MemoryBytes() <= HugePage) {
      ASSERT_LE(arena.MemoryBytes(), held * 3 / 2) << k;
    } else {
      ASSERT_LE(arena.MemoryBytes(), held * 5 / 4 + HugePage) << k;
    }
  }
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const auto [piece, bytes] = pieces[k];
    for (std::size_t b = 0; b < bytes; b += 97) ASSERT_EQ(piece[b], k % 251) << k;
  }
  if (SystemHasHugePages()) {
    EXPECT_TRUE(MappingFlags(pieces.back().first).contains(QStringLiteral("hg")));
  }
  TLargeArena moved = std::move(arena);
  EXPECT_GE(moved.MemoryBytes(), taken);
  EXPECT_EQ(pieces.back().first[0], (pieces.size() - 1) % 251) << "moving the arena leaves its pieces where they are";
}

}  // namespace
