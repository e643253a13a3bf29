#include "chartboard.h"

#include <qcustomplot.h>

#include <QDir>
#include <QWidget>
#include <cmath>

#include "chartroom.h"
#include "chartseries.h"
#include "chunkpager.h"
#include "nodelistpanel.h"
#include "pixelfont.h"
#include "seriescanvas.h"
#include "seriesstore.h"
#include "timebase.h"

const std::array<TSeriesMakeStu, SeriesKindCount> SeriesMakeTable = {{
    {"PWM", TSeriesAxis::Left, 0.1},
    {"Pos", TSeriesAxis::Left, 0.1},
    {"Current", TSeriesAxis::Left, 0.01},
    {"Temp", TSeriesAxis::Left, 1.0},
}};

namespace {

// The spill file of the series goes beside the database file (the current
// folder), on the disk the run files go to; the temporary folder takes it
// when that folder does not. Without either the points stay in memory.
std::shared_ptr<TChunkPager> MakeChunkPager() {
  for (const QString& folder : {QDir::currentPath(), QDir::tempPath()}) {
    auto pager = std::make_shared<TChunkPager>(folder, TSeriesStore::ChunkCapacity());
    if (pager->Problem().isEmpty()) return pager;
  }
  return nullptr;
}

constexpr double WindowBeforeSeconds = 30;
constexpr double WindowAfterSeconds = 1;
// About as many time labels as fit the chart's designed width.
constexpr int WideChartTimeTicks = 4;
constexpr int NarrowChartTimeTicks = 2;

void SetupValueAxis(QCPAxis* axis, const QString& title) {
  axis->setLabel(title);
  axis->setVisible(true);
}

// The legend lists the series by name, centred in a row above the plot.
// The fillers beside it keep an empty legend from squeezing the plot to its
// own width. A chart with controls floating over its top gets a free strip
// of `stripHeight` pixels above the legend.
void PlaceLegendOnTop(QCustomPlot* chart, int stripHeight) {
  auto* row = new QCPLayoutGrid;
  chart->plotLayout()->insertRow(0);
  chart->plotLayout()->setRowStretchFactor(0, 0.001);
  chart->plotLayout()->addElement(0, 0, row);
  row->addElement(0, 0, new QCPLayoutElement(chart));
  row->addElement(0, 1, chart->legend);
  row->addElement(0, 2, new QCPLayoutElement(chart));
  row->setColumnStretchFactor(1, 0.001);
  if (stripHeight > 0) {
    auto* strip = new QCPLayoutElement(chart);
    strip->setMinimumSize(0, stripHeight);
    chart->plotLayout()->insertRow(0);
    chart->plotLayout()->setRowStretchFactor(0, 0.001);
    chart->plotLayout()->addElement(0, 0, strip);
  }
  chart->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
  chart->legend->setBorderPen(Qt::NoPen);
  chart->legend->setBrush(Qt::NoBrush);
  chart->legend->setFont(PixelFont(QStringLiteral("Tahoma"), 13));
  chart->legend->setVisible(true);
}

void SetupChart(QCustomPlot* chart, const QString& leftTitle, int timeTicks) {
  QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
  ticker->setDateTimeFormat(QStringLiteral("h:mm:ss"));
  // The keys are local wall-clock seconds, so the labels read them as UTC.
  ticker->setDateTimeSpec(Qt::UTC);
  ticker->setTickCount(timeTicks);
  chart->xAxis->setTicker(ticker);
  // Until the first report, the time axis shows the last 30 seconds.
  const double now = WallClockSeconds(Now());
  chart->xAxis->setRange(now - 30, now + 1);
  chart->xAxis2->setVisible(false);
  chart->yAxis2->setVisible(false);
  SetupValueAxis(chart->yAxis, leftTitle);
  chart->setFocusPolicy(Qt::NoFocus);
  // The series are drawn with 2-pixel pens; the plain stroker makes a
  // redraw of a long series many times slower.
  chart->setPlottingHint(QCP::phFastPolylines, true);
  // Every layer draws into one buffer: the overlay layer's buffer of its own
  // (for redrawing it alone, which the charts never do) cost a clear and a
  // blend of the whole chart with every redraw.
  chart->layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
  // A redraw marks the chart for the window's next paint instead of
  // painting it and putting the window on the screen at once: the charts
  // and the node list that change with a frame go out together.
  chart->setPlottingHint(QCP::phImmediateRefresh, false);
}

// A report's time on the charts' scale: local wall-clock milliseconds.
std::int64_t ChartMs(TDateTime time) { return MsOfKey(WallClockSeconds(time)); }

}  // namespace

TChartBoard::TChartBoard(QCustomPlot* angleChart, QCustomPlot* currChart, QCustomPlot* tempChart, QWidget* viewPanel,
                         const TConfigStu& config, const TTickedNodes& ticked, QObject* owner)
    : QObject(owner),
      FAngleChart(angleChart),
      FCurrChart(currChart),
      FTempChart(tempChart),
      FConfig(config),
      FTicked(ticked),
      FPager(MakeChunkPager()) {
  SetupCharts(viewPanel);
  SetupChartControl();
  FFrameTimer.setSingleShot(true);
  FFrameTimer.setInterval(1000 / FramesPerSecond);
  connect(&FFrameTimer, &QTimer::timeout, this, &TChartBoard::DrawFrame);
}

TChartBoard::~TChartBoard() = default;

void TChartBoard::SetupCharts(QWidget* viewPanel) {
  SetupChart(FAngleChart, QStringLiteral("PWM/Angle(°)"), WideChartTimeTicks);
  FAngleChart->yAxis->setRange(-120, 120);
  SetupValueAxis(FAngleChart->yAxis2, QStringLiteral("Temp/Current*20"));
  FAngleChart->yAxis2->setRange(-20, 100);
  SetupChart(FTempChart, QStringLiteral("Temp(℃)"), NarrowChartTimeTicks);
  FTempChart->yAxis->setRange(-20, 100);
  SetupChart(FCurrChart, QStringLiteral("Current(A)"), NarrowChartTimeTicks);
  // The view check boxes float over a free strip at the top of the angle chart.
  viewPanel->adjustSize();
  PlaceLegendOnTop(FAngleChart, viewPanel->geometry().bottom() + 2);
  PlaceLegendOnTop(FCurrChart, 0);
  PlaceLegendOnTop(FTempChart, 0);
  viewPanel->raise();
  KeepChartReadable(*FAngleChart, TValueRange::Fixed);
  KeepChartReadable(*FTempChart, TValueRange::Fixed);
  KeepChartReadable(*FCurrChart, TValueRange::Automatic);
  // The current chart's time span is set first: the time labels follow it.
  connect(FCurrChart, &QCustomPlot::beforeReplot, this, &TChartBoard::SpanCurrentChart);
  for (QCustomPlot* chart : Charts()) {
    new TSeriesCanvas(chart);
    const int timeTicks = chart == FAngleChart ? WideChartTimeTicks : NarrowChartTimeTicks;
    connect(chart, &QCustomPlot::beforeReplot, chart, [chart, timeTicks] {
      FitLegendColumns(*chart);
      FitLegendToHeight(*chart);
      FitTimeTicks(*chart, timeTicks);
    });
  }
  const int viewPanelLeft = viewPanel->x();
  connect(FAngleChart, &QCustomPlot::beforeReplot, viewPanel,
          [this, viewPanel, viewPanelLeft] { KeepInsideChart(*viewPanel, *FAngleChart, viewPanelLeft); });
}

bool TChartBoard::Shows(int kind) const { return (FConfig.ViewFlag & ViewBit(kind)) != 0; }

QCustomPlot* TChartBoard::ChartOfKind(int kind) const {
  switch (kind) {
    case KindPWM:
    case KindPos:
      return FAngleChart;
    case KindCurrent:
      return FCurrChart;
    case KindTemp:
      return FTempChart;
    default:
      return nullptr;
  }
}

void TChartBoard::ReportArrived(const TReport& report, TDateTime time) {
  const auto plot = [&](int kind, int raw) {
    if (!Shows(kind)) return;
    if (TChartSeries* series = FindSeries(report.Bus, report.Addr, kind)) AddChartPoint(series, raw, time);
  };
  switch (report.Kind) {
    case TReportKind::Position:
      plot(KindPos, report.Value);
      break;
    case TReportKind::PWM:
      PlotPWM(report.Bus, report.Addr, report.Value, time);
      break;
    case TReportKind::Measurement:
      plot(KindCurrent, report.Value);
      plot(KindTemp, report.Temperature);
      break;
  }
}

// A PWM report for address 0 goes to every ticked node of the bus (of both
// buses for bus 0); a report for bus 0 and an address goes to the node of
// that address on each bus.
void TChartBoard::PlotPWM(int bus, int addr, int value, TDateTime time) {
  if (!Shows(KindPWM)) return;
  auto plotTo = [&](int nodeBus, int nodeAddr) {
    if (TChartSeries* series = FindSeries(nodeBus, nodeAddr, KindPWM)) AddChartPoint(series, value, time);
  };
  if (addr != 0) {
    if (bus == 0) {
      plotTo(1, addr);
      plotTo(2, addr);
    } else {
      plotTo(bus, addr);
    }
    return;
  }
  FTicked.ForEachTickedNode([&](const TNodeStu& node) {
    if (bus == 0 || node.Channel == bus) plotTo(node.Channel, node.Addr);
  });
}

TChartSeries* TChartBoard::FindSeries(int bus, int addr, int kind) const {
  const auto found = FSeriesByTag.find(SeriesTag(bus, addr, kind));
  return found == FSeriesByTag.end() || found->second.empty() ? nullptr : found->second.front().Series;
}

// The angle and temperature charts scroll with the newest point and show
// the last 30 seconds; the current chart spans all its points. A chart the
// operator has paused keeps its time axis.
void TChartBoard::AddChartPoint(TChartSeries* series, int raw, TDateTime time) {
  const auto entries = FSeriesByTag.find(series->Tag());
  if (entries == FSeriesByTag.end()) return;
  const std::int64_t ms = ChartMs(time);
  const double key = KeyOfMs(ms);
  QCustomPlot* chart = series->parentPlot();
  const bool shown = ShowsKey(chart, key, series);
  for (const TSeriesEntry& entry : entries->second) {
    if (entry.Series == series) entry.Store->Append(ms, static_cast<std::int16_t>(raw));
  }
  if (FReview) return;  // the live series are out of sight
  if (chart != FCurrChart && FollowsNewest(chart)) ShowNewest(chart, key);
  if (shown) RedrawWithNextFrame(chart);
}

// A chart that follows the newest point (or spans all, as the current chart
// does) changes with every point; a paused one only with a point inside its
// time axis, or with the first point past its right edge, where the line
// leaves the view.
bool TChartBoard::ShowsKey(const QCustomPlot* chart, double key, const TChartSeries* series) const {
  if (FollowsNewest(chart)) return true;
  const QCPRange shown = chart->xAxis->range();
  if (key >= shown.lower && key <= shown.upper) return true;
  QCPRange held;
  return key > shown.upper && (!series->KeySpan(held) || held.upper <= shown.upper);
}

void TChartBoard::RedrawWithNextFrame(QCustomPlot* chart) {
  FFrameWaits[chart].Changed = true;
  if (!FFrameTimer.isActive()) FFrameTimer.start();
}

// A changed chart that is not due yet waits for a later frame.
void TChartBoard::DrawFrame() {
  const std::int64_t now = MonotonicMs();
  bool waiting = false;
  for (auto& [chart, wait] : FFrameWaits) {
    if (!wait.Changed) continue;
    if (!DueForFrame(chart, wait, now)) {
      waiting = true;
      continue;
    }
    wait = {false, now, chart->xAxis->range().upper};
    chart->replot(QCustomPlot::rpQueuedReplot);
  }
  if (waiting) FFrameTimer.start();
}

// Due when its view moved by a pixel column or more since it was last
// drawn, or when that was SlowFrameMs ago. A chart scrolling with the newest
// point moves a column every 50 ms at 600 columns for 30 s, so it is drawn
// that often, and not three times for each column.
bool TChartBoard::DueForFrame(const QCustomPlot* chart, const TFrameWait& wait, std::int64_t nowMs) const {
  if (nowMs - wait.DrawnAtMs >= SlowFrameMs) return true;
  const QCPRange view = chart->xAxis->range();
  const double columns = std::max(1, chart->axisRect()->width());
  return std::abs(view.upper - wait.DrawnUpper) * columns >= view.size();
}

void TChartBoard::ShowNewest(QCustomPlot* chart, double key) {
  chart->xAxis->setRange(key - WindowBeforeSeconds, key + WindowAfterSeconds);
}

// Runs before every redraw of the current chart: its time axis spans the
// points of all the series it shows (unless the operator paused it) and its value
// axis their values.
void TChartBoard::SpanCurrentChart() {
  QCPRange keys, values;
  bool any = false;
  for (int i = 0; i < FCurrChart->graphCount(); ++i) {
    const TChartSeries* series = SeriesAt(*FCurrChart, i);
    QCPRange seriesKeys, seriesValues;
    if (!series || !series->visible() || !series->KeySpan(seriesKeys) || !series->ValueSpan(seriesValues)) continue;
    if (any) {
      keys.expand(seriesKeys);
      values.expand(seriesValues);
    } else {
      keys = seriesKeys;
      values = seriesValues;
      any = true;
    }
  }
  if (!any) return;
  if (FollowsNewest(FCurrChart)) FCurrChart->xAxis->setRange(Widened(keys, WindowAfterSeconds));
  FCurrChart->yAxis->setRange(Widened(values, 1));
}

void TChartBoard::CreateSeries(const QString& name, int bus, int kind, int addr) {
  QCustomPlot* chart = ChartOfKind(kind);
  if (!chart) return;
  const TSeriesMakeStu& make = SeriesMakeTable[static_cast<std::size_t>(kind)];
  QCPAxis* valueAxis = make.Axis == TSeriesAxis::Left ? chart->yAxis : chart->yAxis2;
  const std::uint32_t tag = SeriesTag(bus, addr, kind);
  auto store = std::make_shared<TSeriesStore>(make.Scale);
  store->SetPager(FPager);
  // A series made while a past run is reviewed stays out of sight with the
  // other live ones.
  const bool shown = !FReview;
  auto* series = new TChartSeries(chart->xAxis, valueAxis, tag, NextSeriesColour(*chart, shown), store);
  series->setName(name + QString::fromLatin1(make.Title));
  if (kind == KindPWM) series->setLineStyle(QCPGraph::lsStepLeft);
  if (!shown) {
    series->setVisible(false);
    series->removeFromLegend();
  }
  FSeriesByTag[tag].push_back({std::move(store), series});
  chart->replot(QCustomPlot::rpQueuedReplot);
}

void TChartBoard::AddNodeSeries(const QString& name, int bus, int addr) {
  for (int kind = 0; kind < SeriesKindCount; ++kind) {
    if (Shows(kind)) CreateSeries(name, bus, kind, addr);
  }
}

// Each chart from its last live series to its first.
void TChartBoard::RemoveSeriesWhere(const std::function<bool(std::uint32_t tag)>& match) {
  for (QCustomPlot* chart : Charts()) {
    bool removed = false;
    for (int i = chart->graphCount() - 1; i >= 0; --i) {
      const TChartSeries* series = SeriesAt(*chart, i);
      if (!series || IsReviewSeries(series) || !match(series->Tag())) continue;
      FSeriesByTag.erase(series->Tag());
      removed = chart->removeGraph(i) || removed;
    }
    if (removed) chart->replot(QCustomPlot::rpQueuedReplot);
  }
}

void TChartBoard::RemoveNodeSeries(int bus, int addr) {
  RemoveSeriesWhere([bus, addr](std::uint32_t tag) { return TagIsOfNode(tag, bus, addr); });
}

void TChartBoard::RemoveSeries(int bus, int addr, int kind) {
  const std::uint32_t wanted = SeriesTag(bus, addr, kind);
  RemoveSeriesWhere([wanted](std::uint32_t tag) { return tag == wanted; });
}

void TChartBoard::RemoveAllSeries() {
  if (FReview) {
    DropReviewSeries();
    FReview.reset();
  }
  for (QCustomPlot* chart : Charts()) chart->clearGraphs();
  FSeriesByTag.clear();
}

// Only the kinds that changed are touched, for the ticked rows.
void TChartBoard::ApplyViewFlags(int oldFlags) {
  const auto shown = [](int flags, int kind) { return (flags & ViewBit(kind)) != 0; };
  FTicked.ForEachTickedNode([&](const TNodeStu& node) {
    for (int kind = 0; kind < SeriesKindCount; ++kind) {
      const bool now = Shows(kind);
      if (now && !shown(oldFlags, kind)) CreateSeries(node.NodeName, node.Channel, kind, node.Addr);
      if (!now && shown(oldFlags, kind)) RemoveSeries(node.Channel, node.Addr, kind);
    }
  });
}
