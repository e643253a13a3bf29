/*
 * Turns a stored run into CSV series. WriteRunCsv streams every point from the run reader and
 * opens a new series in the writer whenever the point's key changes, titling it with
 * RunSeriesTitle.
 */
#include "runcsv.h"

#include "bustext.h"
#include "nodetexts.h"
#include "runreader.h"
#include "seriescsv.h"
#include "seriestag.h"
#include "wallclock.h"

namespace {

QString BusName(std::int32_t bus) {
  const QString text = BusText(static_cast<unsigned>(bus));
  // An unknown bus number still gets a title, such as "Bus 7".
  return text.isEmpty() ? QStringLiteral("Bus %1").arg(bus) : text;
}

QString KindName(std::int32_t kind) {
  const QString title = QString::fromLatin1(SeriesKindTitle(kind));
  return title.isEmpty() ? QStringLiteral("Kind%1").arg(kind) : title;
}

}  // namespace

QString RunSeriesTitle(const std::vector<TNodeStu>& nodes, const TRunSeriesKey& key) {
  for (const TNodeStu& node : nodes) {
    if (node.Channel == key.Bus && node.Addr == key.Addr) return node.NodeName + KindName(key.Kind);
  }
  return QStringLiteral("%1 %2 %3").arg(BusName(key.Bus), NodeAddrText(key.Addr), KindName(key.Kind));
}

void WriteRunCsv(const TRunReader& run, TSeriesCsvWriter& out) {
  const std::vector<TNodeStu>& nodes = run.Run().Info.Nodes;
  TWallClock clock;
  bool first = true;
  TRunSeriesKey series;
  run.ReadAll([&](const TRunPoint& point) {
    // A new series starts only when the key differs from the previous point's, so the output
    // groups points exactly as ReadAll delivers them.
    if (first || point.Key != series) {
      series = point.Key;
      first = false;
      out.BeginSeries(RunSeriesTitle(nodes, series));
    }
    // The point's time goes through clock.LocalMs and is written in seconds: 1500 ms becomes 1.5.
    out.AddPoint(static_cast<double>(clock.LocalMs(point.Time)) / 1000, point.Value);
  });
}
