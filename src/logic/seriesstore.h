// The points of one chart series, kept compactly for runs of hours or days
// and thinned for drawing without reading every point.
//
// Points live in chunks of up to 4096, as two plain arrays: the time as an
// offset in milliseconds from the chunk's first time (32 bits) and the raw
// report value (16 bits), 6 bytes a point. Every chunk keeps its first and
// last time and the minimum and maximum raw value of the whole chunk, of
// each group of 256 points and of each block of 16 points (with the places
// of the block's minimum and maximum in the block); over the chunks
// a pyramid keeps the minimum and maximum of 16, 256, ... chunks. Together
// they form a tree of fanout 16 over the points, so the extremes of any run
// of points are found from a few dozen summaries, however long the run.
//
// The whole store, summaries and unused room included, takes at most 8
// bytes a point from a few hundred points on: 6 for the arrays, about 0.45
// for the summaries and chunk headers, and at most 0.75 for the room the
// newest chunk has not filled yet (it grows by an eighth of the points held).
//
// A chunk's payload (its point arrays) is read only through one accessor,
// apart from its summaries, so that with a pager the payload of a closed
// chunk goes to disk and is read back a group at a time on demand while the
// summaries stay, with each group's first time, the places and times of
// its first minimum and maximum, and the step of its times when they are
// evenly spaced: some 0.5 bytes a point in memory then. Drawing a long span
// then reads at most the group at each column's ends and no other: the
// extremes inside a column are found and placed in time from what stays in
// memory. In an evenly spaced group, the column's end is found from the
// step, and the part of a block before or after it is read only when the
// block's summary cannot tell whether it holds the column's extreme.
//
// The chunk list, the block summaries of closed chunks and the marks of
// paged ones each lie side by side in memory meant for large arrays (in
// huge pages once large): drawing a long span reads them at every column's
// end, and in a store of days that touches a few pages of memory, not one
// for nearly every column.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "blockranges.h"
#include "chunkpager.h"
#include "largearray.h"

// A point as drawn: local wall-clock milliseconds and the plotted value
// (the raw value times the series' scale).
struct TSeriesPoint {
  std::int64_t TimeMs;
  double Value;
};

struct TTimeSpan {
  std::int64_t First, Last;
};

struct TValueSpan {
  double Lower, Upper;
};

class TSeriesStore {
 public:
  // `scale` turns a raw report value into the plotted value (0.1 for
  // positions and PWM values, 0.01 for currents, 1 for temperatures).
  explicit TSeriesStore(double scale);
  ~TSeriesStore();
  TSeriesStore(const TSeriesStore&) = delete;
  TSeriesStore& operator=(const TSeriesStore&) = delete;
  TSeriesStore(TSeriesStore&&) = default;
  TSeriesStore& operator=(TSeriesStore&&) = default;

  // The most points a chunk holds: the slot size of a pager.
  static constexpr std::uint32_t ChunkCapacity() { return ChunkPoints; }

  // From now on the payload of closed chunks goes to the pager, oldest
  // first, while its stores keep more in memory than its budget (the newest
  // closed chunk always stays), and comes back from it when a read needs it.
  void SetPager(std::shared_ptr<TChunkPager> pager);
  TChunkPager* Pager() const { return FPager.get(); }

  // Adds a point after the last one, in amortised constant time. Times
  // never go back: a time earlier than the last one stored is taken as the
  // last one, so the points stay in time order (the value is kept).
  void Append(std::int64_t timeMs, std::int16_t raw);

  std::int64_t Count() const { return FCount; }
  double Scale() const { return FScale; }
  // The first and last time held; none while the store is empty.
  std::optional<TTimeSpan> TimeSpan() const;
  // The lowest and highest plotted value held; none while the store is empty.
  std::optional<TValueSpan> ValueSpan() const;

  // Replaces `out` with the points that draw the series over the times
  // [t0, t1] at a width of `columns` pixel columns, in time order. Column c
  // holds the times t with (t - t0) * columns / (t1 - t0 + 1) = c (integer
  // division). Each column that holds points gives the point of its
  // minimum and the point of its maximum (the earliest of equal ones), in
  // time order, each point once: at most 2 per column, 1 for a column of one
  // point. The line through them reaches every minimum and maximum of every
  // column, as the line through every point does at that width, with half
  // the segments a column's first and last point would add. Around them come the last point before
  // t0 and the first after t1, when there are such, so that the line
  // enters and leaves the view as it should; a span with no point of its
  // own gives just those. Nothing for t1 < t0 or fewer than one column.
  // The cost grows with the columns and the logarithm of the points, never
  // with the points in the span: a span of a few dozen points a column or
  // fewer is read point by point, a denser one from the summaries.
  enum class TAdvice { AskAhead, AskedAlready };
  void Decimate(std::int64_t t0, std::int64_t t1, int columns, std::vector<TSeriesPoint>& out,
                TAdvice advice = TAdvice::AskAhead) const;

  // Asks the pager to start reading, all at once, what a Decimate of the
  // same span and width will read from its spill file. A chart asks for all
  // its series before it thins any, so that the disk serves them together,
  // and then thins them with TAdvice::AskedAlready.
  void AdviseDecimate(std::int64_t t0, std::int64_t t1, int columns) const;

  // Calls `visit` with every point in time order, as a TSeriesPoint.
  template <typename Visit>
  void ForEachPoint(Visit&& visit) const;

  // The bytes the store holds: its own, and the capacities (not the sizes)
  // of all its arrays. The allocator's own bookkeeping is not counted.
  std::size_t MemoryBytes() const;

 private:
  static constexpr int FanoutBits = 4;  // 16 units of one level make one of the next
  static constexpr std::uint32_t Fanout = 1u << FanoutBits;
  static constexpr std::uint32_t BlockPoints = Fanout;
  static constexpr std::uint32_t GroupPoints = Fanout * BlockPoints;
  static constexpr std::uint32_t ChunkPoints = Fanout * GroupPoints;
  // A paged chunk is read back a group at a time.
  static_assert(GroupPoints == TChunkPager::PagePoints);

  struct TRawRange {
    std::int16_t Min, Max;
  };

  // A chunk's payload: the time offsets and raw values of its points.
  using TChunkPoints = TPointArrays;

  // What a paged chunk keeps of each group: its first time offset, where
  // in the chunk its first minimum and first maximum are, with their time
  // offsets, and the step between its times when they are evenly spaced
  // (reports mostly come at a steady rate), so that the time of any of its
  // points is known without reading the group.
  struct TGroupMarks {
    static constexpr std::uint32_t Uneven = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t FirstOffset, LowestOffset, HighestOffset;
    std::uint16_t LowestAt, HighestAt;
    std::uint32_t Step;
    bool IsEven() const { return Step != Uneven; }
  };

  // Where a paged chunk's payload went, how many of its groups are not
  // evenly spaced (beside the slot, as a read needs both), and the marks of
  // its groups. Those of all paged chunks lie side by side, in the order of
  // the chunks: a drawing reads those at every column's end.
  struct TPagedOut {
    std::int64_t Slot;
    std::uint32_t UnevenGroups;
    std::array<TGroupMarks, Fanout> Marks;
  };

  // A chunk: its summaries, always in memory, and its payload.
  struct TChunk {
    std::int64_t FirstTime;  // the base of the payload's offsets
    std::int64_t LastTime;
    std::uint32_t Count;
    TRawRange Range;
    std::array<TRawRange, Fanout> Groups;  // of 256 points
    TBlockRanges Blocks;  // of 16 points, with where their first extremes lie, in FClosedBlocks once closed
    TChunkPoints Points;  // empty once the payload went to the pager
  };

  // A point's place: the chunk and the index in it. The end is {chunk count, 0}.
  struct TPos {
    std::size_t Chunk;
    std::uint32_t Index;
    bool operator==(const TPos& other) const { return Chunk == other.Chunk && Index == other.Index; }
    bool operator!=(const TPos& other) const { return !(*this == other); }
    bool operator<(const TPos& other) const {
      return Chunk < other.Chunk || (Chunk == other.Chunk && Index < other.Index);
    }
  };

  // A node of the tree over the points. Levels 0 to 2 lie inside a chunk
  // (a point, a block, a group); at level 3 a node is a chunk, above it a
  // node of the pyramid. `Index` counts nodes of its level, in the chunk
  // `Chunk` below level 3 and over the whole store from level 3 on.
  struct TNode {
    int Level;
    std::size_t Chunk;
    std::size_t Index;
  };

  // The lowest and highest value of a run of points and the first node
  // reaching each. The values are wider than a raw value, so that the first
  // one taken in always takes over.
  struct TExtremes {
    int Min = std::numeric_limits<int>::max();
    int Max = std::numeric_limits<int>::min();
    TNode MinNode{}, MaxNode{};
    void Take(TRawRange range, const TNode& node);
    // Takes the extremes of points that come after those taken so far.
    void Take(const TExtremes& later);
    void TakeLowest(int value, const TNode& node);
    void TakeHighest(int value, const TNode& node);
  };

  static constexpr int ChunkLevel = 3;

  // The one way to a chunk's points: the run that holds the point at
  // `pos`, all of its chunk while the chunk is in memory, else its group.
  // The points of a paged chunk stay valid until the store trims the
  // pager's cache at the end of a read.
  TPointRun RunAt(TPos pos) const {
    if (IsPaged(pos.Chunk)) return PagedRun(pos);
    const TChunk& c = FChunks[pos.Chunk];
    return TPointRun{c.Points.Offsets(), c.Points.Raws(), 0, c.Count};
  }
  TPointRun PagedRun(TPos pos) const;
  // The chunks paged out are the oldest ones, [0, FPagedOut.size()).
  bool IsPaged(std::size_t chunk) const { return chunk < FPagedOut.size(); }
  static std::array<TGroupMarks, Fanout> MarksOf(const TChunk& chunk);
  static std::uint32_t StepOf(const std::uint32_t* offsets, std::uint32_t first, std::uint32_t end);
  // The marks of the group of `pos` when its chunk is paged and the group is
  // evenly spaced; none otherwise.
  const TGroupMarks* EvenGroupAt(TPos pos) const;
  static std::uint32_t GroupCount(const TChunk& chunk) { return (chunk.Count + GroupPoints - 1) / GroupPoints; }
  std::uint32_t OffsetAt(TPos pos) const;
  bool ReadsWholeChunk(std::size_t chunk) const;
  // For as long as it lives, paged chunks spanning at least `span` ms are
  // read back whole.
  class TWholeChunks {
   public:
    TWholeChunks(const TSeriesStore& store, std::uint64_t span) : FStore(store) { FStore.FWholeChunkSpan = span; }
    ~TWholeChunks() { FStore.FWholeChunkSpan = NeverWhole; }
    TWholeChunks(const TWholeChunks&) = delete;
    TWholeChunks& operator=(const TWholeChunks&) = delete;

   private:
    const TSeriesStore& FStore;
  };
  static constexpr std::uint64_t NeverWhole = std::numeric_limits<std::uint64_t>::max();
  // The span of a chunk read back whole when drawing [t0, t1] at `columns`.
  static std::uint64_t WholeChunkSpan(std::int64_t t0, std::int64_t t1, int columns);
  std::uint32_t PagedLowerBound(std::size_t chunk, std::uint32_t from, std::uint32_t offset) const;
  std::uint32_t PagedGroupReaching(std::size_t chunk, std::uint32_t from, std::uint32_t offset) const;
  void AdviseColumnStarts(std::int64_t t0, std::int64_t t1, int columns) const;
  void CountResident(std::size_t chunk);
  void PageOutWhileOverBudget();
  void TrimPager() const;

  void StartChunk(std::int64_t timeMs);
  void CloseLastChunk();
  void GrowLastChunk();
  void AddToSummaries(std::int16_t raw);

  std::int64_t TimeAt(TPos pos) const;
  void AddPoint(TPos pos, std::int16_t raw, std::vector<TSeriesPoint>& out) const;
  void AddPoint(TPos pos, std::vector<TSeriesPoint>& out) const;
  void Prefetch(TPos pos) const;
  void PrefetchSummaries(std::size_t chunk) const;
  TPos End() const { return {FChunks.size(), 0}; }
  TPos Before(TPos pos) const;
  // The first point at or after `from` whose time is at least `timeMs`;
  // every point before `from` must be earlier than `timeMs`. `guess` is
  // the likely index of the answer when it lies in the chunk of `from`.
  TPos FirstAtOrAfter(TPos from, std::int64_t timeMs, std::uint32_t guess) const;
  std::size_t FirstChunkReaching(std::size_t from, std::int64_t timeMs) const;
  std::uint32_t InterpolatedIndex(std::size_t chunk, std::int64_t timeMs) const;

  TRawRange RangeOf(const TNode& node) const;
  std::size_t NodeCount(int level, std::size_t chunk) const;
  static void TakeExtremesOf(const std::int16_t* lows, const std::int16_t* highs, std::uint32_t count,
                             const TNode& first, TExtremes& found);
  void ScanPoints(std::size_t chunk, std::uint32_t from, std::uint32_t to, TExtremes& found) const;
  void ScanBlocks(std::size_t chunk, std::uint32_t from, std::uint32_t to, TExtremes& found) const;
  void WalkBlocks(std::size_t chunk, std::uint32_t from, std::uint32_t to, TExtremes& found) const;
  void WalkChunks(std::size_t from, std::size_t to, TExtremes& found) const;
  // Points [From, To) of one block of a chunk.
  struct TBlockPart {
    std::size_t Chunk;
    std::uint32_t From, To;
  };
  void TakePart(const TBlockPart& part, const TExtremes& rival, bool leads, TExtremes& found) const;
  TExtremes ExtremesOf(TPos from, TPos to) const;
  TPos FirstPointReaching(TNode node, std::int16_t value, bool lowest) const;
  // The extremes of a column: first as the nodes that reach them, then,
  // located, as the points (nodes of level 0).
  struct TColumnExtremes {
    std::int16_t Lowest, Highest;
    TNode LowestNode, HighestNode;
  };
  static TColumnExtremes PointColumn(TPos lowestAt, std::int16_t lowest, TPos highestAt, std::int16_t highest);
  // The column holding the points [from, to).
  TColumnExtremes ColumnExtremes(TPos from, TPos to) const;
  // The column from `from` up to the first point at or after `next`, its
  // points read one by one: adds its located extremes to `found` and returns
  // the column's end; nothing (and adds nothing) when the column holds more
  // than `most` points or goes on past the chunk of `from`.
  std::optional<TPos> ShortColumn(TPos from, std::int64_t next, std::uint32_t most,
                                  std::vector<TColumnExtremes>& found) const;
  void LocateExtremes(TColumnExtremes& column) const;
  std::int64_t PointsUpTo(TPos from, std::int64_t t1, std::int64_t most) const;
  void StreamColumns(TPos from, std::int64_t t0, std::int64_t t1, int columns, std::vector<TSeriesPoint>& out) const;
  // Adds the points that draw a located column.
  void AddColumn(const TColumnExtremes& column, std::vector<TSeriesPoint>& out) const;

  double FScale;
  std::int64_t FCount = 0;
  std::vector<TChunk, TLargeArrayAllocator<TChunk>> FChunks;
  std::shared_ptr<TChunkPager> FPager;
  std::vector<TPagedOut, TLargeArrayAllocator<TPagedOut>> FPagedOut;  // of the chunks paged out, oldest first
  // The block summaries of the closed chunks, side by side in the order of
  // the chunks: a drawing of a long span reads them at every column's end.
  TLargeArena FClosedBlocks;
  // The paged group read last and where its points were, while the pager's
  // generation says they are still there.
  mutable std::size_t FMemoChunk = 0;
  mutable TPointRun FMemoRun{};  // none while its offsets are null
  mutable std::uint64_t FMemoGeneration = 0;
  mutable std::uint64_t FWholeChunkSpan = NeverWhole;
  // FPyramid[k] holds the range of each run of 16^(k+1) chunks.
  std::vector<std::vector<TRawRange>> FPyramid;
};

template <typename Visit>
void TSeriesStore::ForEachPoint(Visit&& visit) const {
  const TWholeChunks whole(*this, 0);
  for (std::size_t c = 0; c < FChunks.size(); ++c) {
    const std::int64_t base = FChunks[c].FirstTime;
    for (std::uint32_t i = 0; i < FChunks[c].Count;) {
      const TPointRun run = RunAt({c, i});
      for (; i < run.End; ++i) visit(TSeriesPoint{base + run.Offset(i), run.Raw(i) * FScale});
    }
    TrimPager();
  }
}
