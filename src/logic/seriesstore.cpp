#include "seriesstore.h"

#include <algorithm>
#include <limits>

namespace {

// Column arithmetic takes products of a time span and a column count, which
// may pass 64 bits for spans near the ends of the time scale.
using TWide = __int128;

// A paged chunk that spans this many columns of a drawing is read back
// whole: one read of it costs less than reading the groups at the ends of
// its columns one by one.
constexpr std::uint64_t WholeChunkColumns = 3;

// A column of up to this many points is read point by point: that costs
// less than finding its end and its extremes from the summaries.
constexpr std::uint32_t ShortColumnPoints = 48;

// A span of at most this many points a column, on average, is thinned by
// reading its points one after another: that costs less than finding each
// column's end and extremes, and still grows with the columns only.
constexpr std::int64_t StreamedPointsPerColumn = 32;

// The columns a thinning makes room for at once: a chart's width.
constexpr std::int64_t ReservedColumns = 4096;

// A run of up to this many whole blocks in a chunk is read block by block.
constexpr std::uint32_t ScannedBlocks = 64;

// The bytes the processor fetches from memory at once.
constexpr std::size_t CacheLineBytes = 64;

// The least a chunk's arrays grow by, in points.
constexpr std::int64_t MinGrowth = 64;
// The open chunk grows by at most an eighth of the points the store holds,
// so that its unused room stays within 0.75 bytes a point.
constexpr std::int64_t GrowthDivisor = 8;

// Before its first point, a range takes any value as its minimum and maximum.
constexpr std::int16_t NoMin = std::numeric_limits<std::int16_t>::max();
constexpr std::int16_t NoMax = std::numeric_limits<std::int16_t>::min();

// The difference of two times of which `to` is the later: exact in 64
// unsigned bits where the signed difference could overflow.
std::uint64_t Distance(std::int64_t from, std::int64_t to) {
  return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
}

// The pixel columns of a time span [t0, t1]: column c holds the times t with
// (t - t0) * columns / (t1 - t0 + 1) = c. The arithmetic is done in 64 bits
// when the products fit (any span shorter than some 290 years at 1000
// columns), and in 128 bits near the ends of the time scale: a wide
// division costs as much as the rest of a column.
class TColumnGrid {
 public:
  TColumnGrid(std::int64_t t0, std::int64_t t1, int columns)
      : FT0(t0),
        FSpan(TWide(t1) - t0 + 1),
        FColumns(columns),
        FNarrow(FSpan <= std::numeric_limits<std::int64_t>::max() / (TWide(columns) + 1)) {}

  // The earliest time of the column after the one holding `timeMs`, a time
  // in [t0, t1]; t1 + 1 after the last column. Asked for ascending times,
  // mostly each in the column after the one before, which is stepped to
  // without a division.
  TWide NextStart(std::int64_t timeMs) {
    if (!FNarrow) return StartOf(ColumnOf(timeMs) + 1);
    const std::uint64_t at = Distance(FT0, timeMs);
    if (FStepping && at >= FNext && at < FAfterNext) {
      FNext = FAfterNext;
      StepNumerator();
    } else {
      // Column c starts at ceil(c * span / columns): the numerator of the
      // column after the next is kept as a quotient and a remainder.
      const std::uint64_t span = Narrow(FSpan), columns = Narrow(FColumns);
      const std::uint64_t column = at * columns / span;
      FQuotient = (column + 1) * span / columns;
      FRemainder = (column + 1) * span % columns;
      FNext = FQuotient + (FRemainder > 0);
      FStepQuotient = span / columns;
      FStepRemainder = span % columns;
      StepNumerator();
      FStepping = true;
    }
    return FT0 + TWide(FNext);
  }

 private:
  static std::uint64_t Narrow(TWide value) { return static_cast<std::uint64_t>(value); }

  // For a time in [t0, t1].
  std::int64_t ColumnOf(std::int64_t timeMs) const {
    return static_cast<std::int64_t>((TWide(timeMs) - FT0) * FColumns / FSpan);
  }

  // The earliest time of the column (up to one past the last); t1 + 1 for
  // the column after the last.
  TWide StartOf(std::int64_t column) const { return FT0 + (column * FSpan + FColumns - 1) / FColumns; }

  // From the numerator of one column to that of the next, and its start.
  void StepNumerator() {
    FQuotient += FStepQuotient;
    FRemainder += FStepRemainder;
    if (FRemainder >= Narrow(FColumns)) {
      FRemainder -= Narrow(FColumns);
      ++FQuotient;
    }
    FAfterNext = FQuotient + (FRemainder > 0);
  }

  std::int64_t FT0;
  TWide FSpan, FColumns;
  bool FNarrow;
  // In 64 bits, from t0: the start of the column after the last one asked
  // for, the start of the one after it, and the numerator of that start.
  bool FStepping = false;
  std::uint64_t FNext = 0, FAfterNext = 0;
  std::uint64_t FQuotient = 0, FRemainder = 0, FStepQuotient = 0, FStepRemainder = 0;
};

// The first of the ascending values [first, last) that is not below
// `target` (`last` when none is). The search gallops from `guess` toward
// the answer and then bisects the last step, so its cost grows with the
// logarithm of the distance from the guess: a good guess touches one or
// two cache lines.
std::uint32_t LowerBoundNear(const std::uint32_t* values, std::uint32_t first, std::uint32_t last, std::uint32_t guess,
                             std::uint32_t target) {
  std::uint32_t low = first, high = last;  // the answer lies in [low, high]
  std::uint32_t step = 1;
  if (values[guess] < target) {
    std::uint32_t below = guess;
    for (; step < last - below && values[below + step] < target; step *= 2) below += step;
    low = below + 1;
    if (step < last - below) high = below + step;
  } else {
    std::uint32_t atOrAbove = guess;
    for (; step <= atOrAbove - first && values[atOrAbove - step] >= target; step *= 2) atOrAbove -= step;
    high = atOrAbove;
    if (step <= atOrAbove - first) low = atOrAbove - step + 1;
  }
  return static_cast<std::uint32_t>(std::lower_bound(values + low, values + high, target) - values);
}

// Visits the nodes of a tree of fanout 16 that together cover the units
// [from, to) of its lowest level, in order, each as (level, index in its
// level), taking the highest node up to `topLevel` that fits at each step:
// at most 15 nodes of each level on either side.
template <typename Visit>
void ForEachCoveringNode(std::size_t from, std::size_t to, int topLevel, int fanoutBits, Visit visit) {
  while (from < to) {
    int level = 0;
    while (level < topLevel) {
      const std::size_t width = std::size_t(1) << (fanoutBits * (level + 1));
      if (from % width != 0 || to - from < width) break;
      ++level;
    }
    visit(level, from >> (fanoutBits * level));
    from += std::size_t(1) << (fanoutBits * level);
  }
}

}  // namespace

TSeriesStore::TSeriesStore(double scale) : FScale(scale) {}

TSeriesStore::~TSeriesStore() {
  if (!FPager) return;
  // The payload of the closed chunks still in memory, which the store
  // counted at the pager.
  for (std::size_t chunk = FPagedOut.size(); chunk + 1 < FChunks.size(); ++chunk)
    FPager->RemoveResident(FChunks[chunk].Points.MemoryBytes());
  for (const TPagedOut& paged : FPagedOut) FPager->Free(paged.Slot);
}

void TSeriesStore::SetPager(std::shared_ptr<TChunkPager> pager) {
  FPager = std::move(pager);
  for (std::size_t chunk = 0; chunk + 1 < FChunks.size(); ++chunk) CountResident(chunk);
  PageOutWhileOverBudget();
}

void TSeriesStore::CountResident(std::size_t chunk) {
  const std::size_t bytes = FChunks[chunk].Points.MemoryBytes();
  FPager->AddResident(bytes);
}

// The oldest chunks in memory go first, all but the newest closed one; a
// chunk the pager cannot take stays, and so do the ones after it.
void TSeriesStore::PageOutWhileOverBudget() {
  while (FPager->OverResidentBudget() && FPagedOut.size() + 2 < FChunks.size()) {
    TChunk& chunk = FChunks[FPagedOut.size()];
    const std::size_t bytes = chunk.Points.MemoryBytes();
    const std::int64_t slot = FPager->Store(chunk.Points);
    if (slot < 0) return;
    const std::array<TGroupMarks, Fanout> marks = MarksOf(chunk);
    const auto uneven = std::count_if(marks.begin(), marks.begin() + GroupCount(chunk),
                                      [](const TGroupMarks& m) { return !m.IsEven(); });
    FPagedOut.push_back(TPagedOut{slot, static_cast<std::uint32_t>(uneven), marks});
    chunk.Points.Release();
    FPager->RemoveResident(bytes);
  }
}

// The marks of a chunk whose points are still in memory.
std::array<TSeriesStore::TGroupMarks, TSeriesStore::Fanout> TSeriesStore::MarksOf(const TChunk& chunk) {
  const std::uint32_t* offsets = chunk.Points.Offsets();
  const std::int16_t* raws = chunk.Points.Raws();
  std::array<TGroupMarks, Fanout> marks{};
  for (std::uint32_t first = 0; first < chunk.Count; first += GroupPoints) {
    const std::uint32_t end = std::min(chunk.Count, first + GroupPoints);
    std::uint32_t lowestAt = first, highestAt = first;
    for (std::uint32_t i = first + 1; i < end; ++i) {
      if (raws[i] < raws[lowestAt]) lowestAt = i;
      if (raws[i] > raws[highestAt]) highestAt = i;
    }
    marks[first / GroupPoints] = {offsets[first],
                                  offsets[lowestAt],
                                  offsets[highestAt],
                                  static_cast<std::uint16_t>(lowestAt),
                                  static_cast<std::uint16_t>(highestAt),
                                  StepOf(offsets, first, end)};
  }
  return marks;
}

// The step between the offsets [first, end) when they are evenly spaced;
// TGroupMarks::Uneven otherwise.
std::uint32_t TSeriesStore::StepOf(const std::uint32_t* offsets, std::uint32_t first, std::uint32_t end) {
  const std::uint32_t step = end - first > 1 ? offsets[first + 1] - offsets[first] : 0;
  for (std::uint32_t i = first + 1; i < end; ++i) {
    if (offsets[i] - offsets[i - 1] != step) return TGroupMarks::Uneven;
  }
  return step;
}

const TSeriesStore::TGroupMarks* TSeriesStore::EvenGroupAt(TPos pos) const {
  if (!IsPaged(pos.Chunk)) return nullptr;
  const TGroupMarks& marks = FPagedOut[pos.Chunk].Marks[pos.Index / GroupPoints];
  return marks.IsEven() ? &marks : nullptr;
}

TPointRun TSeriesStore::PagedRun(TPos pos) const {
  const std::uint32_t group = pos.Index / GroupPoints;
  if (!FMemoRun.Offsets || FMemoChunk != pos.Chunk || FMemoRun.First != group * GroupPoints ||
      FMemoGeneration != FPager->Generation()) {
    FMemoRun = FPager->LoadPage(FPagedOut[pos.Chunk].Slot, group, FChunks[pos.Chunk].Count, ReadsWholeChunk(pos.Chunk));
    FMemoChunk = pos.Chunk;
    FMemoGeneration = FPager->Generation();
  }
  return FMemoRun;
}

// A read that needs several groups of a chunk reads the whole chunk at once.
// A column's end in an evenly spaced group is mostly settled without
// reading, so only the share of its groups that are not count.
bool TSeriesStore::ReadsWholeChunk(std::size_t chunk) const {
  if (FWholeChunkSpan == NeverWhole) return false;
  const TChunk& c = FChunks[chunk];
  return TWide(Distance(c.FirstTime, c.LastTime)) * FPagedOut[chunk].UnevenGroups >=
         TWide(FWholeChunkSpan) * GroupCount(c);
}

// The time offset of a point; that of a paged chunk's group's first point
// or first extreme, or of any point of an evenly spaced group, is known
// without reading the group.
std::uint32_t TSeriesStore::OffsetAt(TPos pos) const {
  if (IsPaged(pos.Chunk)) {
    const TGroupMarks& marks = FPagedOut[pos.Chunk].Marks[pos.Index / GroupPoints];
    if (marks.IsEven()) return marks.FirstOffset + pos.Index % GroupPoints * marks.Step;
    if (pos.Index == marks.LowestAt) return marks.LowestOffset;
    if (pos.Index == marks.HighestAt) return marks.HighestOffset;
    if (pos.Index % GroupPoints == 0) return marks.FirstOffset;
  }
  return RunAt(pos).Offset(pos.Index);
}

void TSeriesStore::TrimPager() const {
  if (FPager) FPager->Trim();
}

void TSeriesStore::Append(std::int64_t timeMs, std::int16_t raw) {
  if (!FChunks.empty()) timeMs = std::max(timeMs, FChunks.back().LastTime);
  if (FChunks.empty() || FChunks.back().Count == ChunkPoints ||
      Distance(FChunks.back().FirstTime, timeMs) > std::numeric_limits<std::uint32_t>::max()) {
    StartChunk(timeMs);
  }
  TChunk& chunk = FChunks.back();
  if (chunk.Points.Size() == chunk.Points.Capacity()) GrowLastChunk();
  chunk.Points.Append(static_cast<std::uint32_t>(Distance(chunk.FirstTime, timeMs)), raw);
  chunk.LastTime = timeMs;
  AddToSummaries(raw);
  ++chunk.Count;
  ++FCount;
}

void TSeriesStore::CloseLastChunk() {
  TBlockRanges& blocks = FChunks.back().Blocks;
  blocks.MoveTo(FClosedBlocks.Take(blocks.BytesHeld(), CacheLineBytes));
}

void TSeriesStore::StartChunk(std::int64_t timeMs) {
  if (!FChunks.empty()) CloseLastChunk();
  TChunk chunk{timeMs, timeMs, 0, {NoMin, NoMax}, {}, {}, {}};
  chunk.Groups.fill({NoMin, NoMax});
  FChunks.push_back(std::move(chunk));
  // Every level of the pyramid gets a node for the new chunk where it has
  // none; a new top level starts with the range of all chunks before.
  const std::size_t last = FChunks.size() - 1;
  for (std::size_t level = 0; (last >> (FanoutBits * level)) > 0; ++level) {
    if (level == FPyramid.size()) {
      const TRawRange before = level == 0 ? FChunks.front().Range : FPyramid[level - 1].front();
      FPyramid.emplace_back(1, before);
    }
    if ((last >> (FanoutBits * (level + 1))) == FPyramid[level].size()) FPyramid[level].push_back({NoMin, NoMax});
  }
  if (FPager && FChunks.size() >= 2) {
    CountResident(FChunks.size() - 2);
    PageOutWhileOverBudget();
  }
}

void TSeriesStore::GrowLastChunk() {
  TChunk& chunk = FChunks.back();
  const std::int64_t step = std::max(MinGrowth, FCount / GrowthDivisor);
  const auto capacity = static_cast<std::uint32_t>(std::min<std::int64_t>(ChunkPoints, chunk.Points.Capacity() + step));
  chunk.Points.Reserve(capacity);
  chunk.Blocks.Reserve((capacity + BlockPoints - 1) / BlockPoints);
}

// Takes the value of the point being added at index Count of the last chunk
// into every range that covers it.
void TSeriesStore::AddToSummaries(std::int16_t raw) {
  const auto merge = [raw](TRawRange& range) {
    range.Min = std::min(range.Min, raw);
    range.Max = std::max(range.Max, raw);
  };
  TChunk& chunk = FChunks.back();
  merge(chunk.Range);
  const auto inBlock = static_cast<std::uint8_t>(chunk.Count % BlockPoints);
  if (inBlock == 0) {
    chunk.Blocks.StartBlock(raw);
  } else {
    chunk.Blocks.AddToLastBlock(raw, inBlock);
  }
  merge(chunk.Groups[chunk.Count / GroupPoints]);
  for (std::vector<TRawRange>& level : FPyramid) merge(level.back());
}

std::optional<TTimeSpan> TSeriesStore::TimeSpan() const {
  if (FChunks.empty()) return std::nullopt;
  return TTimeSpan{FChunks.front().FirstTime, FChunks.back().LastTime};
}

std::optional<TValueSpan> TSeriesStore::ValueSpan() const {
  if (FChunks.empty()) return std::nullopt;
  const TRawRange range = FPyramid.empty() ? FChunks.front().Range : FPyramid.back().front();
  const double atMin = range.Min * FScale, atMax = range.Max * FScale;  // a scale may be negative
  return TValueSpan{std::min(atMin, atMax), std::max(atMin, atMax)};
}

std::size_t TSeriesStore::MemoryBytes() const {
  std::size_t bytes = sizeof(*this) + LargeArrayFootprint(FChunks.capacity() * sizeof(TChunk)) +
                      LargeArrayFootprint(FPagedOut.capacity() * sizeof(TPagedOut)) + FClosedBlocks.MemoryBytes() +
                      FPyramid.capacity() * sizeof(std::vector<TRawRange>);
  for (const TChunk& chunk : FChunks) bytes += chunk.Blocks.MemoryBytes() + chunk.Points.MemoryBytes();
  for (const std::vector<TRawRange>& level : FPyramid) bytes += level.capacity() * sizeof(TRawRange);
  return bytes;
}

std::int64_t TSeriesStore::TimeAt(TPos pos) const { return FChunks[pos.Chunk].FirstTime + OffsetAt(pos); }

// Fills the new point field by field: a point built aside and copied whole
// would be read back before its two halves reach the cache.
void TSeriesStore::AddPoint(TPos pos, std::int16_t raw, std::vector<TSeriesPoint>& out) const {
  TSeriesPoint& point = out.emplace_back();
  point.TimeMs = TimeAt(pos);
  point.Value = raw * FScale;
}

void TSeriesStore::AddPoint(TPos pos, std::vector<TSeriesPoint>& out) const {
  AddPoint(pos, RunAt(pos).Raw(pos.Index), out);
}

TSeriesStore::TPos TSeriesStore::Before(TPos pos) const {
  if (pos.Index > 0) return {pos.Chunk, pos.Index - 1};
  return {pos.Chunk - 1, FChunks[pos.Chunk - 1].Count - 1};
}

// The first chunk from `from` on whose last time is not earlier than
// `timeMs` (the chunk count when there is none). The search gallops from
// `from`: a column's end mostly lies a few chunks on, and each chunk probed
// is a cache miss in a store of millions of points.
std::size_t TSeriesStore::FirstChunkReaching(std::size_t from, std::int64_t timeMs) const {
  const auto earlier = [timeMs](const TChunk& chunk) { return chunk.LastTime < timeMs; };
  std::size_t low = from, step = 1;
  while (low + step - 1 < FChunks.size() && earlier(FChunks[low + step - 1])) {
    low += step;
    step *= 2;
  }
  const std::size_t high = std::min(FChunks.size(), low + step - 1);
  return std::partition_point(FChunks.begin() + low, FChunks.begin() + high, earlier) - FChunks.begin();
}

// Where in the chunk a time would lie if its points were evenly spaced: a
// good first guess for a search, as reports mostly come at a steady rate.
std::uint32_t TSeriesStore::InterpolatedIndex(std::size_t chunk, std::int64_t timeMs) const {
  const TChunk& c = FChunks[chunk];
  if (timeMs <= c.FirstTime || c.LastTime <= c.FirstTime) return 0;
  const double share =
      static_cast<double>(Distance(c.FirstTime, timeMs)) / static_cast<double>(Distance(c.FirstTime, c.LastTime));
  return static_cast<std::uint32_t>(std::min(share, 1.0) * (c.Count - 1));
}

TSeriesStore::TPos TSeriesStore::FirstAtOrAfter(TPos from, std::int64_t timeMs, std::uint32_t guess) const {
  std::size_t c = from.Chunk;
  if (c == FChunks.size()) return End();
  std::uint32_t start = from.Index;
  if (FChunks[c].LastTime < timeMs) {
    c = FirstChunkReaching(c + 1, timeMs);
    if (c == FChunks.size()) return End();
    start = 0;
    guess = InterpolatedIndex(c, timeMs);
  }
  const TChunk& chunk = FChunks[c];
  if (timeMs <= chunk.FirstTime) return {c, start};
  // The chunk's last time is not earlier, so the offset fits and is reached.
  const auto offset = static_cast<std::uint32_t>(Distance(chunk.FirstTime, timeMs));
  if (IsPaged(c)) return {c, PagedLowerBound(c, start, offset)};
  return {
      c, LowerBoundNear(chunk.Points.Offsets(), start, chunk.Count, std::clamp(guess, start, chunk.Count - 1), offset)};
}

// The group of a paged chunk, from the group of point `from` on, that
// holds the first point whose offset is at least `offset`, or whose first
// point it is: the last group that starts earlier (or the first one looked
// at, when none does).
std::uint32_t TSeriesStore::PagedGroupReaching(std::size_t chunk, std::uint32_t from, std::uint32_t offset) const {
  const TGroupMarks* marks = FPagedOut[chunk].Marks.data();
  const std::uint32_t first = from / GroupPoints;
  const auto after = std::partition_point(marks + first, marks + GroupCount(FChunks[chunk]),
                                          [offset](const TGroupMarks& m) { return m.FirstOffset < offset; });
  return after == marks + first ? first : static_cast<std::uint32_t>(after - marks) - 1;
}

// The first point from `from` on in a paged chunk whose offset is at least
// `offset`, which some point of the chunk reaches; every point before
// `from` is earlier. It lies in the group found from the marks, or starts
// the group after it, so only that one group is read, and none when it is
// evenly spaced.
std::uint32_t TSeriesStore::PagedLowerBound(std::size_t chunk, std::uint32_t from, std::uint32_t offset) const {
  const std::uint32_t group = PagedGroupReaching(chunk, from, offset);
  const TPos start{chunk, std::max(from, group * GroupPoints)};
  if (const TGroupMarks* even = EvenGroupAt(start)) {
    const std::uint32_t end = std::min(FChunks[chunk].Count, (group + 1) * GroupPoints);
    if (offset <= even->FirstOffset) return start.Index;
    if (even->Step == 0) return end;
    const std::uint64_t steps = (std::uint64_t{offset} - even->FirstOffset + even->Step - 1) / even->Step;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(group * GroupPoints + steps, start.Index, end));
  }
  const TPointRun run = RunAt(start);
  const std::uint32_t* offsets = run.Offsets;  // from the run's first point
  const std::uint32_t low = std::max(from, run.First) - run.First, high = run.End - run.First;
  return run.First + static_cast<std::uint32_t>(std::lower_bound(offsets + low, offsets + high, offset) - offsets);
}

// Asks the pager to start reading, all at once, the groups of paged chunks
// where the columns of [t0, t1] begin: the groups the thinning reads. When
// they are not in memory the disk then serves them together instead of
// one column after another.
void TSeriesStore::AdviseColumnStarts(std::int64_t t0, std::int64_t t1, int columns) const {
  if (!FPager || FPagedOut.empty()) return;
  TColumnGrid grid(t0, t1, columns);
  std::size_t chunk = 0;
  std::optional<TPos> advised;  // the chunk, and the group unless the chunk is read whole
  for (TWide at = t0; at <= t1;) {
    const auto time = static_cast<std::int64_t>(at);
    chunk = FirstChunkReaching(chunk, time);
    if (!IsPaged(chunk)) return;
    const TChunk& c = FChunks[chunk];
    const bool whole = ReadsWholeChunk(chunk);
    if (!whole && FPagedOut[chunk].UnevenGroups == 0) {
      // Its column ends are found from the marks alone: on to the first
      // column that starts after it.
      at = c.LastTime < t1 ? grid.NextStart(c.LastTime) : TWide(t1) + 1;
      ++chunk;
      continue;
    }
    const std::uint32_t offset = time > c.FirstTime ? static_cast<std::uint32_t>(Distance(c.FirstTime, time)) : 0;
    const TPos group{chunk, whole ? 0 : PagedGroupReaching(chunk, 0, offset)};
    const bool read = whole || !EvenGroupAt({chunk, group.Index * GroupPoints});
    if (advised != group && read) FPager->Advise(FPagedOut[chunk].Slot, group.Index, whole);
    advised = group;
    at = grid.NextStart(time);
  }
}

void TSeriesStore::AdviseDecimate(std::int64_t t0, std::int64_t t1, int columns) const {
  if (FChunks.empty() || t1 < t0 || columns < 1) return;
  const TWholeChunks whole(*this, WholeChunkSpan(t0, t1, columns));
  AdviseColumnStarts(t0, t1, columns);
}

// A chunk that spans a few columns has a few column ends to read.
std::uint64_t TSeriesStore::WholeChunkSpan(std::int64_t t0, std::int64_t t1, int columns) {
  return Distance(t0, t1) / static_cast<std::uint64_t>(columns) * WholeChunkColumns;
}

// The range of a node above the points (which are read where they lie).
TSeriesStore::TRawRange TSeriesStore::RangeOf(const TNode& node) const {
  if (node.Level > ChunkLevel) return FPyramid[node.Level - ChunkLevel - 1][node.Index];
  if (node.Level == ChunkLevel) return FChunks[node.Index].Range;
  const TChunk& chunk = FChunks[node.Chunk];
  if (node.Level == 2) return chunk.Groups[node.Index];
  return {chunk.Blocks.Lowest()[node.Index], chunk.Blocks.Highest()[node.Index]};
}

std::size_t TSeriesStore::NodeCount(int level, std::size_t chunk) const {
  if (level > ChunkLevel) return FPyramid[level - ChunkLevel - 1].size();
  if (level == ChunkLevel) return FChunks.size();
  const std::uint32_t width = 1u << (FanoutBits * level);
  return (FChunks[chunk].Count + width - 1) / width;
}

// Nodes and points are taken in time order; only a strictly lower or higher
// value takes over, so the first node reaching an extreme is kept.
void TSeriesStore::TExtremes::Take(TRawRange range, const TNode& node) {
  TakeLowest(range.Min, node);
  TakeHighest(range.Max, node);
}

void TSeriesStore::TExtremes::TakeLowest(int value, const TNode& node) {
  if (value < Min) {
    Min = value;
    MinNode = node;
  }
}

void TSeriesStore::TExtremes::TakeHighest(int value, const TNode& node) {
  if (value > Max) {
    Max = value;
    MaxNode = node;
  }
}

void TSeriesStore::TExtremes::Take(const TExtremes& later) {
  TakeLowest(later.Min, later.MinNode);
  TakeHighest(later.Max, later.MaxNode);
}

// The extremes of `count` nodes of one level that lie side by side, the
// first of them `first`: their lowest values at `lows`, their highest at
// `highs` (the same values, for points). The extremes are taken first,
// several at a time and without a branch per node; the first node with one
// is looked for only when that extreme takes over.
void TSeriesStore::TakeExtremesOf(const std::int16_t* lows, const std::int16_t* highs, std::uint32_t count,
                                  const TNode& first, TExtremes& found) {
  const std::int16_t lowest = LowestOf(lows, lows + count);
  const std::int16_t highest = HighestOf(highs, highs + count);
  const auto nodeWith = [&first, count](const std::int16_t* values, std::int16_t value) {
    return TNode{first.Level, first.Chunk,
                 first.Index + static_cast<std::size_t>(std::find(values, values + count, value) - values)};
  };
  if (lowest < found.Min) found.TakeLowest(lowest, nodeWith(lows, lowest));
  if (highest > found.Max) found.TakeHighest(highest, nodeWith(highs, highest));
}

void TSeriesStore::ScanPoints(std::size_t chunk, std::uint32_t from, std::uint32_t to, TExtremes& found) const {
  if (from >= to) return;
  // The points lie in one block, so in one run.
  const TPointRun run = RunAt({chunk, from});
  const std::int16_t* raws = run.Raws + (from - run.First);
  TakeExtremesOf(raws, raws, to - from, {0, chunk, from}, found);
}

// The whole blocks [from, to) of a chunk by their summaries one by one. A
// column's blocks lie side by side, next to those of the column before, so
// reading them costs less than reading the groups that cover them and then
// finding a group's first extreme among its blocks.
void TSeriesStore::ScanBlocks(std::size_t chunk, std::uint32_t from, std::uint32_t to, TExtremes& found) const {
  if (from >= to) return;
  const TBlockRanges& blocks = FChunks[chunk].Blocks;
  TakeExtremesOf(blocks.Lowest() + from, blocks.Highest() + from, to - from, {1, chunk, from}, found);
}

// The whole blocks [from, to) of a chunk (the last may be short), one by
// one while they are a few, else by the summaries that cover them.
void TSeriesStore::WalkBlocks(std::size_t chunk, std::uint32_t from, std::uint32_t to, TExtremes& found) const {
  if (to - from <= ScannedBlocks) {
    ScanBlocks(chunk, from, to, found);
    return;
  }
  const TChunk& header = FChunks[chunk];
  ForEachCoveringNode(from, to, ChunkLevel - 1, FanoutBits, [&](int blockLevel, std::size_t index) {
    if (blockLevel == 0) {
      found.Take(RangeOf({1, chunk, index}), {1, chunk, index});
    } else if (blockLevel == 1) {
      found.Take(header.Groups[index], {2, chunk, index});
    } else {
      found.Take(header.Range, {ChunkLevel, chunk, chunk});
    }
  });
}

void TSeriesStore::WalkChunks(std::size_t from, std::size_t to, TExtremes& found) const {
  ForEachCoveringNode(from, to, static_cast<int>(FPyramid.size()), FanoutBits, [&](int level, std::size_t index) {
    const TNode node{ChunkLevel + level, 0, index};
    found.Take(RangeOf(node), node);
  });
}

// Takes the extremes of a part of a block that a run of points begins or
// ends with. The block's summary places its first minimum and maximum: an
// extreme of the block that lies in the part is the part's own, first one
// included. Otherwise the part's extreme is only known to be no lower (no
// higher) than the block's, and the points are read just when that could
// still beat `rival`, the extreme of the rest of the run: at a tie the
// earlier point wins, so the part that `leads` the run wins ties and the
// one that ends it does not. In a block of one value (a signal holding
// still), the part's first point is both its extremes.
void TSeriesStore::TakePart(const TBlockPart& part, const TExtremes& rival, bool leads, TExtremes& found) const {
  if (part.From >= part.To) return;
  const std::uint32_t block = part.From / BlockPoints;
  const TBlockRanges& blocks = FChunks[part.Chunk].Blocks;
  const TRawRange range = RangeOf({1, part.Chunk, block});
  if (range.Min == range.Max) {
    found.Take(range, {0, part.Chunk, part.From});
    return;
  }
  const std::uint32_t lowestAt = block * BlockPoints + blocks.LowestAt(block);
  const std::uint32_t highestAt = block * BlockPoints + blocks.HighestAt(block);
  const bool holdsLowest = part.From <= lowestAt && lowestAt < part.To;
  const bool holdsHighest = part.From <= highestAt && highestAt < part.To;
  const bool mayBeLowest = leads ? range.Min <= rival.Min : range.Min < rival.Min;
  const bool mayBeHighest = leads ? range.Max >= rival.Max : range.Max > rival.Max;
  if ((!holdsLowest && mayBeLowest) || (!holdsHighest && mayBeHighest)) {
    ScanPoints(part.Chunk, part.From, part.To, found);
    return;
  }
  if (holdsLowest) found.TakeLowest(range.Min, {0, part.Chunk, lowestAt});
  if (holdsHighest) found.TakeHighest(range.Max, {0, part.Chunk, highestAt});
}

// The extremes of the points [from, to), which holds at least one point:
// the whole blocks and chunks between by their summaries, then the parts of
// blocks at either end, read only when the summaries cannot tell.
TSeriesStore::TExtremes TSeriesStore::ExtremesOf(TPos from, TPos to) const {
  const std::uint32_t fromCount = FChunks[from.Chunk].Count;
  const std::uint32_t headEnd = std::min(from.Chunk == to.Chunk ? to.Index : fromCount,
                                         (from.Index + BlockPoints - 1) / BlockPoints * BlockPoints);
  const TBlockPart head{from.Chunk, from.Index, headEnd};
  const TBlockPart tail{to.Chunk, std::max(from.Chunk == to.Chunk ? headEnd : 0u, to.Index / BlockPoints * BlockPoints),
                        to.Index};
  TExtremes middle;
  if (from.Chunk == to.Chunk) {
    WalkBlocks(from.Chunk, headEnd / BlockPoints, tail.From / BlockPoints, middle);
  } else {
    std::size_t whole = from.Chunk;
    if (from.Index > 0)
      WalkBlocks(whole++, (headEnd + BlockPoints - 1) / BlockPoints, NodeCount(1, from.Chunk), middle);
    WalkChunks(whole, to.Chunk, middle);
    WalkBlocks(to.Chunk, 0, tail.From / BlockPoints, middle);
  }
  TExtremes found;
  TakePart(head, middle, true, found);
  found.Take(middle);
  TakePart(tail, found, false, found);
  return found;
}

// Goes down from a node whose range reaches `value` to its first point with
// that value, taking at each level the first child that reaches it. A group
// of a paged chunk knows that point.
TSeriesStore::TPos TSeriesStore::FirstPointReaching(TNode node, std::int16_t value, bool lowest) const {
  const auto reaches = [value, lowest](TRawRange range) { return (lowest ? range.Min : range.Max) == value; };
  while (node.Level > 1) {
    if (node.Level == 2 && IsPaged(node.Chunk)) {
      const TGroupMarks& marks = FPagedOut[node.Chunk].Marks[node.Index];
      return {node.Chunk, lowest ? marks.LowestAt : marks.HighestAt};
    }
    TNode child = node.Level == ChunkLevel ? TNode{ChunkLevel - 1, node.Index, 0}
                                           : TNode{node.Level - 1, node.Chunk, node.Index * Fanout};
    const std::size_t end = std::min<std::size_t>(child.Index + Fanout, NodeCount(child.Level, child.Chunk));
    while (child.Index + 1 < end && !reaches(RangeOf(child))) ++child.Index;
    if (child.Level == ChunkLevel) child.Chunk = child.Index;
    node = child;
  }
  if (node.Level == 0) return {node.Chunk, static_cast<std::uint32_t>(node.Index)};
  const TBlockRanges& blocks = FChunks[node.Chunk].Blocks;
  const auto block = static_cast<std::uint32_t>(node.Index);
  return {node.Chunk, block * BlockPoints + (lowest ? blocks.LowestAt(block) : blocks.HighestAt(block))};
}

// A column of one point, or of points whose extremes are known points.
TSeriesStore::TColumnExtremes TSeriesStore::PointColumn(TPos lowestAt, std::int16_t lowest, TPos highestAt,
                                                        std::int16_t highest) {
  return {lowest, highest, {0, lowestAt.Chunk, lowestAt.Index}, {0, highestAt.Chunk, highestAt.Index}};
}

TSeriesStore::TColumnExtremes TSeriesStore::ColumnExtremes(TPos from, TPos to) const {
  if (Before(to) == from) {
    const std::int16_t raw = RunAt(from).Raw(from.Index);
    return PointColumn(from, raw, from, raw);
  }
  const TExtremes extremes = ExtremesOf(from, to);
  const TColumnExtremes column{static_cast<std::int16_t>(extremes.Min), static_cast<std::int16_t>(extremes.Max),
                               extremes.MinNode, extremes.MaxNode};
  // A group's first extreme is found among its blocks' summaries, read soon.
  if (const TNode& node = column.LowestNode; node.Level == 2) {
    __builtin_prefetch(FChunks[node.Chunk].Blocks.Lowest() + node.Index * Fanout);
  }
  if (const TNode& node = column.HighestNode; node.Level == 2) {
    __builtin_prefetch(FChunks[node.Chunk].Blocks.Highest() + node.Index * Fanout);
  }
  return column;
}

std::optional<TSeriesStore::TPos> TSeriesStore::ShortColumn(TPos from, std::int64_t next, std::uint32_t most,
                                                            std::vector<TColumnExtremes>& found) const {
  const TChunk& chunk = FChunks[from.Chunk];
  if (next > chunk.LastTime) return std::nullopt;
  // The chunk's last point is not earlier than `next`, so the column ends
  // before it, and the offset fits.
  const auto end = static_cast<std::uint32_t>(Distance(chunk.FirstTime, next));
  // Read within the run of `from`: a column that goes on past it is left
  // to the summaries.
  // Indices below count from the run's first point.
  const TPointRun run = RunAt(from);
  const std::uint32_t* offsets = run.Offsets;
  const std::int16_t* raws = run.Raws;
  const std::uint32_t start = from.Index - run.First;
  const std::uint32_t limit = std::min({chunk.Count - 1, from.Index + most, run.End - 1}) - run.First;
  if (limit == start) return std::nullopt;  // `from` ends its run
  std::int16_t lowest = raws[start], highest = lowest;
  std::uint32_t lowestAt = start, highestAt = start;
  std::uint32_t i = start + 1;
  // Only a strictly lower or higher value takes over, so the first of equal
  // ones is drawn; written without a branch on the values.
  for (; i < limit && offsets[i] < end; ++i) {
    const std::int16_t raw = raws[i];
    lowestAt = raw < lowest ? i : lowestAt;
    highestAt = raw > highest ? i : highestAt;
    lowest = std::min(lowest, raw);
    highest = std::max(highest, raw);
  }
  if (offsets[i] < end) return std::nullopt;
  const std::uint32_t first = run.First;
  found.push_back(PointColumn({from.Chunk, first + lowestAt}, lowest, {from.Chunk, first + highestAt}, highest));
  return TPos{from.Chunk, first + i};
}

// Goes down to the points of the extremes and asks for their times, which
// are read when the points are added.
void TSeriesStore::LocateExtremes(TColumnExtremes& column) const {
  const TPos lowestAt = FirstPointReaching(column.LowestNode, column.Lowest, true);
  const TPos highestAt = FirstPointReaching(column.HighestNode, column.Highest, false);
  column = PointColumn(lowestAt, column.Lowest, highestAt, column.Highest);
  for (const TPos at : {lowestAt, highestAt}) {
    if (!IsPaged(at.Chunk)) __builtin_prefetch(FChunks[at.Chunk].Points.Offsets() + at.Index);
  }
}

// The points of a located column in time order, each once. Their values are
// known, so only their times are read.
void TSeriesStore::AddColumn(const TColumnExtremes& column, std::vector<TSeriesPoint>& out) const {
  const TPos lowestAt{column.LowestNode.Chunk, static_cast<std::uint32_t>(column.LowestNode.Index)};
  const TPos highestAt{column.HighestNode.Chunk, static_cast<std::uint32_t>(column.HighestNode.Index)};
  const bool lowestFirst = lowestAt < highestAt;
  AddPoint(lowestFirst ? lowestAt : highestAt, lowestFirst ? column.Lowest : column.Highest, out);
  if (lowestAt != highestAt) {
    AddPoint(lowestFirst ? highestAt : lowestAt, lowestFirst ? column.Highest : column.Lowest, out);
  }
}

// Asks the processor for the memory around a point that is read soon (the
// likely end of the next column), so that it arrives while this column is
// worked on.
void TSeriesStore::Prefetch(TPos pos) const {
  const TChunk& chunk = FChunks[pos.Chunk];
  if (pos.Index >= chunk.Count) return;
  if (!IsPaged(pos.Chunk)) {
    __builtin_prefetch(chunk.Points.Offsets() + pos.Index);
    __builtin_prefetch(chunk.Points.Raws() + pos.Index);
  }
  __builtin_prefetch(chunk.Blocks.Lowest() + pos.Index / BlockPoints);
  __builtin_prefetch(chunk.Blocks.Highest() + pos.Index / BlockPoints);
}

// Asks the processor for all of a chunk's summaries, a chunk ahead of the
// column being worked: the memory of the chunks of many series lies apart,
// so the processor does not see on its own that it is read in order.
void TSeriesStore::PrefetchSummaries(std::size_t chunk) const {
  if (chunk >= FChunks.size()) return;
  const TChunk& ahead = FChunks[chunk];
  const auto prefetchAll = [](const void* memory, std::size_t bytes) {
    for (std::size_t at = 0; at < bytes; at += CacheLineBytes)
      __builtin_prefetch(static_cast<const char*>(memory) + at);
  };
  prefetchAll(ahead.Blocks.Lowest(), ahead.Blocks.BytesSpanned());
  if (IsPaged(chunk)) prefetchAll(&FPagedOut[chunk], sizeof(TPagedOut));
}

// The points from `from` on up to the time t1, counted by whole chunks (a
// chunk that reaches past t1 counts whole), and counted only until they
// pass `most`.
std::int64_t TSeriesStore::PointsUpTo(TPos from, std::int64_t t1, std::int64_t most) const {
  std::int64_t count = -std::int64_t{from.Index};
  for (std::size_t c = from.Chunk; c < FChunks.size() && FChunks[c].FirstTime <= t1 && count <= most; ++c) {
    count += FChunks[c].Count;
  }
  return count;
}

namespace {

// The first lowest or first highest point of a column, with its place in
// the span (the points before it).
struct TPick {
  std::int64_t Time;
  std::int16_t Raw;
  std::uint64_t At;
};

// Field by field, here and below: a value built aside and copied whole
// would be read back before its parts reach the cache.
inline void AddPick(const TPick& pick, double scale, std::vector<TSeriesPoint>& out) {
  TSeriesPoint& point = out.emplace_back();
  point.TimeMs = pick.Time;
  point.Value = pick.Raw * scale;
}

inline void AddPicks(const TPick& lowest, const TPick& highest, double scale, std::vector<TSeriesPoint>& out) {
  const bool lowestFirst = lowest.At <= highest.At;
  AddPick(lowestFirst ? lowest : highest, scale, out);
  if (lowest.At != highest.At) AddPick(lowestFirst ? highest : lowest, scale, out);
}

inline void StartPick(TPick& pick, std::int64_t time, std::int16_t raw, std::uint64_t at) {
  pick.Time = time;
  pick.Raw = raw;
  pick.At = at;
}

}  // namespace

// Thins the span [t0, t1] from its first point `from` on by reading every
// point up to the first one after t1, which ends the line. Each column's
// points are read in one tight loop, without a branch on their values.
void TSeriesStore::StreamColumns(TPos from, std::int64_t t0, std::int64_t t1, int columns,
                                 std::vector<TSeriesPoint>& out) const {
  const TWholeChunks whole(*this, 0);
  TColumnGrid grid(t0, t1, columns);
  const TWide end = TWide(t1) + 1;
  TWide next = t0;  // where the column after the current one starts (or t1 + 1)
  TPick lowest{}, highest{};
  std::uint64_t at = 0;  // the points of the span read so far
  for (std::size_t c = from.Chunk; c < FChunks.size(); ++c) {
    const std::int64_t base = FChunks[c].FirstTime;
    for (std::uint32_t i = c == from.Chunk ? from.Index : 0; i < FChunks[c].Count;) {
      // Indices below count from the run's first point.
      const TPointRun run = RunAt({c, i});
      const std::uint32_t* offsets = run.Offsets;
      const std::int16_t* raws = run.Raws;
      const std::uint32_t runEnd = run.End - run.First;
      for (std::uint32_t k = i - run.First; k < runEnd;) {
        const std::int64_t time = base + offsets[k];
        if (time >= next) {
          if (at > 0) AddPicks(lowest, highest, FScale, out);
          if (time > t1) {
            AddPick({time, raws[k], at}, FScale, out);
            return;
          }
          next = std::min(end, grid.NextStart(time));
          StartPick(lowest, time, raws[k], at);
          StartPick(highest, time, raws[k], at);
          ++k;
          ++at;
        }
        // The rest of the column in this run: the points before `next`.
        const TWide limit = next - base;
        const std::uint64_t below = limit > std::numeric_limits<std::uint32_t>::max()
                                        ? std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1
                                        : static_cast<std::uint64_t>(limit);
        for (; k < runEnd && offsets[k] < below; ++k, ++at) {
          const std::int16_t raw = raws[k];
          const std::int64_t pointTime = base + offsets[k];
          // Only a strictly lower or higher value takes over, so the first
          // of equal ones is drawn.
          const bool lower = raw < lowest.Raw;
          const bool higher = raw > highest.Raw;
          lowest.Time = lower ? pointTime : lowest.Time;
          lowest.At = lower ? at : lowest.At;
          lowest.Raw = lower ? raw : lowest.Raw;
          highest.Time = higher ? pointTime : highest.Time;
          highest.At = higher ? at : highest.At;
          highest.Raw = higher ? raw : highest.Raw;
        }
      }
      i = run.End;
    }
  }
  if (at > 0) AddPicks(lowest, highest, FScale, out);
}

// The columns are worked in three rounds: their extremes as summaries (or
// points, for short columns), then the points of those extremes, then their
// times. In a store larger than the processor's caches each round reads
// memory that the one before asked for, so the memory of many columns is
// fetched at once instead of one point after another.
void TSeriesStore::Decimate(std::int64_t t0, std::int64_t t1, int columns, std::vector<TSeriesPoint>& out,
                            TAdvice advice) const {
  out.clear();
  if (FChunks.empty() || t1 < t0 || columns < 1) return;
  const TPos from = FirstAtOrAfter({0, 0}, t0, 0);
  const std::int64_t streamed = StreamedPointsPerColumn * columns;
  if (const std::int64_t points = PointsUpTo(from, t1, streamed); points <= streamed) {
    out.reserve(static_cast<std::size_t>(std::min<std::int64_t>(points, 2 * std::int64_t{columns})) + 2);
    if (from != TPos{0, 0}) AddPoint(Before(from), out);
    StreamColumns(from, t0, t1, columns, out);
    TrimPager();
    return;
  }
  const TWholeChunks whole(*this, WholeChunkSpan(t0, t1, columns));
  if (advice == TAdvice::AskAhead) AdviseColumnStarts(t0, t1, columns);
  TColumnGrid grid(t0, t1, columns);
  const std::int64_t lastTime = FChunks.back().LastTime;
  const TPos begin{0, 0};
  TPos pos = from;
  const TPos first = pos;
  // Column by column, from each column that holds points straight to the
  // next one, so that empty columns cost nothing; the next column is
  // guessed to hold as many points as the last one.
  std::vector<TColumnExtremes> found;
  found.reserve(static_cast<std::size_t>(std::min<std::int64_t>({columns, FCount, ReservedColumns})));
  std::uint32_t stride = 1;
  std::size_t prefetched = pos.Chunk;  // the last chunk whose summaries were asked for
  while (pos != End() && TimeAt(pos) <= t1) {
    const TWide next = grid.NextStart(TimeAt(pos));
    if (stride <= ShortColumnPoints && next <= lastTime) {
      if (const std::optional<TPos> end = ShortColumn(pos, static_cast<std::int64_t>(next), stride * 2 + 8, found)) {
        stride = end->Index - pos.Index;
        pos = *end;
        continue;
      }
    }
    const TPos end = next > lastTime ? End() : FirstAtOrAfter(pos, static_cast<std::int64_t>(next), pos.Index + stride);
    if (end.Chunk == pos.Chunk) {
      stride = end.Index - pos.Index;
      Prefetch({end.Chunk, end.Index + stride});
      // Columns narrower than a chunk read the next one's summaries all
      // over, column by column.
      if (pos.Chunk + 1 > prefetched) PrefetchSummaries(prefetched = pos.Chunk + 1);
    }
    found.push_back(ColumnExtremes(pos, end));
    pos = end;
  }
  for (TColumnExtremes& column : found) LocateExtremes(column);
  out.reserve(2 * found.size() + 2);
  if (first != begin) AddPoint(Before(first), out);
  for (const TColumnExtremes& column : found) AddColumn(column, out);
  if (pos != End()) AddPoint(pos, out);
  TrimPager();
}
