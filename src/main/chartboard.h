// The chart board: the three charts of the "Moving orbit" page and their
// series. Each ticked node has a series per shown kind; the series' points
// live in series stores apart from the chart widgets, which draw from them.
// Reports add points; the angle and temperature charts follow the newest 30
// seconds, the current chart spans all its points. The operator can pause a
// chart by zooming or panning it, let it follow again, show the whole run,
// and save a chart's image or its series as CSV.
//
// A past run can be opened for review: its series take the charts' place,
// read-only, with the same chart control, while the live series go on
// taking their points out of sight until "Back to live" shows them again.
//
// Reports never redraw a chart by themselves: a chart whose view the new
// points change is redrawn with the next frame, at most FramesPerSecond
// times a second while points arrive, and less often while its view moves
// by less than a pixel column a frame; an operator's action redraws at once.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "datetime.h"
#include "records.h"
#include "runsession.h"
#include "seriestag.h"

class QCPAbstractItem;
class TChunkPager;
class QCPAbstractPlottable;
class QCPItemText;
class QCustomPlot;
class QWidget;
class TChartSeries;
class TSeriesStore;
class TTickedNodes;
struct TReviewSeries;
struct TReviewEvent;

enum class TSeriesAxis { Left, Right };

// One kind of chart series: its title suffix, its vertical axis and the
// factor from a report's raw value to the value plotted.
struct TSeriesMakeStu {
  const char* Title;
  TSeriesAxis Axis;
  double Scale;
};

// Kinds by number: 0 PWM, 1 Pos, 2 Current, 3 Temp.
extern const std::array<TSeriesMakeStu, SeriesKindCount> SeriesMakeTable;

class TChartBoard : public QObject, public TReportListener {
  Q_OBJECT
 public:
  static constexpr int FramesPerSecond = 30;
  // A chart whose view moved by less than a pixel column since it was last
  // drawn waits for a frame at most this long: until its view moves, new
  // points change little more than its newest column.
  static constexpr int SlowFrameMs = 100;

  // `config` gives the view flags; `ticked` the ticked nodes, to which PWM
  // reports for every node go. Both outlive the board. The view panel
  // floats over the top of the angle chart.
  TChartBoard(QCustomPlot* angleChart, QCustomPlot* currChart, QCustomPlot* tempChart, QWidget* viewPanel,
              const TConfigStu& config, const TTickedNodes& ticked, QObject* owner = nullptr);
  ~TChartBoard() override;

  QCustomPlot* AngleChart() const { return FAngleChart; }
  QCustomPlot* CurrChart() const { return FCurrChart; }
  QCustomPlot* TempChart() const { return FTempChart; }
  std::array<QCustomPlot*, 3> Charts() const { return {FAngleChart, FCurrChart, FTempChart}; }
  QCustomPlot* ChartOfKind(int kind) const;

  // Reports: the value goes into the node's series when the node is ticked
  // and the kind shown.
  void ReportArrived(const TReport& report, TDateTime time) override;
  void PlotPWM(int bus, int addr, int value, TDateTime time);
  TChartSeries* FindSeries(int bus, int addr, int kind) const;
  void AddChartPoint(TChartSeries* series, int raw, TDateTime time);

  // Series come and go with the ticks of the node rows and the view flags.
  void CreateSeries(const QString& name, int bus, int kind, int addr);
  void AddNodeSeries(const QString& name, int bus, int addr);
  void RemoveNodeSeries(int bus, int addr);
  void RemoveSeries(int bus, int addr, int kind);
  void RemoveAllSeries();
  // The new flags are in the configuration already.
  void ApplyViewFlags(int oldFlags);

  // Chart control.
  bool FollowsNewest(const QCustomPlot* chart) const;
  void PauseChart(QCustomPlot* chart);
  void FollowNewest(QCustomPlot* chart);
  void ShowWholeRun(QCustomPlot* chart);  // pauses it too
  void SaveChartImage(QCustomPlot* chart, const QString& path);
  void ExportChartCsv(QCustomPlot* chart, const QString& path);

  // Review: the series of a run file in all three charts, each showing the
  // end of the run as the live chart did (the current chart all of it).
  // A file that cannot be read raises an error and leaves the charts as
  // they were. Opening another run replaces the one reviewed.
  void OpenRun(const QString& fileName);
  // The live series again, each chart as it was before the review.
  void BackToLive();
  bool Reviewing() const { return FReview != nullptr; }
  // The run file reviewed; empty while live.
  QString ReviewedRun() const;

  // The timer that draws the charts new points changed, one frame at a time.
  const QTimer& FrameTimer() const { return FFrameTimer; }

 private:
  // What a chart showed of the live run when a review began.
  struct TLiveView {
    double KeyLower, KeyUpper, ValueLower, ValueUpper;
    bool Paused;
  };
  // A past run in the charts: its series (the charts own them), a mark
  // naming it on each chart, and the live view of each chart.
  struct TReview {
    QString FileName;
    std::vector<TChartSeries*> Series;
    std::vector<QCPAbstractItem*> Marks;  // the run's name and its events, in every chart
    std::map<QCustomPlot*, TLiveView> Live;
  };
  struct TSeriesEntry {
    std::shared_ptr<TSeriesStore> Store;
    TChartSeries* Series;
  };

  void SetupCharts(QWidget* viewPanel);
  void SetupChartControl();
  void SetupChartMenu(QCustomPlot* chart);
  void AskSaveChartImage(QCustomPlot* chart);
  void AskExportChartCsv(QCustomPlot* chart);
  void AskOpenRun(QCustomPlot* chart);
  void ShowReviewSeries(const QString& fileName, const std::vector<TReviewSeries>& series,
                        const std::vector<TReviewEvent>& events);
  void DropReviewSeries();
  bool IsReviewSeries(const QCPAbstractPlottable* series) const;
  void ShowNewest(QCustomPlot* chart, double key);  // the 30 seconds up to the key
  void SpanCurrentChart();
  // New points changed what the chart shows: it is drawn with the next frame.
  void RedrawWithNextFrame(QCustomPlot* chart);
  void DrawFrame();
  // Whether a point at `key` changes what the chart shows now.
  bool ShowsKey(const QCustomPlot* chart, double key, const TChartSeries* series) const;
  void RemoveSeriesWhere(const std::function<bool(std::uint32_t tag)>& match);
  bool Shows(int kind) const;

  QCustomPlot* FAngleChart;
  QCustomPlot* FCurrChart;
  QCustomPlot* FTempChart;
  const TConfigStu& FConfig;
  const TTickedNodes& FTicked;
  // The series of each tag, in the order they were made: a tag is shared by
  // two rows with the same bus and address, and reports go to the first.
  std::unordered_map<std::uint32_t, std::vector<TSeriesEntry>> FSeriesByTag;
  std::map<const QCustomPlot*, QCPItemText*> FPausedMarks;
  QTimer FFrameTimer;
  // A chart's wait for a frame: whether new points changed it, and when it
  // was last drawn (monotonic milliseconds) and where its view ended then.
  struct TFrameWait {
    bool Changed = false;
    std::int64_t DrawnAtMs = std::numeric_limits<std::int64_t>::min() / 2;
    double DrawnUpper = 0;
  };
  std::map<QCustomPlot*, TFrameWait> FFrameWaits;
  bool DueForFrame(const QCustomPlot* chart, const TFrameWait& wait, std::int64_t nowMs) const;
  // Where the series, live and reviewed, keep the points of their closed chunks.
  std::shared_ptr<TChunkPager> FPager;
  std::unique_ptr<TReview> FReview;  // while a past run is shown
};
