#include "seriescanvas.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "chartseries.h"
#include "orderedwork.h"

namespace {

// The floor of a value already clamped near the image, without a call into
// the maths library: it is taken for every segment and every column.
long FloorOf(double x) {
  const auto truncated = static_cast<long>(x);
  return truncated - (x < static_cast<double>(truncated));
}

// The pixels of a line in an image, with a square pen. The rows the line
// crosses in each pixel column are gathered first, one unbroken piece of
// the line at a time; then each pixel column of the image is filled once,
// with the rows of every column the pen reaches from there. A thinned
// series has a few points in each column, whose segments overlap there, so
// a pixel is written about once instead of once per segment and pen column.
// Drawn `Beneath`, the line sets only the pixels its cover leaves free.
template <bool Beneath>
class TLinePainter {
 public:
  TLinePainter(QImage& image, QRgb colour, int pen, TPixelCover* cover)
      : FCover(cover),
        FBits(reinterpret_cast<QRgb*>(image.bits())),
        FStride(image.bytesPerLine() / static_cast<long>(sizeof(QRgb))),
        FWidth(image.width()),
        FHeight(image.height()),
        FColour(colour),
        FPen(pen),
        FMargin(2L * pen),
        FSpans(static_cast<std::size_t>(FWidth + 2 * FMargin + 1)) {}

  // The pixel column a line's x lies in, kept within a pen's width of the
  // image so that far-off points cost no more than near ones.
  long ColumnOf(double x) const { return FloorOf(std::clamp(x, -double(FMargin), double(FWidth + FMargin))); }

  // The line covers the rows from `top` to `bottom` in `column`.
  void Cover(long column, double top, double bottom) {
    if (FFrom > FTo) {
      FFrom = FTo = column;
      SpanOf(column) = {top, bottom};
      return;
    }
    for (; FFrom > column; --FFrom) SpanOf(FFrom - 1) = TSpan{};
    for (; FTo < column; ++FTo) SpanOf(FTo + 1) = TSpan{};
    TSpan& span = SpanOf(column);
    span.Top = std::min(span.Top, top);
    span.Bottom = std::max(span.Bottom, bottom);
  }

  // Fills the piece gathered so far; the next Cover starts a new one.
  void FillPiece() {
    if (FFrom > FTo) return;
    // Pixel column x takes the columns c whose pen reaches it:
    // c - pen / 2 <= x <= c - pen / 2 + pen - 1.
    const long reachBefore = FPen - FPen / 2 - 1, reachAfter = FPen / 2;
    const long first = std::max(0L, FFrom - reachAfter), last = std::min(FWidth - 1, FTo + reachBefore);
    for (long x = first; x <= last; ++x) {
      TSpan rows;
      for (long c = std::max(FFrom, x - reachBefore); c <= std::min(FTo, x + reachAfter); ++c) {
        rows.Top = std::min(rows.Top, SpanOf(c).Top);
        rows.Bottom = std::max(rows.Bottom, SpanOf(c).Bottom);
      }
      if (rows.Top <= rows.Bottom) FillRows(x, rows);
    }
    FFrom = 1;
    FTo = 0;
  }

  // The rows of pixels filled so far, counting each time a pixel is filled.
  long RowsFilled() const { return FRowsFilled; }

  // The pixels filled so far.
  QRect Filled() const {
    if (FLeft > FRight) return {};
    return QRect(QPoint(int(FLeft), int(FUpper)), QPoint(int(FRight), int(FLower)));
  }

 private:
  struct TSpan {
    double Top = std::numeric_limits<double>::infinity();
    double Bottom = -std::numeric_limits<double>::infinity();
  };

  TSpan& SpanOf(long column) { return FSpans[static_cast<std::size_t>(column + FMargin)]; }

  // The rows of the span widened by the pen, in pixel column x.
  void FillRows(long x, const TSpan& span) {
    const double margin = double(FMargin);
    const long firstRow = FloorOf(std::clamp(span.Top, -margin, FHeight + margin)) - FPen / 2;
    const long lastRow = FloorOf(std::clamp(span.Bottom, -margin, FHeight + margin)) + (FPen - FPen / 2) - 1;
    const long fromRow = std::max(0L, firstRow), toRow = std::min(FHeight - 1, lastRow);
    if (fromRow > toRow) return;
    if constexpr (Beneath) {
      FCover->FillUncovered(x, fromRow, toRow, FBits + x, FStride, FColour);
    } else {
      QRgb* pixel = FBits + fromRow * FStride + x;
      for (long row = fromRow; row <= toRow; ++row, pixel += FStride) *pixel = FColour;
    }
    FRowsFilled += toRow - fromRow + 1;
    FLeft = std::min(FLeft, x);
    FRight = std::max(FRight, x);
    FUpper = std::min(FUpper, fromRow);
    FLower = std::max(FLower, toRow);
  }

  TPixelCover* FCover;
  QRgb* FBits;
  long FStride, FWidth, FHeight;
  QRgb FColour;
  long FPen, FMargin;
  std::vector<TSpan> FSpans;  // by column, from -FMargin on
  long FFrom = 1, FTo = 0;    // the columns of the piece gathered; none while FFrom > FTo
  long FRowsFilled = 0;
  long FLeft = std::numeric_limits<long>::max(), FRight = std::numeric_limits<long>::min();
  long FUpper = std::numeric_limits<long>::max(), FLower = std::numeric_limits<long>::min();
};

// Lines asking for more than this many times the pixels of the image are
// drawn beneath each other.
constexpr long OverdrawnBeneath = 8;

bool IsFinite(const QPointF& point) { return std::isfinite(point.x()) && std::isfinite(point.y()); }

// The segment's y over its part in the column [column, column + 1).
template <class Painter>
void CoverSegment(Painter& painter, const QPointF& from, const QPointF& to) {
  const long first = painter.ColumnOf(from.x()), last = painter.ColumnOf(to.x());
  if (first == last || to.x() == from.x()) {
    for (long column = first; column <= last; ++column)
      painter.Cover(column, std::min(from.y(), to.y()), std::max(from.y(), to.y()));
    return;
  }
  const double slope = (to.y() - from.y()) / (to.x() - from.x());
  const auto yAt = [&](double x) { return from.y() + (x - from.x()) * slope; };
  for (long column = first; column <= last; ++column) {
    const double left = std::max(from.x(), double(column)), right = std::min(to.x(), double(column + 1));
    const double a = yAt(left), b = yAt(right);
    painter.Cover(column, std::min(a, b), std::max(a, b));
  }
}

void ClearPixels(QImage& image, const QRect& rect) {
  const QRect clipped = rect & image.rect();
  for (int row = clipped.top(); row <= clipped.bottom(); ++row) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(row));
    std::fill(line + clipped.left(), line + clipped.right() + 1, QRgb{0});
  }
}

// A piece of the line runs one way in x (a series' points run in time
// order), so its segments in a column join there and their rows make one
// span. A point that is not finite ends a piece, and so does a turn in x.
template <bool Beneath>
QRect DrawLine(QImage& image, const std::vector<QPointF>& points, QRgb colour, int width, TPixelCover* cover) {
  TLinePainter<Beneath> painter(image, colour, width, cover);
  int direction = 0;  // of the piece in x: -1, 1, or 0 while not known
  for (std::size_t i = 1; i < points.size(); ++i) {
    const QPointF &from = points[i - 1], &to = points[i];
    if (!IsFinite(from) || !IsFinite(to)) {
      painter.FillPiece();
      direction = 0;
      continue;
    }
    const int way = (to.x() > from.x()) - (to.x() < from.x());
    if (way != 0 && direction != 0 && way != direction) painter.FillPiece();
    if (way != 0) direction = way;
    if (way < 0)
      CoverSegment(painter, to, from);
    else
      CoverSegment(painter, from, to);
  }
  painter.FillPiece();
  if (cover) cover->CountRowsFilled(painter.RowsFilled());
  return painter.Filled();
}

}  // namespace

QRect RasterizeLine(QImage& image, const std::vector<QPointF>& points, QRgb colour, int width, TPixelCover* cover) {
  if (image.isNull() || width < 1) return {};
  return cover && cover->Beneath() ? DrawLine<true>(image, points, colour, width, cover)
                                   : DrawLine<false>(image, points, colour, width, cover);
}

void TPixelCover::Reset(int width, int height, bool beneath) {
  FBeneath = beneath;
  FWidth = width;
  FRowsFilled = 0;
  FCovered.assign(beneath ? static_cast<std::size_t>(width * ((height + RowsPerWord - 1) / RowsPerWord)) : 0, 0);
}

void TPixelCover::FillUncovered(long x, long fromRow, long toRow, QRgb* column, long stride, QRgb colour) {
  for (long word = fromRow / RowsPerWord; word <= toRow / RowsPerWord; ++word) {
    const long first = word * RowsPerWord;
    const long low = std::max(fromRow, first) - first, high = std::min(toRow, first + RowsPerWord - 1) - first;
    const std::uint64_t rows = (~std::uint64_t{0} >> (RowsPerWord - 1 - (high - low))) << low;
    std::uint64_t& covered = FCovered[static_cast<std::size_t>(word * FWidth + x)];
    std::uint64_t uncovered = rows & ~covered;
    covered |= rows;
    QRgb* pixels = column + first * stride;
    if (uncovered == rows) {
      for (long row = low; row <= high; ++row) pixels[row * stride] = colour;
      continue;
    }
    for (; uncovered != 0; uncovered &= uncovered - 1) pixels[__builtin_ctzll(uncovered) * stride] = colour;
  }
}

TSeriesCanvas::TSeriesCanvas(QCustomPlot* chart) : QCPLayerable(chart, QStringLiteral("main")) {}

// The visible series in the order they are drawn: the one added last lies
// on top, so it is drawn last over the others or first beneath them.
void TSeriesCanvas::CollectDrawn() {
  const QCustomPlot& chart = *parentPlot();
  const int count = chart.graphCount();
  FDrawn.clear();
  for (int k = 0; k < count; ++k) {
    TChartSeries* series = SeriesAt(chart, FCover.Beneath() ? count - 1 - k : k);
    if (series && series->realVisibility()) FDrawn.push_back({series, series->LineFrame()});
  }
}

// Lines are made on two threads when each reads only its own store and its
// frame: over linear axes, from stores of their own that share at most one
// pager, which then serves them together.
bool TSeriesCanvas::CanMakeTogether() {
  std::vector<const TSeriesStore*> stores;
  FPager = nullptr;
  for (const TDrawn& drawn : FDrawn) {
    if (!drawn.Frame.Linear) return false;
    const TSeriesStore& store = drawn.Series->Store();
    if (TChunkPager* pager = store.Pager()) {
      if (FPager && pager != FPager) return false;
      FPager = pager;
    }
    stores.push_back(&store);
  }
  std::sort(stores.begin(), stores.end());
  return std::adjacent_find(stores.begin(), stores.end()) == stores.end();
}

// The image is drawn pixel by pixel, without smoothing.
void TSeriesCanvas::applyDefaultAntialiasingHint(QCPPainter* painter) const { painter->setAntialiasing(false); }

QRect TSeriesCanvas::clipRect() const { return parentPlot()->axisRect()->rect(); }

// Only the pixels the last redraw filled are cleared, and only those this
// one fills go onto the chart: a few lines in a band of the plot cost
// little more than the lines themselves.
void TSeriesCanvas::draw(QCPPainter* painter) {
  QCustomPlot& chart = *parentPlot();
  const QRect plotArea = chart.axisRect()->rect();
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  const QSize size(qCeil(plotArea.width() * ratio), qCeil(plotArea.height() * ratio));
  if (size.isEmpty()) return;
  if (FImage.size() != size) {
    FImage = QImage(size, QImage::Format_ARGB32_Premultiplied);
    FImage.fill(Qt::transparent);
    FFilled = QRect();
  }
  FImage.setDevicePixelRatio(ratio);
  ClearPixels(FImage, FFilled);
  FFilled = QRect();
  // Lines that asked for many times the image's pixels at the last redraw
  // lie over each other: they are drawn beneath each other, each pixel
  // written once. Thin lines overlap little, and keeping what is covered
  // would cost more than the writes it saves.
  const long pixels = long{size.width()} * size.height();
  FCover.Reset(size.width(), size.height(), FCover.RowsFilled() > OverdrawnBeneath * pixels);
  CollectDrawn();
  // Points on disk are asked for all at once, before any series is thinned.
  for (const TDrawn& drawn : FDrawn) drawn.Series->AdvisePixelLine(drawn.Frame);
  const int count = static_cast<int>(FDrawn.size());
  if (FLines.size() < FDrawn.size()) FLines.resize(FDrawn.size());
  const bool together = FMakingSeconds > FTogetherAfter && CanMakeTogether();
  std::optional<TChunkPager::TSharedReads> sharedReads;
  if (together && FPager) sharedReads.emplace(*FPager);
  const QPointF origin = plotArea.topLeft();
  FMakingSeconds = MakeAndUseInOrder(
      count,
      [&](int k) {
        std::vector<QPointF>& line = FLines[std::size_t(k)];
        FDrawn[std::size_t(k)].Series->PixelLine(FDrawn[std::size_t(k)].Frame, line);
        for (QPointF& point : line) point = (point - origin) * ratio;
      },
      [&](int k) {
        const TChartSeries& series = *FDrawn[std::size_t(k)].Series;
        FFilled |= RasterizeLine(FImage, FLines[std::size_t(k)], qPremultiply(series.pen().color().rgba()),
                                 std::max(1, qRound(series.pen().widthF() * ratio)), &FCover);
      },
      together);
  if (FFilled.isEmpty()) return;
  const QRectF target(QPointF(plotArea.topLeft()) + QPointF(FFilled.topLeft()) / ratio, QSizeF(FFilled.size()) / ratio);
  painter->drawImage(target, FImage, FFilled);
}
