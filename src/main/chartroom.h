// The room a chart needs to be read: a plot high enough that the labels of
// its value axes do not run into each other and their titles fit beside it,
// and above the plot the legend, while the chart has room for both.
#pragma once

class QCustomPlot;
class QWidget;

// How a chart's value axes get their ranges: fixed ones keep the labels they
// have now; automatic ones may get any range.
enum class TValueRange { Fixed, Automatic };

// Gives the plot the least height at which its value axes can be read and
// the chart the least height that holds that plot, its axes and an empty
// legend: splitters stop there. For a chart without series, once its axes
// are set up.
void KeepChartReadable(QCustomPlot& chart, TValueRange range);

// The legend (laid out in the row above the plot) leaves the layout while
// the chart is too low for it and a readable plot, and comes back when
// there is room again. Runs before every redraw.
void FitLegendToHeight(QCustomPlot& chart);

// As few labels on the time axis as keep a label's room between them, at
// most `most`: a narrow chart gets fewer. Runs before every redraw.
void FitTimeTicks(QCustomPlot& chart, int most);

// Moves a panel floating over the chart's top left as far as it must to
// show whole, never beyond `designedLeft` from the chart's left edge.
void KeepInsideChart(QWidget& panel, const QCustomPlot& chart, int designedLeft);
