// Draws the line series of a chart. All its series are drawn together into
// one image of the plot area, pixel column by pixel column, and the image
// goes onto the chart in one piece: a run of hours shown whole is some
// thousand short segments for each of up to 128 series, which the painter
// would stroke one by one with a 2-pixel pen many times slower. The series
// themselves draw nothing (see TChartSeries).
#pragma once

#include <qcustomplot.h>

#include <QImage>
#include <QPointF>
#include <vector>

class TSeriesCanvas : public QCPLayerable {
 public:
  // The canvas goes onto the chart's main layer, below every series added
  // later; the chart owns it.
  explicit TSeriesCanvas(QCustomPlot* chart);

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
  void draw(QCPPainter* painter) override;
  QRect clipRect() const override;

 private:
  QImage FImage;  // kept between redraws for its memory
  std::vector<QPointF> FLine;
};

// Draws the line through `points` (pixel coordinates of the image, in
// ascending x) into `image` with a square pen `width` pixels wide: in each
// pixel column the line crosses, the span of rows it covers there, widened
// by the pen. Parts outside the image are left out; points that are not
// finite break the line.
void RasterizeLine(QImage& image, const std::vector<QPointF>& points, QRgb colour, int width);
