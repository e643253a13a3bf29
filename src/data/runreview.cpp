#include "runreview.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "runcsv.h"
#include "runreader.h"
#include "seriestag.h"
#include "wallclock.h"

namespace {

// Series with values from more than one recorded series are read a span of
// this length at a time and merged in time order.
constexpr std::int64_t MergeSpanMs = 60'000;

// The recorded series whose values go into a review series.
struct TTarget {
  TReviewSeries Series;
  std::vector<TRunSeriesKey> Sources;
};

// The key of the chart series of a bus, address and kind: the charts match nodes by
// the low 8 bits of their bus code and address.
TRunSeriesKey TagKey(std::int32_t bus, std::int32_t addr, std::int32_t kind) { return {bus & 0xFF, addr & 0xFF, kind}; }

std::int16_t StoredRaw(std::int32_t kind, double value) {
  std::int64_t raw = 0;
  if (!RawOfValue(kind, value, raw)) {
    const double scaled = value / ValueOfRaw(kind, 1);
    raw = std::isfinite(scaled) ? static_cast<std::int64_t>(std::llround(std::clamp(scaled, -1e9, 1e9))) : 0;
  }
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(raw, std::numeric_limits<std::int16_t>::min(),
                                                            std::numeric_limits<std::int16_t>::max()));
}

TRunSeriesKey OwnKey(const TRunSeriesKey& recorded) { return TagKey(recorded.Bus, recorded.Addr, recorded.Kind); }

// The review series a recorded series goes to: a PWM series as the live
// charts route PWM reports, any other to the series of its own key.
std::vector<TRunSeriesKey> TargetKeys(const TRunSeriesKey& source, const std::vector<TNodeStu>& nodes) {
  if (source.Kind != KindPWM || (source.Addr != 0 && source.Bus != 0)) return {OwnKey(source)};
  if (source.Addr != 0) return {TagKey(1, source.Addr, KindPWM), TagKey(2, source.Addr, KindPWM)};
  std::vector<TRunSeriesKey> targets;
  for (const TNodeStu& node : nodes) {
    if (source.Bus == 0 || node.Channel == source.Bus) targets.push_back(TagKey(node.Channel, node.Addr, KindPWM));
  }
  return targets;
}

TTarget* TargetOf(std::vector<TTarget>& targets, const TRunSeriesKey& key) {
  const auto found =
      std::find_if(targets.begin(), targets.end(), [&](const TTarget& t) { return t.Series.Key == key; });
  return found == targets.end() ? nullptr : &*found;
}

// The node list's series in the order the charts make them, each key once.
std::vector<TTarget> NodeTargets(const std::vector<TNodeStu>& nodes) {
  std::vector<TTarget> targets;
  for (const TNodeStu& node : nodes) {
    for (int kind = 0; kind < SeriesKindCount; ++kind) {
      const TRunSeriesKey key = TagKey(node.Channel, node.Addr, kind);
      if (!TargetOf(targets, key)) targets.push_back({{RunSeriesTitle(nodes, key), key, nullptr}, {}});
    }
  }
  return targets;
}

class TReviewLoader {
 public:
  TReviewLoader(const TRunReader& run, std::shared_ptr<TChunkPager> pager) : FRun(run), FPager(std::move(pager)) {}

  std::vector<TReviewSeries> Load() {
    const std::vector<TNodeStu>& nodes = FRun.Run().Info.Nodes;
    std::vector<TTarget> targets = NodeTargets(nodes);
    for (const TRunSeries& recorded : FRun.Series()) {
      if (recorded.Key.Kind < 0 || recorded.Key.Kind >= SeriesKindCount) continue;  // no chart shows it
      FSpans[recorded.Key] = recorded;
      bool reached = false;
      for (const TRunSeriesKey& key : TargetKeys(recorded.Key, nodes)) {
        if (TTarget* target = TargetOf(targets, key)) {
          target->Sources.push_back(recorded.Key);
          reached = true;
        }
      }
      if (!reached && !TargetOf(targets, OwnKey(recorded.Key)))
        targets.push_back({{RunSeriesTitle(nodes, recorded.Key), recorded.Key, nullptr}, {recorded.Key}});
    }
    std::vector<TReviewSeries> series;
    for (TTarget& target : targets) {
      target.Series.Store = std::make_shared<TSeriesStore>(ValueOfRaw(target.Series.Key.Kind, 1));
      if (FPager) target.Series.Store->SetPager(FPager);
      Fill(target.Sources, *target.Series.Store);
      series.push_back(std::move(target.Series));
    }
    return series;
  }

 private:
  void Append(TSeriesStore& store, std::int32_t kind, std::int64_t time, double value) {
    store.Append(FClock.LocalMs(time), StoredRaw(kind, value));
  }

  // One source is read straight through; several are merged span by span,
  // values of the same millisecond in the order of their sources.
  void Fill(const std::vector<TRunSeriesKey>& sources, TSeriesStore& store) {
    if (sources.empty()) return;
    if (sources.size() == 1) {
      const TRunSeries& span = FSpans.at(sources.front());
      FRun.ReadSeries(span.Key, span.FirstTime, span.LastTime,
                      [&](std::int64_t time, double value) { Append(store, span.Key.Kind, time, value); });
      return;
    }
    std::int64_t first = std::numeric_limits<std::int64_t>::max(), last = std::numeric_limits<std::int64_t>::min();
    for (const TRunSeriesKey& key : sources) {
      first = std::min(first, FSpans.at(key).FirstTime);
      last = std::max(last, FSpans.at(key).LastTime);
    }
    std::vector<TRunPoint> points;
    for (std::int64_t from = first;; from += MergeSpanMs) {
      const std::int64_t to = last - from < MergeSpanMs ? last : from + MergeSpanMs - 1;
      points.clear();
      for (const TRunSeriesKey& key : sources) {
        FRun.ReadSeries(key, from, to, [&](std::int64_t time, double value) { points.push_back({time, value, key}); });
      }
      std::stable_sort(points.begin(), points.end(),
                       [](const TRunPoint& a, const TRunPoint& b) { return a.Time < b.Time; });
      for (const TRunPoint& p : points) Append(store, p.Key.Kind, p.Time, p.Value);
      if (to == last) break;
    }
  }

  const TRunReader& FRun;
  std::map<TRunSeriesKey, TRunSeries> FSpans;
  TWallClock FClock;
  std::shared_ptr<TChunkPager> FPager;
};

}  // namespace

std::vector<TReviewSeries> ReviewSeries(const TRunReader& run, const std::shared_ptr<TChunkPager>& pager) {
  return TReviewLoader(run, pager).Load();
}

std::vector<TReviewEvent> ReviewEvents(const TRunReader& run) {
  TWallClock clock;
  std::vector<TReviewEvent> events;
  for (const TRunEvent& event : run.Events()) events.push_back({clock.LocalMs(event.Time), event.Text});
  return events;
}
