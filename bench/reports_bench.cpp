// Figures of the live reports in the real main window (offscreen), with 64
// ticked nodes and every kind shown (256 series):
//  - reports handled per second through the dispatcher (DispatchPayload ->
//    the node list and the charts), with no points held and with the charts
//    holding HELD_POINTS points (100,000,000 by default);
//  - the heap the held points take, per point;
//  - the time to redraw each chart showing all its points ("Show all") and
//    showing 30 seconds, with 1,000,000 points held and with HELD_POINTS,
//    and the ratio of the two;
//  - the time to redraw a chart whose one series holds 1,000,000 points.
// The held points are added straight to the charts' series (a point every
// 16 ms for each series, a wandering value), which is much faster than
// handing the reports over one by one.
// Usage: reports_bench [HELD_POINTS]. Run from any directory: it works in a
// temporary one.
#include <malloc.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "benchsupport.h"
#include "chartboard.h"
#include "chartseries.h"
#include "comm.h"
#include "mainform.h"
#include "noderow.h"
#include "program.h"
#include "schema.h"
#include "timebase.h"
#include "transact.h"
#include "windowcontrols.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr int NodeCount = 64;
constexpr int BurstReports = 256;  // one poll cycle
constexpr long SmallHeld = 1000000;
constexpr long DefaultHeld = 100000000;
constexpr double WindowSeconds = 30;
constexpr int MeasuredReports = 12000;
constexpr int Runs = 7;
constexpr int Redraws = 20;

double SecondsSince(TClock::time_point start) { return std::chrono::duration<double>(TClock::now() - start).count(); }

std::size_t HeapInUse() { return mallinfo2().uordblks; }

// Reports of every kind for the 64 nodes in turn, 1 ms apart by the
// board's clock: positions, measurements (two points each) and PWM values.
class TReportStream {
 public:
  TPayloadStu Next() {
    const int node = FCount % NodeCount;
    const int bus = 1 + node % 2;
    const int addr = 1 + node / 2;
    const int value = static_cast<int>(FCount % 600) - 300;
    ++FCount;
    ++FTick;
    switch ((FCount / NodeCount) % 3) {
      case 0:
        return MakeReport(ReportKindPos, bus, addr, FTick, value);
      case 1:
        return MakeReport(25, bus, addr, FTick, value);
      default:
        return MakeReport(ReportKindPWM, bus, addr, FTick, value);
    }
  }

 private:
  long FCount = 0;
  std::uint16_t FTick = 0;
};

long PointsOf(const QCustomPlot* chart) {
  long points = 0;
  for (int i = 0; i < chart->graphCount(); ++i) points += static_cast<long>(SeriesAt(*chart, i)->Store().Count());
  return points;
}

long PointsHeld() {
  long points = 0;
  for (QCustomPlot* chart : {Ctl::AngleChart(), Ctl::CurrChart(), Ctl::TempChart()}) points += PointsOf(chart);
  return points;
}

// Handles `count` reports the way the link module hands them over, with
// the queued redraws of each burst running after it. Returns the seconds
// spent in the dispatcher alone.
double Dispatch(TReportStream& stream, long count, bool redraw) {
  double dispatching = 0;
  for (long done = 0; done < count;) {
    const auto start = TClock::now();
    for (int i = 0; i < BurstReports && done < count; ++i, ++done) MainForm->Session().DispatchPayload(stream.Next());
    dispatching += SecondsSince(start);
    if (redraw) QCoreApplication::processEvents();
  }
  return dispatching;
}

// The machine is shared: each figure is the best of several runs, with the
// median beside it.
struct TRuns {
  std::vector<double> Seconds;
  double Best() const { return *std::min_element(Seconds.begin(), Seconds.end()); }
  double Median() {
    std::sort(Seconds.begin(), Seconds.end());
    return Seconds[Seconds.size() / 2];
  }
};

void ReportRuns(const char* what, TRuns runs) {
  std::printf("%-62s %9.0f reports/s  (best %.2f us, median %.2f us per report, %d runs of %d)\n", what,
              MeasuredReports / runs.Best(), runs.Best() * 1e6 / MeasuredReports, runs.Median() * 1e6 / MeasuredReports,
              Runs, MeasuredReports);
}

// Unticking and ticking every row gives every node new, empty series.
void RenewSeries() {
  for (int i = 0; i < Ctl::NodeList()->topLevelItemCount(); ++i) {
    Ctl::NodeList()->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
  }
  MainForm->Nodes().CheckFirstNodes(NodeCount);
}

double RedrawMs(QCustomPlot* chart) {
  chart->replot(QCustomPlot::rpImmediateRefresh);  // warm up the layout and the caches
  const auto start = TClock::now();
  for (int i = 0; i < Redraws; ++i) chart->replot(QCustomPlot::rpImmediateRefresh);
  return SecondsSince(start) * 1e3 / Redraws;
}

void PrintRedraws() {
  for (QCustomPlot* chart : {Ctl::AngleChart(), Ctl::TempChart(), Ctl::CurrChart()}) {
    std::printf("redraw of %-10s with %3d series holding %7ld points, %4d x %3d pixels: %6.2f ms\n",
                chart->objectName().toLatin1().constData(), chart->graphCount(), PointsOf(chart), chart->width(),
                chart->height(), RedrawMs(chart));
  }
}

// The redraw of each chart as the operator sees it after "Show all" and
// with the 30 seconds up to its newest point in view.
struct TChartRedraws {
  double ShowAllMs, WindowMs;
};

std::vector<TChartRedraws> MeasureChartRedraws() {
  std::vector<TChartRedraws> redraws;
  for (QCustomPlot* chart : {Ctl::AngleChart(), Ctl::TempChart(), Ctl::CurrChart()}) {
    TChartRedraws chartRedraws{};
    MainForm->Charts().ShowWholeRun(chart);
    chartRedraws.ShowAllMs = RedrawMs(chart);
    QCPRange keys;
    ChartKeySpan(*chart, keys);
    chart->xAxis->setRange(keys.upper - WindowSeconds, keys.upper + 1);
    chartRedraws.WindowMs = RedrawMs(chart);
    MainForm->Charts().FollowNewest(chart);
    redraws.push_back(chartRedraws);
  }
  return redraws;
}

void PrintChartRedraws(const std::vector<TChartRedraws>& redraws) {
  int i = 0;
  for (QCustomPlot* chart : {Ctl::AngleChart(), Ctl::TempChart(), Ctl::CurrChart()}) {
    std::printf("  %-10s %3d series, %10ld points, %4d x %3d pixels: Show all %7.2f ms, 30 s %6.2f ms\n",
                chart->objectName().toLatin1().constData(), chart->graphCount(), PointsOf(chart), chart->width(),
                chart->height(), redraws[i].ShowAllMs, redraws[i].WindowMs);
    ++i;
  }
}

// Adds points straight to every series of the charts until they hold
// `total`: the series take turns, 16 of them each millisecond, each with a
// value wandering over the chart's range.
class TSyntheticFill {
 public:
  TSyntheticFill() : FStart(Now()) {
    for (QCustomPlot* chart : {Ctl::AngleChart(), Ctl::TempChart(), Ctl::CurrChart()}) {
      for (int i = 0; i < chart->graphCount(); ++i) FSeries.push_back({SeriesAt(*chart, i), 0});
    }
  }

  void FillTo(long total) {
    for (long held = PointsHeld(); held < total; ++held, ++FStep) {
      TSeries& series = FSeries[FStep % FSeries.size()];
      FRandom = FRandom * 6364136223846793005ull + 1442695040888963407ull;
      series.Value = std::clamp(series.Value + static_cast<int>((FRandom >> 33) % 41) - 20, -1200, 1200);
      MainForm->Charts().AddChartPoint(series.Series, series.Value, FStart + double(FStep / 16) / MSecsPerDay);
    }
  }

 private:
  struct TSeries {
    TChartSeries* Series;
    int Value;
  };
  TDateTime FStart;
  std::vector<TSeries> FSeries;
  std::uint64_t FStep = 0;
  std::uint64_t FRandom = 1;
};

TRuns MeasureDispatch(TReportStream& stream) {
  TRuns runs;
  for (int run = 0; run < Runs; ++run) runs.Seconds.push_back(Dispatch(stream, MeasuredReports, false));
  return runs;
}

void MeasureThroughputMemoryAndRedraws(long held) {
  AddTickedNodes(NodeCount);
  std::printf("%d ticked nodes, %d series\n", NodeCount,
              Ctl::AngleChart()->graphCount() + Ctl::CurrChart()->graphCount() + Ctl::TempChart()->graphCount());

  TReportStream stream;
  TRuns empty;
  for (int run = 0; run < Runs; ++run) {
    RenewSeries();
    empty.Seconds.push_back(Dispatch(stream, MeasuredReports, false));
  }
  ReportRuns("dispatch, starting with 0 points held:", empty);

  RenewSeries();
  TSyntheticFill fill;
  fill.FillTo(SmallHeld);
  QCoreApplication::processEvents();
  std::printf("redraws with %ld points held:\n", PointsHeld());
  const std::vector<TChartRedraws> small = MeasureChartRedraws();
  PrintChartRedraws(small);

  const std::size_t heapBefore = HeapInUse();
  const long pointsBefore = PointsHeld();
  const auto fillStart = TClock::now();
  fill.FillTo(held);
  const double fillSeconds = SecondsSince(fillStart);
  const long points = PointsHeld() - pointsBefore;
  std::printf(
      "heap for %ld more points: %.2f bytes per point (filled in %.1f s); resident memory %ld kB, peak %ld kB\n",
      points, double(HeapInUse() - heapBefore) / double(points), fillSeconds, ResidentKb(), ProcessStatusKb("VmHWM:"));
  QCoreApplication::processEvents();
  std::printf("redraws with %ld points held:\n", PointsHeld());
  const std::vector<TChartRedraws> large = MeasureChartRedraws();
  PrintChartRedraws(large);
  std::printf("redraw with %ld points held / with %ld:\n", PointsHeld(), SmallHeld);
  const char* names[] = {"AngleChart", "TempChart", "CurrChart"};
  for (std::size_t i = 0; i < large.size(); ++i) {
    std::printf("  %-10s Show all %5.2f, 30 s %5.2f\n", names[i], large[i].ShowAllMs / small[i].ShowAllMs,
                large[i].WindowMs / small[i].WindowMs);
  }

  const TRuns full = MeasureDispatch(stream);
  ReportRuns("dispatch, with the points above held:", full);
  std::printf("per-report cost with %ld points held / with 0 points held: %.2f (best runs)\n", PointsHeld(),
              full.Best() / empty.Best());
}

// One ticked node gets 1,000,000 positions and 1,000,000 measurements, so
// each chart holds 1,000,000 points.
void MeasureRedraws() {
  MainForm->Charts().RemoveAllSeries();
  Ctl::NodeList()->clear();
  auto node = std::make_unique<TNodeStu>();
  node->NodeName = QStringLiteral("Arm");
  node->Channel = 1;
  node->Addr = 1;
  MainForm->Nodes().NodeRowAdd(std::move(node));
  MainForm->Nodes().CheckFirstNodes(1);
  if (Ctl::PWMCheck()->isChecked()) Ctl::PWMCheck()->click();  // positions and measurements only
  std::uint16_t tick = 0;
  for (long i = 0; i < SmallHeld; ++i) {
    const int value = static_cast<int>(i % 600) - 300;
    MainForm->Session().DispatchPayload(MakeReport(ReportKindPos, 1, 1, ++tick, value));
    MainForm->Session().DispatchPayload(MakeReport(25 + static_cast<int>(i % 10), 1, 1, ++tick, value));
  }
  QCoreApplication::processEvents();
  PrintRedraws();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  PrepareWorkDirWithoutPort();

  CreateProgramObjects();
  if (!MainForm) return 1;
  MainForm->resize(1280, 800);
  MainForm->show();
  QCoreApplication::processEvents();

  const long held = argc > 1 ? std::atol(argv[1]) : DefaultHeld;
  if (held < SmallHeld) {
    std::fprintf(stderr, "reports_bench: give at least %ld points to hold\n", SmallHeld);
    return 2;
  }
  MeasureThroughputMemoryAndRedraws(held);
  MeasureRedraws();
  DestroyProgramObjects();
  return 0;
}
