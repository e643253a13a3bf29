// Series stores whose closed chunks live in a spill file: they draw and
// export exactly what a store that keeps everything in memory does, hold a
// fraction of its memory, keep the pager's cache within its budget between
// reads, reuse the slots of stores that went, keep their chunks in memory
// when the spill file cannot be made, and draw on two threads at once what
// they draw one by one.
#include "chunkpager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "seriesstore.h"

namespace {

constexpr std::uint32_t ChunkPoints = TSeriesStore::ChunkCapacity();
constexpr std::int64_t Epoch2024Ms = 1704067200000;

std::vector<TSeriesPoint> Drawn(const TSeriesStore& store, std::int64_t t0, std::int64_t t1, int columns,
                                bool askedAlready = false) {
  std::vector<TSeriesPoint> out;
  store.Decimate(t0, t1, columns, out,
                 askedAlready ? TSeriesStore::TAdvice::AskedAlready : TSeriesStore::TAdvice::AskAhead);
  return out;
}

std::vector<std::pair<std::int64_t, double>> Every(const TSeriesStore& store) {
  std::vector<std::pair<std::int64_t, double>> points;
  store.ForEachPoint([&](const TSeriesPoint& p) { points.push_back({p.TimeMs, p.Value}); });
  return points;
}

bool Same(const std::vector<TSeriesPoint>& a, const std::vector<TSeriesPoint>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& p, const auto& q) {
           return p.TimeMs == q.TimeMs && p.Value == q.Value;
         });
}

// How the random points of a fill spread.
struct TShape {
  int Lowest = -32768, Highest = 32767;  // the values
  int LongGapEvery = 0;                  // points between gaps of 2^32 ms, which close a chunk early; 0: none
  int SteadyStep = 0;                    // the step of points reported at a steady rate; 0: random steps
  // At a steady rate, the points between pauses (0: none): 17 groups, so
  // that a group of one time ends right before a pause.
  int PauseEvery = 17 * 256;
  int HoldFor = 1;  // the points a value holds for, on average
};

// Reports at a steady rate, with a report missed now and then; before each
// pause of 1000 steps the last 400 reports come at one time. So most groups
// are evenly spaced, a few with a step of 0, and a few are not.
int SteadyStepAt(int i, const TShape& shape, QRandomGenerator& random) {
  if (shape.PauseEvery > 0 && i % shape.PauseEvery >= shape.PauseEvery - 400) return 0;
  if (shape.PauseEvery > 0 && i % shape.PauseEvery == 0 && i > 0) return 1000 * shape.SteadyStep;
  return random.bounded(2000) == 0 ? 2 * shape.SteadyStep : shape.SteadyStep;
}

// The same random points (with gaps and repeated times) into both stores.
void Fill(TSeriesStore& a, TSeriesStore& b, int count, std::uint32_t seed, TShape shape = {}) {
  QRandomGenerator random(seed);
  std::int64_t time = Epoch2024Ms;
  std::int16_t raw = 0;
  for (int i = 0; i < count; ++i) {
    if (shape.SteadyStep > 0) {
      time += SteadyStepAt(i, shape, random);
    } else {
      time += random.bounded(100) == 0 ? random.bounded(100000) : random.bounded(3);
    }
    if (shape.LongGapEvery > 0 && i % shape.LongGapEvery == shape.LongGapEvery - 1) time += std::int64_t{1} << 32;
    if (shape.HoldFor <= 1 || random.bounded(shape.HoldFor) == 0) {
      raw = static_cast<std::int16_t>(random.bounded(shape.Lowest, shape.Highest + 1));
    }
    a.Append(time, raw);
    b.Append(time, raw);
  }
}

// Random spans (some reaching past either end) at random widths draw the
// same from both stores, and the cache is trimmed after each read.
void ExpectSameDrawings(const TSeriesStore& paged, const TSeriesStore& kept, const TChunkPager& pager, int rounds,
                        std::size_t cacheBudget) {
  const TTimeSpan span = *kept.TimeSpan();
  QRandomGenerator random(11);
  for (int round = 0; round < rounds; ++round) {
    std::int64_t t0 =
        span.First - 1000 + static_cast<std::int64_t>(random.bounded(quint64(span.Last - span.First + 2000)));
    std::int64_t t1 =
        span.First - 1000 + static_cast<std::int64_t>(random.bounded(quint64(span.Last - span.First + 2000)));
    if (t1 < t0) std::swap(t0, t1);
    const int columns = 1 + static_cast<int>(random.bounded(2000));
    // Asking ahead for what a drawing reads, of this span or of another,
    // changes nothing drawn.
    if (round % 2 == 1) paged.AdviseDecimate(round % 4 == 1 ? t0 : t0 - 1, t1, columns);
    ASSERT_TRUE(Same(Drawn(paged, t0, t1, columns, round % 2 == 1), Drawn(kept, t0, t1, columns)))
        << "round " << round << ": [" << t0 << ", " << t1 << "] at " << columns;
    EXPECT_LE(pager.CachedBytes(), cacheBudget) << "trimmed when the read is done";
  }
  EXPECT_TRUE(Same(Drawn(paged, span.First, span.Last, 800), Drawn(kept, span.First, span.Last, 800)));
  EXPECT_EQ(Every(paged), Every(kept));
}

class ChunkPagerTest : public testing::Test {
 protected:
  QTemporaryDir Folder;
};

TEST_F(ChunkPagerTest, APagedStoreDrawsAndExportsWhatAStoreInMemoryDoes) {
  // A cache of two chunks: nearly every read goes to the file.
  auto pager = std::make_shared<TChunkPager>(Folder.path(), ChunkPoints, 2 * ChunkPoints * 6, 0);
  TSeriesStore paged(0.1), kept(0.1);
  paged.SetPager(pager);
  Fill(paged, kept, 30 * ChunkPoints + 123, 7);
  EXPECT_EQ(pager->SlotsInUse(), 29) << "31 chunks: all closed ones but the newest";
  EXPECT_TRUE(pager->Problem().isEmpty()) << pager->Problem().toStdString();

  ExpectSameDrawings(paged, kept, *pager, 200, 2 * ChunkPoints * 6);
  EXPECT_LE(pager->CachedBytes(), 2 * ChunkPoints * 6);
  EXPECT_LT(paged.MemoryBytes() * 4, kept.MemoryBytes()) << paged.MemoryBytes() << " vs " << kept.MemoryBytes();
}

// Many equal values (the first of equal extremes is the one drawn), chunks
// closed early by long gaps, so that their last group is short, and points
// at a steady rate, whose evenly spaced groups are drawn from their marks.
TEST_F(ChunkPagerTest, PagedStoresDrawExactlyWithEqualValuesAndChunksClosedEarly) {
  const TShape shapes[] = {
      {-2, 2, 0, 0}, {-32768, 32767, 1000, 0},   {0, 3, 4100, 0}, {-2, 2, 0, 1}, {-32768, 32767, 3000, 1},
      {0, 3, 0, 16}, {-9, 9, 0, 1, 17 * 256, 40}};
  std::uint32_t seed = 20;
  for (const TShape& shape : shapes) {
    SCOPED_TRACE(testing::Message() << "values " << shape.Lowest << ".." << shape.Highest << ", a long gap every "
                                    << shape.LongGapEvery << ", steady step " << shape.SteadyStep << ", held for "
                                    << shape.HoldFor);
    auto pager = std::make_shared<TChunkPager>(Folder.path(), ChunkPoints, 2 * ChunkPoints * 6, 0);
    TSeriesStore paged(0.1), kept(0.1);
    paged.SetPager(pager);
    Fill(paged, kept, 12 * ChunkPoints + 77, ++seed, shape);
    ASSERT_GT(pager->SlotsInUse(), 10);
    ExpectSameDrawings(paged, kept, *pager, 100, 2 * ChunkPoints * 6);
  }
}

// Drawing a long span reads from the spill file the group at each end of
// a column and no other: the extremes inside a column and their times come
// from what the store keeps in memory.
TEST_F(ChunkPagerTest, ShowingAllOfAPagedStoreReadsAboutAGroupForEachColumn) {
  auto pager = std::make_shared<TChunkPager>(Folder.path(), ChunkPoints, TChunkPager::DefaultCacheBytes, 0);
  TSeriesStore paged(1), kept(1);
  paged.SetPager(pager);
  Fill(paged, kept, 200 * ChunkPoints, 30);
  const TTimeSpan span = *kept.TimeSpan();
  constexpr int Columns = 100;
  const std::int64_t before = pager->Reads();
  ASSERT_TRUE(Same(Drawn(paged, span.First, span.Last, Columns), Drawn(kept, span.First, span.Last, Columns)));
  const std::int64_t read = pager->Reads() - before;
  EXPECT_LE(read, Columns + 4) << "of " << 200 * ChunkPoints / TChunkPager::PagePoints << " pages";
  EXPECT_TRUE(Same(Drawn(paged, span.First, span.Last, Columns), Drawn(kept, span.First, span.Last, Columns)));
  EXPECT_EQ(pager->Reads() - before, read) << "drawn again from the cache";
}

// Points at a steady rate: the summaries settle nearly every column's end
// in an evenly spaced group, and the time of every point of such a group is
// known, so a drawing of a long span reads a group only for a few columns
// (where a chunk is read whole without steady points, at 2000 columns).
TEST_F(ChunkPagerTest, ShowingAllOfAPagedStoreAtASteadyRateReadsFewGroups) {
  auto pager = std::make_shared<TChunkPager>(Folder.path(), ChunkPoints, TChunkPager::DefaultCacheBytes, 0);
  TSeriesStore paged(1), kept(1);
  paged.SetPager(pager);
  Fill(paged, kept, 200 * ChunkPoints, 33, {-32768, 32767, 0, 1, 0});
  const TTimeSpan span = *kept.TimeSpan();
  for (const int columns : {100, 2000}) {
    SCOPED_TRACE(columns);
    const std::int64_t before = pager->Reads();
    ASSERT_TRUE(Same(Drawn(paged, span.First, span.Last, columns), Drawn(kept, span.First, span.Last, columns)));
    EXPECT_LE(pager->Reads() - before, columns / 4) << "about one group in eight is not evenly spaced";
  }
}

// Where a chunk holds the ends of several columns, it is read whole, once,
// instead of group by group; an export reads each chunk once too.
TEST_F(ChunkPagerTest, AChunkSpanningSeveralColumnsIsReadInOneGo) {
  auto pager = std::make_shared<TChunkPager>(Folder.path(), ChunkPoints, TChunkPager::DefaultCacheBytes, 0);
  TSeriesStore paged(1), kept(1);
  paged.SetPager(pager);
  Fill(paged, kept, 20 * ChunkPoints, 31);
  ASSERT_EQ(pager->SlotsInUse(), 18) << "all closed chunks but the newest";
  const TTimeSpan span = *kept.TimeSpan();
  std::int64_t before = pager->Reads();
  ASSERT_TRUE(Same(Drawn(paged, span.First, span.Last, 2000), Drawn(kept, span.First, span.Last, 2000)));
  EXPECT_LE(pager->Reads() - before, 18) << "a read for each paged chunk";

  TSeriesStore exported(1), copy(1);
  auto other = std::make_shared<TChunkPager>(Folder.path(), ChunkPoints, TChunkPager::DefaultCacheBytes, 0);
  exported.SetPager(other);
  Fill(exported, copy, 20 * ChunkPoints, 32);
  before = other->Reads();
  EXPECT_EQ(Every(exported), Every(copy));
  EXPECT_EQ(other->Reads() - before, 18);
}

TEST_F(ChunkPagerTest, AStoreGivenAPagerLaterPagesWhatItHeldAndTheSlotsOfAStoreThatWentAreUsedAgain) {
  auto pager = std::make_shared<TChunkPager>(Folder.path(), ChunkPoints, TChunkPager::DefaultCacheBytes, 0);
  TSeriesStore kept(1);
  {
    TSeriesStore first(1), copy(1);
    Fill(first, copy, 10 * ChunkPoints, 3);
    first.SetPager(pager);
    EXPECT_EQ(pager->SlotsInUse(), 8);
    EXPECT_EQ(Every(first), Every(copy));
  }
  EXPECT_EQ(pager->SlotsInUse(), 0) << "a store that goes frees its slots";
  TSeriesStore second(1);
  second.SetPager(pager);
  Fill(second, kept, 10 * ChunkPoints, 4);
  EXPECT_EQ(pager->SlotsInUse(), 8);
  EXPECT_EQ(Every(second), Every(kept));
  EXPECT_TRUE(QDir(Folder.path()).entryList(QDir::Hidden | QDir::Files).isEmpty())
      << "the spill file has no name, so a killed program leaves nothing behind";
}

// A run of a few hours stays in memory, as fast to draw as without a
// pager; beyond the budget the oldest chunks go first.
TEST_F(ChunkPagerTest, ChunksStayInMemoryWithinTheBudgetAndTheOldestGoFirstBeyondIt) {
  constexpr std::size_t ChunkBytes = ChunkPoints * 6;
  auto pager =
      std::make_shared<TChunkPager>(Folder.path(), ChunkPoints, TChunkPager::DefaultCacheBytes, 5 * ChunkBytes);
  TSeriesStore paged(1), kept(1);
  paged.SetPager(pager);
  Fill(paged, kept, 6 * ChunkPoints + 1, 8);
  EXPECT_EQ(pager->SlotsInUse(), 1) << "six closed chunks, five within the budget";
  Fill(paged, kept, 14 * ChunkPoints, 9);
  EXPECT_EQ(pager->SlotsInUse(), 15) << "twenty closed chunks, five within the budget";
  EXPECT_EQ(Every(paged), Every(kept));
  const TTimeSpan span = *kept.TimeSpan();
  EXPECT_TRUE(Same(Drawn(paged, span.First, span.Last, 333), Drawn(kept, span.First, span.Last, 333)));
  EXPECT_NEAR(double(kept.MemoryBytes() - paged.MemoryBytes()), 15.0 * ChunkBytes, ChunkBytes / 2);
}

// Over its budget, the cache drops the pages used least recently, however
// long ago they were first read: a page used again stays.
TEST_F(ChunkPagerTest, TheCacheDropsThePagesUsedLeastRecently) {
  constexpr std::size_t PageCapacityBytes = TChunkPager::PagePoints * 6;
  TChunkPager pager(Folder.path(), ChunkPoints, 4 * PageCapacityBytes, 0);
  TPointArrays points;
  for (std::uint32_t i = 0; i < 8 * TChunkPager::PagePoints; ++i) points.Append(i, static_cast<std::int16_t>(i));
  const std::int64_t slot = pager.Store(points);
  ASSERT_GE(slot, 0);
  const auto load = [&](std::uint32_t page) {
    const TPointRun run = pager.LoadPage(slot, page, points.Size());
    EXPECT_EQ(run.Raw(page * TChunkPager::PagePoints + 7),
              static_cast<std::int16_t>(page * TChunkPager::PagePoints + 7));
  };
  for (std::uint32_t page : {0u, 1u, 2u, 3u}) load(page);
  pager.Trim();
  EXPECT_EQ(pager.Reads(), 4) << "within the budget, nothing goes";
  load(0);
  load(4);
  load(5);
  EXPECT_EQ(pager.Reads(), 6);
  pager.Trim();
  EXPECT_LE(pager.CachedBytes(), 4 * PageCapacityBytes);
  for (std::uint32_t page : {0u, 4u, 5u}) load(page);
  EXPECT_EQ(pager.Reads(), 6) << "the pages used last stayed";
  load(1);
  EXPECT_EQ(pager.Reads(), 7) << "a page not used since its first read went";
}

// While reads are shared, stores of one pager are thinned on two threads at
// once, with a cache too small for what they read: each draws what its copy
// in memory does, nothing they read goes before both are done, and the cache
// is trimmed to its budget after.
TEST_F(ChunkPagerTest, StoresOfOnePagerDrawOnTwoThreadsWhatTheyDrawOneByOne) {
  constexpr std::size_t Budget = 2 * ChunkPoints * 6;
  auto pager = std::make_shared<TChunkPager>(Folder.path(), ChunkPoints, Budget, 0);
  constexpr int Stores = 6;
  std::vector<std::unique_ptr<TSeriesStore>> paged, kept;
  for (int i = 0; i < Stores; ++i) {
    paged.push_back(std::make_unique<TSeriesStore>(0.1));
    kept.push_back(std::make_unique<TSeriesStore>(0.1));
    paged.back()->SetPager(pager);
    TShape shape;
    shape.SteadyStep = i % 2 == 0 ? 16 : 0;  // groups read from their marks, and groups read from the file
    Fill(*paged.back(), *kept.back(), 12 * ChunkPoints + 77 * i, 100 + i, shape);
  }
  // Each thread draws its stores over the same random spans.
  struct TSpan {
    std::int64_t T0, T1;
    int Columns;
  };
  QRandomGenerator random(3);
  std::vector<TSpan> spans;
  for (int i = 0; i < 40; ++i) {
    const TTimeSpan whole = *kept[std::size_t(i % Stores)]->TimeSpan();
    const auto at = [&] {
      return whole.First + static_cast<std::int64_t>(random.bounded(quint64(whole.Last - whole.First + 1)));
    };
    std::int64_t t0 = at(), t1 = at();
    if (t1 < t0) std::swap(t0, t1);
    spans.push_back({i % 4 == 0 ? whole.First : t0, i % 4 == 0 ? whole.Last : t1, 50 + int(random.bounded(1500))});
  }
  std::vector<std::vector<std::vector<TSeriesPoint>>> drawn(Stores);
  std::int64_t readsBefore = pager->Reads();
  {
    const TChunkPager::TSharedReads shared(*pager);
    const auto drawStores = [&](int first) {
      for (int i = first; i < Stores; i += 2) {
        for (const TSpan& span : spans)
          drawn[std::size_t(i)].push_back(Drawn(*paged[std::size_t(i)], span.T0, span.T1, span.Columns));
      }
    };
    std::thread other(drawStores, 1);
    drawStores(0);
    other.join();
    EXPECT_GT(pager->CachedBytes(), Budget) << "nothing is trimmed while the reads are shared";
  }
  EXPECT_GT(pager->Reads(), readsBefore);
  EXPECT_LE(pager->CachedBytes(), Budget);
  for (int i = 0; i < Stores; ++i) {
    for (std::size_t k = 0; k < spans.size(); ++k) {
      EXPECT_TRUE(
          Same(drawn[std::size_t(i)][k], Drawn(*kept[std::size_t(i)], spans[k].T0, spans[k].T1, spans[k].Columns)))
          << "store " << i << ", span " << k;
    }
  }
  // Reads after the shared time are trimmed again as each is done.
  for (int i = 0; i < Stores; ++i) {
    ExpectSameDrawings(*paged[std::size_t(i)], *kept[std::size_t(i)], *pager, 5, Budget);
  }
}

// A page the file does not hold (as after the file was cut short) reads as
// zeros, alone or while reads are shared, and the pager says why.
TEST_F(ChunkPagerTest, APageTheFileDoesNotHoldReadsAsZerosAndThePagerSaysWhy) {
  for (const bool shared : {false, true}) {
    TChunkPager pager(Folder.path(), ChunkPoints, TChunkPager::DefaultCacheBytes, 0);
    TPointArrays points;
    for (std::uint32_t i = 0; i < 300; ++i) points.Append(i + 1, 7);
    ASSERT_EQ(pager.Store(points), 0);
    std::optional<TChunkPager::TSharedReads> sharing;
    if (shared) sharing.emplace(pager);
    const TPointRun held = pager.LoadPage(0, 1, points.Size());
    EXPECT_EQ(held.Offset(256), 257u);
    const TPointRun missing = pager.LoadPage(3, 0, TChunkPager::PagePoints);
    for (std::uint32_t i = 0; i < TChunkPager::PagePoints; ++i) {
      ASSERT_EQ(missing.Offset(i), 0u);
      ASSERT_EQ(missing.Raw(i), 0);
    }
    EXPECT_EQ(pager.Problem(), QStringLiteral("cannot read the spill file: it ends early")) << "shared " << shared;
  }
}

TEST_F(ChunkPagerTest, WithoutASpillFileTheChunksStayInMemory) {
  auto pager = std::make_shared<TChunkPager>(Folder.filePath(QStringLiteral("no/such/folder")), ChunkPoints,
                                             TChunkPager::DefaultCacheBytes, 0);
  EXPECT_TRUE(pager->Problem().startsWith(QStringLiteral("cannot make a spill file in ")))
      << pager->Problem().toStdString();
  TSeriesStore paged(1), kept(1);
  paged.SetPager(pager);
  Fill(paged, kept, 5 * ChunkPoints, 5);
  EXPECT_EQ(pager->SlotsInUse(), 0);
  EXPECT_EQ(Every(paged), Every(kept));
  EXPECT_EQ(paged.MemoryBytes(), kept.MemoryBytes());
}

}  // namespace
