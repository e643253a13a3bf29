#include "chartroom.h"

#include <qcustomplot.h>

#include <QFontMetrics>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// The tick step the axis's ticker takes for the range.
double TickStep(QCPAxisTicker& ticker, const QCPRange& range) {
  QVector<double> ticks;
  ticker.generate(range, QLocale::c(), QLatin1Char('g'), 6, ticks, nullptr, nullptr);
  return ticks.size() >= 2 ? ticks.at(1) - ticks.at(0) : range.size();
}

// The ticker takes a readable step near the range's size divided by its
// tick count; the step's share of the size repeats with every decade of
// sizes, so one decade shows the most steps any range gets.
double MostTickSteps(QCPAxisTicker& ticker) {
  constexpr int Samples = 900;
  double most = 0;
  for (int i = 0; i < Samples; ++i) {
    const double size = 1.0 + 9.0 * i / Samples;
    most = std::max(most, size / TickStep(ticker, QCPRange(0, size)));
  }
  return most;
}

// Every tick label needs a line of its own, and the title (drawn along the
// axis) its length.
int ReadablePlotHeight(QCPAxis& axis, TValueRange range) {
  const double steps = range == TValueRange::Fixed ? axis.range().size() / TickStep(*axis.ticker(), axis.range())
                                                   : MostTickSteps(*axis.ticker());
  const int labels = static_cast<int>(std::ceil(steps * QFontMetrics(axis.tickLabelFont()).height()));
  return std::max(labels, QFontMetrics(axis.labelFont()).horizontalAdvance(axis.label()));
}

// The plot's width after the coming layout pass: the chart's new width less
// the axes' margins, which keep their size.
int ComingPlotWidth(const QCustomPlot& chart) {
  const QCPAxisRect* rect = chart.axisRect();
  return chart.viewport().width() - (rect->outerRect().width() - rect->width());
}

// The legend sits in a row of its own just above the plot.
QCPLayoutGrid* LegendRow(QCustomPlot& chart) {
  QCPLayoutGrid* layout = chart.plotLayout();
  for (int row = 1; row < layout->rowCount(); ++row) {
    if (layout->element(row, 0) == chart.axisRect()) return qobject_cast<QCPLayoutGrid*>(layout->element(row - 1, 0));
  }
  return nullptr;
}

}  // namespace

void KeepChartReadable(QCustomPlot& chart, TValueRange range) {
  int plot = 0;
  for (QCPAxis* axis : chart.axisRect()->axes(QCPAxis::atLeft | QCPAxis::atRight)) {
    if (axis->visible()) plot = std::max(plot, ReadablePlotHeight(*axis, range));
  }
  QCPAxisRect* rect = chart.axisRect();
  rect->setMinimumSize(rect->minimumSize().width(), plot);
  // A layout pass gives the axes their margins, which follow from their fonts.
  chart.replot();
  chart.setMinimumHeight(chart.plotLayout()->minimumOuterSizeHint().height());
}

void FitLegendToHeight(QCustomPlot& chart) {
  QCPLegend* legend = chart.legend;
  QCPLayoutGrid* row = LegendRow(chart);
  if (!legend || !row) return;
  const bool laidOut = legend->layout() == row;
  const int needed =
      chart.plotLayout()->minimumOuterSizeHint().height() + (laidOut ? 0 : legend->minimumOuterSizeHint().height());
  const bool fits = needed <= chart.height();
  if (fits == laidOut) return;
  if (fits) {
    row->addElement(0, 1, legend);
  } else {
    row->take(legend);
  }
  legend->setVisible(fits);
}

void FitTimeTicks(QCustomPlot& chart, int most) {
  QCPAxis* axis = chart.xAxis;
  QCPAxisTicker& ticker = *axis->ticker();
  const QFontMetrics font(axis->tickLabelFont());
  const double room = font.horizontalAdvance(QStringLiteral("00:00:00")) + font.height();
  const double pixelsPerKey = ComingPlotWidth(chart) / axis->range().size();
  int count = most;
  for (; count > 1; --count) {
    ticker.setTickCount(count);
    if (TickStep(ticker, axis->range()) * pixelsPerKey >= room) break;
  }
  ticker.setTickCount(count);
}

void KeepInsideChart(QWidget& panel, const QCustomPlot& chart, int designedLeft) {
  const int left = std::max(0, std::min(designedLeft, chart.width() - panel.width()));
  if (left != panel.x()) panel.move(left, panel.y());
}
