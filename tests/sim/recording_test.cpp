// Recording a run of the real window against servo-board-sim: every report
// the board sent between Start and Stop is in the run file, whatever the
// charts show; a recording that cannot write stops with a message on the
// status line while the run and the window go on.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>
#include <csignal>
#include <map>

#include "chartboard.h"
#include "chartseries.h"
#include "nodelistpanel.h"
#include "programfixture.h"
#include "reportvalues.h"
#include "runreader.h"
#include "runrecording.h"
#include "shape.h"
#include "simwords.h"
#include "swingboard.h"
#include "windowcontrols.h"

namespace {

// A value the board reported: its tick and the value as the chart plots it.
struct TSentValue {
  std::uint16_t Tick;
  double Value;
};

using TSentSeries = std::map<TRunSeriesKey, std::vector<TSentValue>>;

// The values of a report, by series, as a run file keeps them.
void AddReport(const TReport& r, TSentSeries& sent) {
  const auto add = [&](int kind, double value) { sent[{r.Bus, r.Addr, kind}].push_back({r.Tick, value}); };
  switch (r.Kind) {
    case TReportKind::Position:
      add(KindPos, PosPlotValue(r.Value));
      break;
    case TReportKind::PWM:
      add(KindPWM, PWMPlotValue(r.Value));
      break;
    case TReportKind::Measurement:
      add(KindCurrent, CurrentPlotValue(r.Value));
      add(KindTemp, r.Temperature);
      break;
  }
}

class RecordingTest : public TProgramFixture {
 protected:
  void SetUp() override {
    MakeDatabase();
    for (const TBoardNode& n : Nodes) SqlNode(QString::fromLatin1(n.Name), n.Bus, n.Addr);
    PutProgram(Words());
    PlugVirtualBoardInto(1, {"--log", LogFile()});
    CreateProgram();
    ASSERT_TRUE(CommMod->Uart.Active());
    ProgramBoardByHand(Words());
    MainForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
  }

  // The board's program.
  virtual std::vector<std::uint32_t> Words() const { return SwingAllNodes(50, true); }

  QString LogFile() const { return Cwd.File(QStringLiteral("frames.log")); }
  static const TRunRecorder& Recorder() { return MainForm->Recording().Recorder(); }

  std::size_t ReportsTakenIn() const {
    return static_cast<std::size_t>(std::count_if(Dispatched.begin(), Dispatched.end(), [](const TPayloadStu& p) {
      return !p.IsError() && p.Head() == HeadReport;
    }));
  }

  // Runs until the program has taken in `count` more reports.
  bool RunsOnFor(std::size_t count) const {
    const std::size_t before = ReportsTakenIn();
    return WaitUntil([&] { return ReportsTakenIn() >= before + count; }, 15000);
  }

  // The reports the board sent, as its frame log has them.
  TSentSeries SentReports() const {
    TSentSeries sent;
    QFile log(LogFile());
    if (!log.open(QIODevice::ReadOnly)) return sent;
    for (const QByteArray& line : log.readAll().split('\n')) {
      const QList<QByteArray> fields = line.split(' ');
      if (fields.size() != 1 + int(FrameSize) || fields[0] != "tx") continue;
      std::uint8_t frame[FrameSize];
      for (std::size_t i = 0; i < FrameSize; ++i)
        frame[i] = static_cast<std::uint8_t>(fields[int(i) + 1].toInt(nullptr, 16));
      const TPayloadStu payload = PayloadOf(frame);
      if (IsValidFrame(frame) && payload.Head() == HeadReport) AddReport(ReadReport(payload), sent);
    }
    return sent;
  }

  // Whether the lamp goes red and silver again, as it does on every tick
  // of the run timer.
  static bool LampBlinks() {
    bool red = false, silver = false;
    return WaitUntil(
        [&] {
          red = red || Ctl::RunLed()->BrushColor() == QColor(Qt::red);
          silver = silver || (red && Ctl::RunLed()->BrushColor() == QColor(0xC0, 0xC0, 0xC0));
          return red && silver;
        },
        5000);
  }

  // Stop, and the run file once the recorder has closed it; empty when
  // something went wrong.
  QString StopAndWaitForTheRunFile() {
    ClickRunButton(Ctl::StopBtn());
    if (MainForm->Session().Running()) return {};
    const QString fileName = Recorder().FileName();
    if (fileName.isEmpty() || !WaitUntil([&] { return TRunReader(fileName).Run().Ended; }, 10000)) return {};
    return fileName;
  }

  // After a recording failed: its message stays on the status line, the
  // run goes on (reports reach the charts, the lamp blinks) and Stop stops it.
  void ExpectTheRunGoesOnWithoutRecording() {
    ASSERT_TRUE(WaitUntil([] { return MainForm->Recording().Trouble().startsWith("Recording stopped: "); }, 10000));
    EXPECT_FALSE(Recorder().Recording());
    const QString message = MainForm->Recording().Trouble();
    const TChartSeries* wrist = MainForm->Charts().FindSeries(1, 7, KindPos);
    ASSERT_NE(wrist, nullptr);
    const std::int64_t plotted = wrist->Store().Count();
    EXPECT_TRUE(RunsOnFor(40));
    EXPECT_TRUE(MainForm->Session().Running());
    EXPECT_GT(wrist->Store().Count(), plotted) << "the charts go on";
    EXPECT_TRUE(LampBlinks());
    EXPECT_EQ(Status(), message) << "the message stays while the reports clear the line";
    ClickRunButton(Ctl::StopBtn());
    EXPECT_FALSE(MainForm->Session().Running()) << Status().toStdString();
    EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
  }
};

// One node unticked and the temperatures switched off: the recording keeps
// their reports all the same.
TEST_F(RecordingTest, EveryReportTheBoardSentIsInTheRunFileInTimeOrder) {
  Ctl::NodeList()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  Ctl::TempCheck()->click();
  ASSERT_EQ(MainForm->Charts().FindSeries(1, 5, KindPos), nullptr);
  ASSERT_EQ(MainForm->Charts().FindSeries(2, 9, KindTemp), nullptr);

  ClickRunButton(Ctl::StartBtn());
  ASSERT_TRUE(MainForm->Session().Running()) << Status().toStdString();
  ASSERT_TRUE(RunsOnFor(150));
  const QString fileName = StopAndWaitForTheRunFile();
  ASSERT_FALSE(fileName.isEmpty());
  EXPECT_TRUE(fileName.startsWith(Cwd.File(QStringLiteral("runs/")))) << fileName.toStdString();

  const TRunReader run(fileName);
  QStringList listed, recorded;
  for (const TNodeStu& node : MainForm->Nodes().NodeRecords()) listed << node.NodeName;
  for (const TNodeStu& node : run.Run().Info.Nodes) recorded << node.NodeName;
  EXPECT_EQ(recorded, listed) << "the node list as it was at Start";
  EXPECT_EQ(run.Run().Info.InsCount, static_cast<std::int32_t>(Words().size()));
  const TSentSeries sent = SentReports();
  ASSERT_TRUE(sent.count({1, 0, KindPWM})) << "the board reports the PWM value to every node once";
  ASSERT_TRUE(sent.count({1, 5, KindTemp}));
  std::map<TRunSeriesKey, std::int64_t> sentCounts, recordedCounts;
  for (const auto& [key, values] : sent) sentCounts[key] = static_cast<std::int64_t>(values.size());
  for (const TRunSeries& series : run.Series()) recordedCounts[series.Key] = series.Points;
  EXPECT_EQ(recordedCounts, sentCounts);

  // Each series holds the board's values in its order, at times in order
  // that lie apart as the board's ticks do (the run is shorter than a wrap).
  for (const auto& [key, values] : sent) {
    std::vector<std::int64_t> times;
    std::vector<double> recorded;
    run.ReadSeries(key, 0, std::numeric_limits<std::int64_t>::max(), [&](std::int64_t time, double value) {
      times.push_back(time);
      recorded.push_back(value);
    });
    ASSERT_EQ(recorded.size(), values.size());
    EXPECT_GE(times.front(), run.Run().Info.StartTime);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_DOUBLE_EQ(recorded[i], values[i].Value) << "value " << i;
      const int boardMs = std::uint16_t(values[i].Tick - values[0].Tick);
      EXPECT_NEAR(times[i] - times[0], boardMs, 1)
          << "value " << i << " of series " << key.Bus << ' ' << key.Addr << ' ' << key.Kind;
    }
  }
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
}

// A regular file where the folder of the runs should be: no one, root
// included, can make a file inside it.
TEST_F(RecordingTest, AFolderThatCannotBeMadeStopsTheRecordingAndNotTheRun) {
  QFile blocker(Cwd.File(QStringLiteral("runs")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  ClickRunButton(Ctl::StartBtn());
  ASSERT_TRUE(MainForm->Session().Running()) << Status().toStdString();
  ExpectTheRunGoesOnWithoutRecording();
}

// The disk fills while the run is recorded: the limit on the size of the
// files this process writes holds for root too, and a write past it fails as
// on a full disk.
TEST_F(RecordingTest, AWriteThatFailsInTheRunStopsTheRecordingAndNotTheRun) {
  ClickRunButton(Ctl::StartBtn());
  ASSERT_TRUE(MainForm->Session().Running()) << Status().toStdString();
  ASSERT_TRUE(WaitUntil([] { return !Recorder().FileName().isEmpty(); }, 10000)) << Status().toStdString();
  ASSERT_TRUE(RunsOnFor(20));

  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  const auto previousAction = std::signal(SIGXFSZ, SIG_IGN);
  rlimit full = previous;
  full.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  const bool failed =
      WaitUntil([] { return !Recorder().Recording() && !MainForm->Recording().Trouble().isEmpty(); }, 10000);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousAction);
  ASSERT_TRUE(failed);
  ExpectTheRunGoesOnWithoutRecording();
}

// Review of a recorded run in the charts. The board sends no PWM value to
// every node, so that each series of the charts is one series of the file.
class ReviewTest : public RecordingTest {
 protected:
  std::vector<std::uint32_t> Words() const override { return SwingAllNodes(50); }

  // The run file and its log as a program killed now leaves them: the
  // writer commits into the log and does not copy it into the file before
  // the run ends.
  QString CopyAsKilled(const QString& fileName) const {
    const QString copy = Cwd.File(QStringLiteral("killed.sqlite"));
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
      if (!QFile::copy(fileName + suffix, copy + suffix)) return {};
    }
    return copy;
  }

  // The names of the series each chart shows, chart by chart.
  static QStringList ShownSeries() {
    QStringList names;
    for (QCustomPlot* chart : MainForm->Charts().Charts()) {
      for (int i = 0; i < chart->graphCount(); ++i) {
        if (chart->graph(i)->visible()) names << chart->objectName() + ':' + chart->graph(i)->name();
      }
    }
    return names;
  }

  // Each chart showing all of the run, as an image.
  static std::vector<QImage> ShowAllImages() {
    std::vector<QImage> images;
    for (QCustomPlot* chart : MainForm->Charts().Charts()) {
      MainForm->Charts().ShowWholeRun(chart);
      images.push_back(chart->toPixmap().toImage());
    }
    return images;
  }

  // The rows of a CSV export by series, in their order.
  static std::map<QString, QStringList> CsvRows(const QStringList& files) {
    std::map<QString, QStringList> rows;
    for (const QString& name : files) {
      QFile file(name);
      if (!file.open(QIODevice::ReadOnly)) return {};
      const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
      for (const QString& line : lines.mid(1)) rows[line.section(',', 0, 0)] << line.trimmed();
    }
    return rows;
  }
};

TEST_F(ReviewTest, ARecordedRunShowsAsTheLiveChartsShowedItAndExportsWhatExportRunWrites) {
  ClickRunButton(Ctl::StartBtn());
  ASSERT_TRUE(MainForm->Session().Running()) << Status().toStdString();
  ASSERT_TRUE(RunsOnFor(60));
  ASSERT_TRUE(WaitUntil([] { return !Recorder().FileName().isEmpty(); }, 10000));
  const QString killed = CopyAsKilled(Recorder().FileName());
  ASSERT_FALSE(killed.isEmpty());
  ASSERT_TRUE(RunsOnFor(60));
  const QString fileName = StopAndWaitForTheRunFile();
  ASSERT_FALSE(fileName.isEmpty());

  TChartBoard& charts = MainForm->Charts();
  const QStringList liveSeries = ShownSeries();
  ASSERT_EQ(liveSeries.size(), 12) << "three nodes, four kinds";
  const std::vector<QImage> liveImages = ShowAllImages();
  std::vector<QCPRange> liveRanges;
  for (QCustomPlot* chart : charts.Charts()) liveRanges.push_back(chart->xAxis->range());

  charts.OpenRun(fileName);
  ASSERT_TRUE(charts.Reviewing());
  EXPECT_EQ(charts.ReviewedRun(), fileName);
  EXPECT_EQ(ShownSeries(), liveSeries);
  for (QCustomPlot* chart : charts.Charts()) {
    auto* mark = chart->findChild<QCPItemText*>(QStringLiteral("ReviewMark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->text(), QStringLiteral("Run ") + QFileInfo(fileName).completeBaseName());
    EXPECT_TRUE(charts.FollowsNewest(chart)) << "the run shows as the live charts showed its end";
  }
  QCPRange angleKeys;
  ASSERT_TRUE(ChartKeySpan(*Ctl::AngleChart(), angleKeys));
  EXPECT_DOUBLE_EQ(Ctl::AngleChart()->xAxis->range().upper, angleKeys.upper + 1) << "the last 30 seconds";

  // The images differ only by the run's name.
  for (QCustomPlot* chart : charts.Charts())
    chart->findChild<QCPItemText*>(QStringLiteral("ReviewMark"))->setVisible(false);
  const std::vector<QImage> reviewImages = ShowAllImages();
  for (std::size_t i = 0; i < liveImages.size(); ++i) EXPECT_TRUE(reviewImages[i] == liveImages[i]) << "chart " << i;

  QStringList exports;
  for (QCustomPlot* chart : charts.Charts()) {
    exports << Cwd.File(chart->objectName() + QStringLiteral(".csv"));
    charts.ExportChartCsv(chart, exports.back());
  }
  const QString exported = Cwd.File(QStringLiteral("export-run.csv"));
  QProcess tool;
  tool.start(qEnvironmentVariable("KORVANE_DB"), {QStringLiteral("export-run"), fileName, exported});
  ASSERT_TRUE(tool.waitForFinished(30000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const std::map<QString, QStringList> fromCharts = CsvRows(exports);
  EXPECT_FALSE(fromCharts.empty());
  EXPECT_TRUE(fromCharts == CsvRows({exported}));

  // Back to live: the live series as they were, each chart showing what it
  // showed before.
  charts.BackToLive();
  EXPECT_FALSE(charts.Reviewing());
  EXPECT_EQ(ShownSeries(), liveSeries);
  for (std::size_t i = 0; i < liveRanges.size(); ++i) {
    EXPECT_EQ(charts.Charts()[i]->xAxis->range(), liveRanges[i]) << "chart " << i;
    EXPECT_EQ(charts.Charts()[i]->findChild<QCPItemText*>(QStringLiteral("ReviewMark")), nullptr);
  }

  // What a killed program left opens too, with the values of its commits.
  charts.OpenRun(killed);
  ASSERT_TRUE(charts.Reviewing());
  const TChartSeries* pos = SeriesAt(*Ctl::AngleChart(), Ctl::AngleChart()->graphCount() - 5);
  ASSERT_NE(pos, nullptr);
  EXPECT_TRUE(pos->visible());
  EXPECT_GT(pos->Store().Count(), 0);
  charts.BackToLive();
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
}

}  // namespace
