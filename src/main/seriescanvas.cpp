#include "seriescanvas.h"

#include <algorithm>
#include <cmath>

#include "chartseries.h"

namespace {

// The part of an image a line is drawn into, with a pen's width.
class TPixelArea {
 public:
  TPixelArea(QImage& image, QRgb colour, int width)
      : FBits(reinterpret_cast<QRgb*>(image.bits())),
        FStride(image.bytesPerLine() / static_cast<int>(sizeof(QRgb))),
        FWidth(image.width()),
        FHeight(image.height()),
        FColour(colour),
        FPen(width) {}

  // The pixel column a line's x lies in, kept within a pen's width of the
  // image so that far-off points cost no more than near ones.
  long ColumnOf(double x) const {
    return static_cast<long>(std::floor(std::clamp(x, -2.0 * FPen, FWidth + 2.0 * FPen)));
  }

  // The rows from `top` to `bottom` of column `column`, widened by the pen.
  void FillBar(long column, double top, double bottom) {
    const double margin = 2.0 * FPen;
    const long firstRow = static_cast<long>(std::floor(std::clamp(top, -margin, FHeight + margin))) - FPen / 2;
    const long lastRow =
        static_cast<long>(std::floor(std::clamp(bottom, -margin, FHeight + margin))) + (FPen - FPen / 2) - 1;
    const long firstColumn = std::max(0L, column - FPen / 2);
    const long lastColumn = std::min<long>(FWidth - 1, column - FPen / 2 + FPen - 1);
    for (long row = std::max(0L, firstRow); row <= std::min<long>(FHeight - 1, lastRow); ++row) {
      QRgb* line = FBits + row * FStride;
      for (long x = firstColumn; x <= lastColumn; ++x) line[x] = FColour;
    }
  }

 private:
  QRgb* FBits;
  long FStride, FWidth, FHeight;
  QRgb FColour;
  int FPen;
};

bool IsFinite(const QPointF& point) { return std::isfinite(point.x()) && std::isfinite(point.y()); }

// The segment's y over its part in the column [column, column + 1).
void FillSegment(TPixelArea& area, const QPointF& from, const QPointF& to) {
  const long first = area.ColumnOf(from.x()), last = area.ColumnOf(to.x());
  if (first == last || to.x() == from.x()) {
    for (long column = first; column <= last; ++column)
      area.FillBar(column, std::min(from.y(), to.y()), std::max(from.y(), to.y()));
    return;
  }
  const double slope = (to.y() - from.y()) / (to.x() - from.x());
  const auto yAt = [&](double x) { return from.y() + (x - from.x()) * slope; };
  for (long column = first; column <= last; ++column) {
    const double left = std::max(from.x(), double(column)), right = std::min(to.x(), double(column + 1));
    const double a = yAt(left), b = yAt(right);
    area.FillBar(column, std::min(a, b), std::max(a, b));
  }
}

}  // namespace

void RasterizeLine(QImage& image, const std::vector<QPointF>& points, QRgb colour, int width) {
  if (image.isNull() || width < 1) return;
  TPixelArea area(image, colour, width);
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (!IsFinite(points[i - 1]) || !IsFinite(points[i])) continue;
    if (points[i].x() < points[i - 1].x())
      FillSegment(area, points[i], points[i - 1]);
    else
      FillSegment(area, points[i - 1], points[i]);
  }
}

TSeriesCanvas::TSeriesCanvas(QCustomPlot* chart) : QCPLayerable(chart, QStringLiteral("main")) {}

// The image is drawn pixel by pixel, without smoothing.
void TSeriesCanvas::applyDefaultAntialiasingHint(QCPPainter* painter) const { painter->setAntialiasing(false); }

QRect TSeriesCanvas::clipRect() const { return parentPlot()->axisRect()->rect(); }

void TSeriesCanvas::draw(QCPPainter* painter) {
  QCustomPlot& chart = *parentPlot();
  const QRect plotArea = chart.axisRect()->rect();
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  const QSize size(qCeil(plotArea.width() * ratio), qCeil(plotArea.height() * ratio));
  if (size.isEmpty()) return;
  if (FImage.size() != size) FImage = QImage(size, QImage::Format_ARGB32_Premultiplied);
  FImage.setDevicePixelRatio(ratio);
  FImage.fill(Qt::transparent);
  for (int i = 0; i < chart.graphCount(); ++i) {
    TChartSeries* series = SeriesAt(chart, i);
    if (!series || !series->realVisibility()) continue;
    series->PixelLine(FLine);
    for (QPointF& point : FLine) point = (point - plotArea.topLeft()) * ratio;
    RasterizeLine(FImage, FLine, qPremultiply(series->pen().color().rgba()),
                  std::max(1, qRound(series->pen().widthF() * ratio)));
  }
  painter->drawImage(plotArea.topLeft(), FImage);
}
