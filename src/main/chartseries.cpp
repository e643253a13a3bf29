/*
 * Gives each chart line its points from a series store rather than from the graph's own container.
 * A drawing pass reads a TLineFrame from the chart, then calls AdvisePixelLine on every series,
 * then PixelLine. PixelLine thins the store's points to the plot's pixel columns and maps them to
 * pixels. Legend entries keep their measured size until a title or the legend's look changes. Free
 * helpers convert between keys in seconds and store times in milliseconds, pick palette colours,
 * join key spans and wrap the legend into columns.
 */
#include "chartseries.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

constexpr int LineWidth = 2;

class TSeriesLegendItem : public QCPPlottableLegendItem {
 public:
  using QCPPlottableLegendItem::QCPPlottableLegendItem;

 protected:
  QSize minimumOuterSizeHint() const override;

 private:
  // What the size follows from, and the size.
  struct TMeasure {
    QString Name;
    QFont Font;
    QSize IconSize;
    int IconTextPadding;
    QMargins Margins;
    QSize Size;
    bool Fits(const QString& name, const QFont& font, const QCPLegend& legend, const QMargins& margins) const {
      return Name == name && Font == font && IconSize == legend.iconSize() &&
             IconTextPadding == legend.iconTextPadding() && Margins == margins;
    }
  };
  // Mutable because it is filled in from the const size hint.
  mutable std::optional<TMeasure> FMeasure;
};

QSize TSeriesLegendItem::minimumOuterSizeHint() const {
  const QString name = mPlottable->name();
  const QFont font = getFont();
  // On the first call, or when any of the measured inputs differs, the base class measures again;
  // otherwise the stored size is returned unmeasured.
  if (!FMeasure || !FMeasure->Fits(name, font, *mParentLegend, mMargins)) {
    FMeasure = TMeasure{name,
                        font,
                        mParentLegend->iconSize(),
                        mParentLegend->iconTextPadding(),
                        mMargins,
                        QCPPlottableLegendItem::minimumOuterSizeHint()};
  }
  return FMeasure->Size;
}

// A nonzero range size keeps TLinearPixels from dividing by zero.
bool IsLinear(const QCPAxis* axis) { return axis->scaleType() == QCPAxis::stLinear && axis->range().size() > 0; }

const std::array<QColor, 12> Palette = {{
    QColor(0x1F, 0x77, 0xB4),  // blue
    QColor(0xD6, 0x27, 0x28),  // red
    QColor(0x2C, 0xA0, 0x2C),  // green
    QColor(0xFF, 0x7F, 0x0E),  // orange
    QColor(0x94, 0x67, 0xBD),  // purple
    QColor(0x8C, 0x56, 0x4B),  // brown
    QColor(0xE3, 0x77, 0xC2),  // pink
    QColor(0x17, 0xBE, 0xCF),  // cyan
    QColor(0x7F, 0x7F, 0x7F),  // grey
    QColor(0xBC, 0xBD, 0x22),  // olive
    QColor(0x00, 0x00, 0x80),  // navy
    QColor(0x00, 0x00, 0x00),  // black
}};

}  // namespace

TChartSeries::TChartSeries(QCPAxis* keyAxis, QCPAxis* valueAxis, std::uint32_t tag, const QColor& colour,
                           std::shared_ptr<const TSeriesStore> store)
    : QCPGraph(keyAxis, valueAxis), FTag(tag), FStore(std::move(store)) {
  setPen(QPen(colour, LineWidth));
  // The chart gave the series an entry of its own kind.
  if (removeFromLegend()) ShowInLegend(*this);
}

void ShowInLegend(QCPAbstractPlottable& series) {
  QCPLegend* legend = series.parentPlot()->legend;
  // Without a legend, or when the series already has an entry, nothing is added, so repeated calls
  // never duplicate an entry.
  if (!legend || legend->hasItemWithPlottable(&series)) return;
  legend->addItem(new TSeriesLegendItem(legend, &series));
}

bool TChartSeries::ValueSpan(QCPRange& span) const {
  const std::optional<TValueSpan> values = FStore->ValueSpan();
  if (!values) return false;
  span = QCPRange(values->Lower, values->Upper);
  return true;
}

bool TChartSeries::KeySpan(QCPRange& span) const {
  const std::optional<TTimeSpan> times = FStore->TimeSpan();
  if (!times) return false;
  span = QCPRange(KeyOfMs(times->First), KeyOfMs(times->Last));
  return true;
}

// The chart's series canvas draws the line (see PixelLine); the graph's own
// point container stays empty.
void TChartSeries::draw(QCPPainter*) {}

TChartSeries::TLineFrame TChartSeries::LineFrame() const {
  const QCPRange keys = keyAxis()->range();
  // Columns is at least 1 even when the plot has no width yet. The linear shortcut needs both axes
  // linear and the key axis horizontal; otherwise PixelLine asks the axes for each point.
  return {MsOfKey(keys.lower),
          MsOfKey(keys.upper),
          std::max(1, keyAxis()->axisRect()->width()),
          lineStyle() == lsStepLeft,
          IsLinear(keyAxis()) && IsLinear(valueAxis()) && keyAxis()->orientation() == Qt::Horizontal,
          TLinearPixels(*keyAxis()),
          TLinearPixels(*valueAxis())};
}

void TChartSeries::AdvisePixelLine(const TLineFrame& frame) const {
  FStore->AdviseDecimate(frame.T0, frame.T1, frame.Columns);
}

// The line through the store's points of the visible span, thinned to the
// pixel columns of the plot, straight from the store.
void TChartSeries::PixelLine(const TLineFrame& frame, std::vector<QPointF>& line) {
  line.clear();
  FStore->Decimate(frame.T0, frame.T1, frame.Columns, FVisible, TSeriesStore::TAdvice::AskedAlready);
  // With fewer than two points the line stays empty, so a single point draws nothing.
  if (FVisible.size() < 2) return;
  // Each step point but the first adds a corner point, so steps need about twice the room.
  line.reserve(FVisible.size() * (frame.Steps ? 2 : 1));
  for (const TSeriesPoint& point : FVisible) {
    const double key = KeyOfMs(point.TimeMs);
    const QPointF to = frame.Linear ? QPointF(frame.X(key), frame.Y(point.Value)) : coordsToPixels(key, point.Value);
    // A stair step holds the value until the next point's time.
    if (frame.Steps && !line.empty()) line.emplace_back(to.x(), line.back().y());
    line.push_back(to);
  }
}

double KeyOfMs(std::int64_t timeMs) { return static_cast<double>(timeMs) / 1000.0; }

std::int64_t MsOfKey(double key) {
  constexpr double Limit = 9.0e15;  // well inside the range of a 64-bit integer
  // Clamping before rounding keeps the product inside the 64-bit range; for example, key 1.5 gives
  // 1500 ms and key 0.0004 gives 0 ms.
  return static_cast<std::int64_t>(std::llround(std::clamp(key * 1000.0, -Limit, Limit)));
}

QColor NextSeriesColour(const QCustomPlot& chart, bool visible) {
  std::array<int, Palette.size()> uses{};
  for (int i = 0; i < chart.graphCount(); ++i) {
    // Only graphs with the same visibility as the new series are counted, and colours outside the
    // palette are ignored.
    if (chart.graph(i)->visible() != visible) continue;
    const auto entry = std::find(Palette.begin(), Palette.end(), chart.graph(i)->pen().color());
    if (entry != Palette.end()) ++uses[static_cast<std::size_t>(entry - Palette.begin())];
  }
  // The first minimum wins a tie. If blue is used twice, red once and the rest not at all, the new
  // series gets green.
  return Palette[static_cast<std::size_t>(std::min_element(uses.begin(), uses.end()) - uses.begin())];
}

QCPRange Widened(const QCPRange& span, double half) {
  // A span of size zero such as [5, 5] with half 1 becomes [4, 6]; a wider span comes back
  // unchanged.
  return span.size() > 0 ? span : QCPRange(span.lower - half, span.upper + half);
}

bool ChartKeySpan(const QCustomPlot& chart, QCPRange& span) {
  bool any = false;
  for (int i = 0; i < chart.graphCount(); ++i) {
    const TChartSeries* series = SeriesAt(chart, i);
    QCPRange keys;
    // Hidden series, graphs of another kind and series without points add nothing.
    if (!series || !series->visible() || !series->KeySpan(keys)) continue;
    if (any) {
      span.expand(keys);
    } else {
      span = keys;
      any = true;
    }
  }
  return any;
}

TChartSeries* SeriesAt(const QCustomPlot& chart, int index) { return dynamic_cast<TChartSeries*>(chart.graph(index)); }

void FitLegendColumns(QCustomPlot& chart) {
  QCPLegend* legend = chart.legend;
  int widest = 0;
  for (int i = 0; i < legend->elementCount(); ++i) {
    if (const QCPLayoutElement* entry = legend->elementAt(i))
      widest = std::max(widest, entry->minimumOuterSizeHint().width());
  }
  if (widest == 0) return;
  const QMargins margins = legend->margins();
  // One spacing is added back because n columns hold only n−1 gaps. For example, width 500,
  // margins 5 and 5, spacing 8 and widest entry 100 give room 498 and 4 columns.
  const int room = chart.width() - margins.left() - margins.right() + legend->columnSpacing();
  const int columns = std::max(1, room / (widest + legend->columnSpacing()));
  // An unchanged count leaves the layout alone.
  if (columns == legend->wrap()) return;
  legend->setWrap(columns);
  // Passing true re-places the existing entries under the new wrap.
  legend->setFillOrder(legend->fillOrder(), true);
}
