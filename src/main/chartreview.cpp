// Review of a past run in the charts: "Open run..." on a chart's menu reads
// a run file and shows its series in all three charts in place of the live
// ones, named and coloured as the live charts name and colour theirs, with
// the run's name in the top left corner of each chart and a line at each
// of its events (a limit that stopped the board), labelled as the status
// line told it. Zoom, pan, Show all,
// the image and the CSV export work on them as on the live series. The live
// series stay in their charts, hidden and out of the legend, and go on
// taking points; "Back to live" removes the run's series and shows the live
// ones as each chart showed them before.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "chartboard.h"
#include "chartseries.h"
#include "runfile.h"
#include "runreader.h"
#include "runreview.h"

namespace {

const QColor ReviewInk(0x00, 0x40, 0x80);
const QColor ReviewPaper(0xD8, 0xEC, 0xFF);
const QColor EventInk(0xC0, 0x30, 0x00);

// The run's name in the top left corner of the plot area.
QCPItemText* MakeReviewMark(QCustomPlot* chart, const QString& fileName) {
  auto* mark = new QCPItemText(chart);
  mark->setObjectName(QStringLiteral("ReviewMark"));
  mark->setText(QStringLiteral("Run ") + QFileInfo(fileName).completeBaseName());
  mark->position->setType(QCPItemPosition::ptAxisRectRatio);
  mark->position->setCoords(0.01, 0.02);
  mark->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
  mark->setColor(ReviewInk);
  mark->setBrush(ReviewPaper);
  mark->setPen(QPen(ReviewInk));
  mark->setPadding(QMargins(4, 2, 4, 2));
  mark->setClipToAxisRect(false);
  return mark;
}

// A dashed line across the plot at the event's time, its text beside it.
std::vector<QCPAbstractItem*> MakeEventMarks(QCustomPlot* chart, const TReviewEvent& event) {
  const double key = KeyOfMs(event.TimeMs);
  auto* line = new QCPItemStraightLine(chart);
  line->setObjectName(QStringLiteral("ReviewEvent"));
  for (QCPItemPosition* end : {line->point1, line->point2}) {
    end->setTypeX(QCPItemPosition::ptPlotCoords);
    end->setTypeY(QCPItemPosition::ptAxisRectRatio);
  }
  line->point1->setCoords(key, 0);
  line->point2->setCoords(key, 1);
  line->setPen(QPen(EventInk, 1, Qt::DashLine));
  auto* label = new QCPItemText(chart);
  label->setObjectName(QStringLiteral("ReviewEventText"));
  label->setText(event.Text);
  label->position->setTypeX(QCPItemPosition::ptPlotCoords);
  label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
  label->position->setCoords(key, 0.12);
  label->setPositionAlignment(Qt::AlignRight | Qt::AlignTop);
  label->setColor(EventInk);
  label->setBrush(QColor(0xFF, 0xFF, 0xFF, 0xD0));
  label->setPadding(QMargins(4, 2, 4, 2));
  return {line, label};
}

QString RunsFolder() {
  const QDir runs(QDir::current().filePath(QString::fromLatin1(RunsFolderName)));
  return runs.exists() ? runs.path() : QDir::currentPath();
}

}  // namespace

QString TChartBoard::ReviewedRun() const { return FReview ? FReview->FileName : QString(); }

bool TChartBoard::IsReviewSeries(const QCPAbstractPlottable* series) const {
  return FReview && std::find(FReview->Series.begin(), FReview->Series.end(), series) != FReview->Series.end();
}

// The file is read whole before the charts change, so that a damaged one
// leaves them as they were.
void TChartBoard::OpenRun(const QString& fileName) {
  const TRunReader run(fileName);
  const std::vector<TReviewSeries> series = ReviewSeries(run, FPager);
  const std::vector<TReviewEvent> events = ReviewEvents(run);
  if (FReview) {
    DropReviewSeries();
  } else {
    FReview = std::make_unique<TReview>();
    for (QCustomPlot* chart : Charts()) {
      const QCPRange keys = chart->xAxis->range(), values = chart->yAxis->range();
      FReview->Live[chart] = {keys.lower, keys.upper, values.lower, values.upper, !FollowsNewest(chart)};
      for (int i = 0; i < chart->graphCount(); ++i) {
        chart->graph(i)->setVisible(false);
        chart->graph(i)->removeFromLegend();
      }
    }
  }
  ShowReviewSeries(fileName, series, events);
}

void TChartBoard::ShowReviewSeries(const QString& fileName, const std::vector<TReviewSeries>& series,
                                   const std::vector<TReviewEvent>& events) {
  FReview->FileName = fileName;
  for (const TReviewSeries& review : series) {
    QCustomPlot* chart = ChartOfKind(review.Key.Kind);
    if (!chart) continue;
    const TSeriesMakeStu& make = SeriesMakeTable[static_cast<std::size_t>(review.Key.Kind)];
    QCPAxis* valueAxis = make.Axis == TSeriesAxis::Left ? chart->yAxis : chart->yAxis2;
    const std::uint32_t tag = SeriesTag(review.Key.Bus, review.Key.Addr, review.Key.Kind);
    auto* drawn = new TChartSeries(chart->xAxis, valueAxis, tag, NextSeriesColour(*chart, true), review.Store);
    drawn->setName(review.Title);
    if (review.Key.Kind == KindPWM) drawn->setLineStyle(QCPGraph::lsStepLeft);
    FReview->Series.push_back(drawn);
  }
  for (QCustomPlot* chart : Charts()) {
    FReview->Marks.push_back(MakeReviewMark(chart, fileName));
    for (const TReviewEvent& event : events) {
      const std::vector<QCPAbstractItem*> marks = MakeEventMarks(chart, event);
      FReview->Marks.insert(FReview->Marks.end(), marks.begin(), marks.end());
    }
    FollowNewest(chart);
  }
}

void TChartBoard::DropReviewSeries() {
  for (TChartSeries* series : FReview->Series) series->parentPlot()->removeGraph(series);
  FReview->Series.clear();
  for (QCPAbstractItem* mark : FReview->Marks) mark->parentPlot()->removeItem(mark);
  FReview->Marks.clear();
}

void TChartBoard::BackToLive() {
  if (!FReview) return;
  DropReviewSeries();
  const std::map<QCustomPlot*, TLiveView> live = std::move(FReview->Live);
  FReview.reset();
  for (const auto& [chart, view] : live) {
    for (int i = 0; i < chart->graphCount(); ++i) {
      chart->graph(i)->setVisible(true);
      ShowInLegend(*chart->graph(i));
    }
    chart->yAxis->setRange(view.ValueLower, view.ValueUpper);
    if (view.Paused) {
      PauseChart(chart);
      chart->xAxis->setRange(view.KeyLower, view.KeyUpper);
      chart->replot(QCustomPlot::rpQueuedReplot);
    } else {
      FollowNewest(chart);
    }
  }
}

void TChartBoard::AskOpenRun(QCustomPlot* chart) {
  QFileDialog dialog(chart->window(), QStringLiteral("Open run"), RunsFolder(),
                     QStringLiteral("Run file (*%1);;Any file (*)").arg(QString::fromLatin1(RunFileSuffix)));
  dialog.setObjectName(QStringLiteral("ChartFileDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return;
  const QString path = dialog.selectedFiles().value(0);
  if (!path.isEmpty()) OpenRun(path);
}
