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

// The pixels of a line in an image, with a square pen, from the line's
// shape: each pixel column of the image is filled once, with the rows of
// every column of a piece that the pen reaches from there. A thinned series
// has a few points in each column, whose segments overlap there, so a
// pixel is written about once instead of once per segment and pen column.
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
        FMargin(TLineShape::MarginOf(pen)) {}

  // Fills the columns [from, to] of a piece, whose spans start at `spans`.
  void FillPiece(long from, long to, const TLineShape::TSpan* spans) {
    // Pixel column x takes the columns c whose pen reaches it:
    // c - pen / 2 <= x <= c - pen / 2 + pen - 1.
    const long reachBefore = FPen - FPen / 2 - 1, reachAfter = FPen / 2;
    const long first = std::max(0L, from - reachAfter), last = std::min(FWidth - 1, to + reachBefore);
    for (long x = first; x <= last; ++x) {
      TLineShape::TSpan rows;
      for (long c = std::max(from, x - reachBefore); c <= std::min(to, x + reachAfter); ++c) {
        rows.Top = std::min(rows.Top, spans[c - from].Top);
        rows.Bottom = std::max(rows.Bottom, spans[c - from].Bottom);
      }
      if (rows.Top <= rows.Bottom) FillRows(x, rows);
    }
  }

  // The rows of pixels filled so far, counting each time a pixel is filled.
  long RowsFilled() const { return FRowsFilled; }

  // The pixels filled so far.
  QRect Filled() const {
    if (FLeft > FRight) return {};
    return QRect(QPoint(int(FLeft), int(FUpper)), QPoint(int(FRight), int(FLower)));
  }

 private:
  // The rows of the span widened by the pen, in pixel column x.
  void FillRows(long x, const TLineShape::TSpan& span) {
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
  long FRowsFilled = 0;
  long FLeft = std::numeric_limits<long>::max(), FRight = std::numeric_limits<long>::min();
  long FUpper = std::numeric_limits<long>::max(), FLower = std::numeric_limits<long>::min();
};

// Lines asking for more than this many times the pixels of the image are
// drawn beneath each other.
constexpr long OverdrawnBeneath = 8;

bool IsFinite(const QPointF& point) { return std::isfinite(point.x()) && std::isfinite(point.y()); }

void ClearPixels(QImage& image, const QRect& rect) {
  const QRect clipped = rect & image.rect();
  for (int row = clipped.top(); row <= clipped.bottom(); ++row) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(row));
    std::fill(line + clipped.left(), line + clipped.right() + 1, QRgb{0});
  }
}

template <bool Beneath>
QRect DrawLine(QImage& image, const TLineShape& shape, QRgb colour, TPixelCover* cover) {
  TLinePainter<Beneath> painter(image, colour, shape.Pen(), cover);
  for (const TLineShape::TPiece& piece : shape.Pieces()) painter.FillPiece(piece.From, piece.To, shape.SpansOf(piece));
  if (cover) cover->CountRowsFilled(painter.RowsFilled());
  return painter.Filled();
}

}  // namespace

// A piece of the line runs one way in x (a series' points run in time
// order), so its segments in a column join there and their rows make one
// span. A point that is not finite ends a piece, and so does a turn in x.
void TLineShape::Gather(const std::vector<QPointF>& points, int width, int pen) {
  FWidth = width;
  FPen = pen;
  FMargin = MarginOf(pen);
  FPieces.clear();
  FSpans.clear();
  FGathering.resize(static_cast<std::size_t>(FWidth + 2 * FMargin + 1));
  int direction = 0;  // of the piece in x: -1, 1, or 0 while not known
  for (std::size_t i = 1; i < points.size(); ++i) {
    const QPointF &from = points[i - 1], &to = points[i];
    if (!IsFinite(from) || !IsFinite(to)) {
      EndPiece();
      direction = 0;
      continue;
    }
    const int way = (to.x() > from.x()) - (to.x() < from.x());
    if (way != 0 && direction != 0 && way != direction) EndPiece();
    if (way != 0) direction = way;
    if (way < 0)
      CoverSegment(to, from);
    else
      CoverSegment(from, to);
  }
  EndPiece();
}

long TLineShape::ColumnOf(double x) const { return FloorOf(std::clamp(x, -double(FMargin), double(FWidth + FMargin))); }

void TLineShape::Cover(long column, double top, double bottom) {
  if (FFrom > FTo) {
    FFrom = FTo = column;
    GatheredAt(column) = {top, bottom};
    return;
  }
  for (; FFrom > column; --FFrom) GatheredAt(FFrom - 1) = TSpan{};
  for (; FTo < column; ++FTo) GatheredAt(FTo + 1) = TSpan{};
  TSpan& span = GatheredAt(column);
  span.Top = std::min(span.Top, top);
  span.Bottom = std::max(span.Bottom, bottom);
}

// The segment's y over its part in the column [column, column + 1).
void TLineShape::CoverSegment(const QPointF& from, const QPointF& to) {
  const long first = ColumnOf(from.x()), last = ColumnOf(to.x());
  if (first == last || to.x() == from.x()) {
    for (long column = first; column <= last; ++column)
      Cover(column, std::min(from.y(), to.y()), std::max(from.y(), to.y()));
    return;
  }
  const double slope = (to.y() - from.y()) / (to.x() - from.x());
  const auto yAt = [&](double x) { return from.y() + (x - from.x()) * slope; };
  for (long column = first; column <= last; ++column) {
    const double left = std::max(from.x(), double(column)), right = std::min(to.x(), double(column + 1));
    const double a = yAt(left), b = yAt(right);
    Cover(column, std::min(a, b), std::max(a, b));
  }
}

void TLineShape::EndPiece() {
  if (FFrom > FTo) return;
  FPieces.push_back({FFrom, FTo, FSpans.size()});
  FSpans.insert(FSpans.end(), FGathering.begin() + (FFrom + FMargin), FGathering.begin() + (FTo + FMargin + 1));
  FFrom = 1;
  FTo = 0;
}

QRect FillLine(QImage& image, const TLineShape& shape, QRgb colour, TPixelCover* cover) {
  if (image.isNull() || shape.Pen() < 1 || shape.Width() != image.width()) return {};
  return cover && cover->Beneath() ? DrawLine<true>(image, shape, colour, cover)
                                   : DrawLine<false>(image, shape, colour, cover);
}

QRect RasterizeLine(QImage& image, const std::vector<QPointF>& points, QRgb colour, int width, TPixelCover* cover) {
  if (image.isNull() || width < 1) return {};
  TLineShape shape;
  shape.Gather(points, image.width(), width);
  return FillLine(image, shape, colour, cover);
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
void TSeriesCanvas::CollectDrawn(qreal ratio) {
  const QCustomPlot& chart = *parentPlot();
  const int count = chart.graphCount();
  FDrawn.clear();
  for (int k = 0; k < count; ++k) {
    TChartSeries* series = SeriesAt(chart, FCover.Beneath() ? count - 1 - k : k);
    if (!series || !series->realVisibility()) continue;
    FDrawn.push_back({series, series->LineFrame(), qPremultiply(series->pen().color().rgba()),
                      std::max(1, qRound(series->pen().widthF() * ratio))});
  }
}

// Lines are made on two threads when each reads only its own store and its
// frame: over linear axes, from stores of their own that share at most one
// pager (`pager`, none when no store has one), which then serves them
// together.
bool TSeriesCanvas::CanMakeTogether(TChunkPager*& pager) const {
  std::vector<const TSeriesStore*> stores;
  pager = nullptr;
  for (const TDrawn& drawn : FDrawn) {
    if (!drawn.Frame.Linear) return false;
    const TSeriesStore& store = drawn.Series->Store();
    if (TChunkPager* own = store.Pager()) {
      if (pager && own != pager) return false;
      pager = own;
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
  CollectDrawn(ratio);
  // Points on disk are asked for all at once, before any series is thinned.
  for (const TDrawn& drawn : FDrawn) drawn.Series->AdvisePixelLine(drawn.Frame);
  if (FShapes.size() < FDrawn.size()) FShapes.resize(FDrawn.size());
  TChunkPager* pager = nullptr;
  const bool together = FMakingSeconds > FTogetherAfter && CanMakeTogether(pager);
  std::optional<TChunkPager::TSharedReads> sharedReads;
  if (together && pager) sharedReads.emplace(*pager);
  const QPointF origin = plotArea.topLeft();
  FMakingSeconds = MakeAndUseInOrder(
      static_cast<int>(FDrawn.size()),
      [&](int k) {
        const TDrawn& drawn = FDrawn[std::size_t(k)];
        static thread_local std::vector<QPointF> line;  // kept for its capacity
        drawn.Series->PixelLine(drawn.Frame, line);
        for (QPointF& point : line) point = (point - origin) * ratio;
        FShapes[std::size_t(k)].Gather(line, size.width(), drawn.Pen);
      },
      [&](int k) { FFilled |= FillLine(FImage, FShapes[std::size_t(k)], FDrawn[std::size_t(k)].Colour, &FCover); },
      together);
  if (FFilled.isEmpty()) return;
  const QRectF target(QPointF(plotArea.topLeft()) + QPointF(FFilled.topLeft()) / ratio, QSizeF(FFilled.size()) / ratio);
  painter->drawImage(target, FImage, FFilled);
}
