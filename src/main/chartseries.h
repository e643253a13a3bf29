// One line series of a chart: a graph that carries its 32-bit tag and gives
// the chart's series canvas the points of its series store to draw. The
// store keeps every point for as long as the series lives; a redraw reads
// only the store's points of the visible time span, thinned to its pixel
// columns.
#pragma once

#include <qcustomplot.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "seriesstore.h"

// A linear axis's pixel coordinate of a coordinate, as the axis gives it,
// without a call into the axis for every point of a line.
class TLinearPixels {
 public:
  explicit TLinearPixels(const QCPAxis& axis)
      : FOrigin(axis.range().lower),
        FAtOrigin(axis.coordToPixel(FOrigin)),
        FPerUnit((axis.coordToPixel(axis.range().upper) - FAtOrigin) / axis.range().size()) {}

  double operator()(double coord) const { return FAtOrigin + (coord - FOrigin) * FPerUnit; }

 private:
  double FOrigin, FAtOrigin, FPerUnit;
};

class TChartSeries : public QCPGraph {
 public:
  // The series goes into the chart of the two axes (which owns it), with
  // the given colour, a 2-pixel line and a legend entry.
  TChartSeries(QCPAxis* keyAxis, QCPAxis* valueAxis, std::uint32_t tag, const QColor& colour,
               std::shared_ptr<const TSeriesStore> store);

  std::uint32_t Tag() const { return FTag; }
  const TSeriesStore& Store() const { return *FStore; }

  // What a line is made from, read from the chart: the times of the
  // visible span, the plot's pixel columns, the look of the line, and how
  // linear axes turn coordinates into pixels.
  struct TLineFrame {
    std::int64_t T0, T1;
    int Columns;
    bool Steps;
    bool Linear;  // else the axes give each point's pixels
    TLinearPixels X, Y;
  };
  TLineFrame LineFrame() const;

  // Asks for what the next PixelLine reads from disk, ahead of it: the
  // canvas asks for every series of the chart before it draws any.
  void AdvisePixelLine(const TLineFrame& frame) const;
  // The line as drawn: the points of the visible time span, thinned to the
  // plot's pixel columns, in pixel coordinates of the chart (a stair step
  // with its corners). Over linear axes, it reads nothing of the chart but
  // `frame`, and the lines of different series may be made on different
  // threads at once.
  void PixelLine(const TLineFrame& frame, std::vector<QPointF>& line);

  // The span of the values held; false (span untouched) while there are none.
  bool ValueSpan(QCPRange& span) const;
  // The span of the keys held; false (span untouched) while there are none.
  bool KeySpan(QCPRange& span) const;

 protected:
  void draw(QCPPainter* painter) override;

 private:
  std::uint32_t FTag;
  std::shared_ptr<const TSeriesStore> FStore;
  // Kept between redraws for its capacity.
  std::vector<TSeriesPoint> FVisible;
};

// Puts the series into its chart's legend (where it is not yet) with an
// entry that measures its title only when the title or the look changes:
// the legend is laid out for every redraw, and measuring the titles of up to
// 128 entries each time cost more than drawing their lines. Each series
// gets one when it is made.
void ShowInLegend(QCPAbstractPlottable& series);

// A chart key (seconds) of a store's time (milliseconds), and back.
double KeyOfMs(std::int64_t timeMs);
std::int64_t MsOfKey(double key);

// The colour a new series of the chart takes: the entry of a fixed palette
// of clearly distinct colours that the fewest of the chart's series use now
// (of those shown, or of those hidden, as the new one will be), the earliest
// entry on a tie.
QColor NextSeriesColour(const QCustomPlot& chart, bool visible);

// A span of one key or one value is widened around it: an axis needs a
// range, and its point stays in view.
QCPRange Widened(const QCPRange& span, double half);

// The span of the keys of all the chart's series shown; false while none has
// a point.
bool ChartKeySpan(const QCustomPlot& chart, QCPRange& span);

// The series of a chart by position; null for a graph of any other kind.
TChartSeries* SeriesAt(const QCustomPlot& chart, int index);

// Gives the legend as many columns as entries of the widest one fit into
// the chart's width (one at least), so that no title is cut short however
// narrow the chart or long the node names.
void FitLegendColumns(QCustomPlot& chart);
