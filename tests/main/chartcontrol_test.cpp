// Chart control in the real window: zooming and panning pause a chart,
// "Follow newest" (or a double click) lets it follow again, "Show all"
// spans the run, and the chart's menu saves a PNG image, exports its
// series as CSV, opens a past run for review and goes back to live.
#include <qcustomplot.h>

#include <QImage>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include "chartboard.h"
#include "chartseries.h"
#include "programfixture.h"
#include "runreader.h"
#include "runrecorder.h"
#include "timebase.h"
#include "wallclock.h"
#include "windowcontrols.h"

namespace {

// Nodes A(1,5) and B(1,7), both ticked, all kinds shown.
class ChartControlTest : public TProgramFixture {
 protected:
  // The database gets nodes A and B on channel 1, and the window is sized and shown. processEvents
  // then handles pending events before tests read geometry such as the axis rect.
  void SetUp() override {
    MakeDatabase();
    SqlNode(QStringLiteral("A"), 1, 5);
    SqlNode(QStringLiteral("B"), 1, 7);
    CreateProgram();
    MainForm->resize(1000, 700);
    MainForm->show();
    QCoreApplication::processEvents();
  }

  // This value serves as the chart's time key. Position returns it right after dispatch, so the
  // key belongs to that report.
  static double KeyOfNow() { return WallClockSeconds(MainForm->Session().TimeBase()); }

  // A position report `ms` after the previous one; its chart key.
  static double Position(int addr, int value, int ms) {
    // The cast wraps modulo 65536, so a step such as 65001 ms still yields a valid 16-bit tick
    // past the previous one.
    const std::uint16_t tick = static_cast<std::uint16_t>(MainForm->Session().DevTick() + ms);
    // EXPECT rather than ASSERT, so a refused report is noted but the test goes on.
    EXPECT_TRUE(MainForm->Session().DispatchPayload(MakeReport(ReportKindPos, 1, addr, tick, value)));
    return KeyOfNow();
  }

  static QAction* MenuEntry(QCustomPlot* chart, const char* text) {
    // The menu is found by the chart's object name plus "Menu". nullptr is returned when either
    // the menu or the entry is absent.
    auto* menu = chart->findChild<QMenu*>(chart->objectName() + QStringLiteral("Menu"));
    if (!menu) return nullptr;
    for (QAction* action : menu->actions())
      if (action->text() == QLatin1String(text)) return action;
    return nullptr;
  }

  // The centre of the axis rect, so wheel and mouse events land inside the plot area rather than
  // on the axes.
  static QPoint PlotCentre(QCustomPlot* chart) { return chart->axisRect()->rect().center(); }

  static void Wheel(QCustomPlot* chart, int delta) {
    const QPointF at = PlotCentre(chart);
    QWheelEvent event(at, chart->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart, &event);
  }

  static void Drag(QCustomPlot* chart, int dx) {
    const QPoint from = PlotCentre(chart);
    QTest::mousePress(chart, Qt::LeftButton, Qt::NoModifier, from);
    // The drag moves in four steps of dx * step / 4 with integer division. For dx = 80 the cursor
    // passes 20, 40, 60 and 80 pixels.
    for (int step = 1; step <= 4; ++step) {
      const QPointF at = from + QPoint(dx * step / 4, 0);
      QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(chart, &move);
    }
    QTest::mouseRelease(chart, Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, 0));
  }

  // The first text item reading "Paused" decides the result through its visibility. A chart
  // without one counts as not paused.
  static bool ShowsPaused(QCustomPlot* chart) {
    for (int i = 0; i < chart->itemCount(); ++i) {
      auto* text = qobject_cast<QCPItemText*>(chart->item(i));
      if (text && text->text() == QLatin1String("Paused")) return text->visible();
    }
    return false;
  }

  QString TempFile(const char* name) const { return Cwd.File(QString::fromLatin1(name)); }
};

TEST_F(ChartControlTest, ZoomAndPanPauseTheChartWhilePointsKeepComing) {
  Position(5, 100, 10);
  const QCPRange following = Ctl::AngleChart()->xAxis->range();
  EXPECT_FALSE(ShowsPaused(Ctl::AngleChart()));
  Wheel(Ctl::AngleChart(), 120);
  EXPECT_TRUE(ShowsPaused(Ctl::AngleChart()));
  EXPECT_FALSE(MainForm->Charts().FollowsNewest(Ctl::AngleChart()));
  const QCPRange zoomed = Ctl::AngleChart()->xAxis->range();
  EXPECT_LT(zoomed.size(), following.size()) << "the wheel zooms the time axis in";
  Position(5, 200, 5000);
  // The report arrives 5000 ms later, yet the zoomed range must not move.
  EXPECT_EQ(Ctl::AngleChart()->xAxis->range(), zoomed) << "a paused chart stays where it is";
  EXPECT_EQ(MainForm->Charts().FindSeries(1, 5, KindPos)->Store().Count(), 2) << "points are still recorded";

  const QCPRange tempBefore = Ctl::TempChart()->xAxis->range();
  Drag(Ctl::TempChart(), 80);
  EXPECT_TRUE(ShowsPaused(Ctl::TempChart()));
  EXPECT_LT(Ctl::TempChart()->xAxis->range().lower, tempBefore.lower) << "dragging right shows earlier times";
  EXPECT_NEAR(Ctl::TempChart()->xAxis->range().size(), tempBefore.size(), 1e-6) << "a drag only pans";
  EXPECT_FALSE(ShowsPaused(Ctl::CurrChart())) << "each chart on its own";
}

TEST_F(ChartControlTest, FollowNewestRestoresTheLastThirtySeconds) {
  Position(5, 100, 10);
  Wheel(Ctl::AngleChart(), -120);
  MenuEntry(Ctl::AngleChart(), "Follow newest")->trigger();
  EXPECT_FALSE(ShowsPaused(Ctl::AngleChart()));
  const double t = Position(7, 100, 2000);
  // Following shows from 30 seconds before the newest point to 1 second after it, 31 seconds in
  // all.
  EXPECT_DOUBLE_EQ(Ctl::AngleChart()->xAxis->range().lower, t - 30);
  EXPECT_DOUBLE_EQ(Ctl::AngleChart()->xAxis->range().upper, t + 1);

  Wheel(Ctl::AngleChart(), 120);
  const double later = Position(5, 100, 3000);
  QTest::mouseDClick(Ctl::AngleChart(), Qt::LeftButton, Qt::NoModifier, PlotCentre(Ctl::AngleChart()));
  EXPECT_FALSE(ShowsPaused(Ctl::AngleChart())) << "a double click follows too";
  EXPECT_DOUBLE_EQ(Ctl::AngleChart()->xAxis->range().upper, later + 1) << "at once, up to the newest point";
}

TEST_F(ChartControlTest, ShowAllSpansTheFirstToTheLastPoint) {
  const double first = Position(5, 100, 10);
  Position(7, 100, 40000);
  const double last = Position(5, 100, 60000);
  MenuEntry(Ctl::AngleChart(), "Show all")->trigger();
  EXPECT_DOUBLE_EQ(Ctl::AngleChart()->xAxis->range().lower, first);
  EXPECT_DOUBLE_EQ(Ctl::AngleChart()->xAxis->range().upper, last);
  EXPECT_TRUE(ShowsPaused(Ctl::AngleChart())) << "the whole run stays in view as points come";
  Position(5, 100, 1000);
  // A point 1000 ms after the last one must not stretch the span set by Show all.
  EXPECT_DOUBLE_EQ(Ctl::AngleChart()->xAxis->range().upper, last);
}

TEST_F(ChartControlTest, ThePausedCurrentChartKeepsItsTimeAxis) {
  // The reports at ticks 100, 20100 and 40100 span 40 seconds, which Follow newest must show again
  // at the end.
  ASSERT_TRUE(MainForm->Session().DispatchPayload(MakeReport(0x19, 1, 5, 100, 250)));
  ASSERT_TRUE(MainForm->Session().DispatchPayload(MakeReport(0x19, 1, 5, 20100, 250)));
  Ctl::CurrChart()->replot();
  Wheel(Ctl::CurrChart(), 120);
  const QCPRange zoomed = Ctl::CurrChart()->xAxis->range();
  ASSERT_TRUE(MainForm->Session().DispatchPayload(MakeReport(0x19, 1, 5, 40100, 300)));
  Ctl::CurrChart()->replot();
  EXPECT_EQ(Ctl::CurrChart()->xAxis->range(), zoomed);
  MenuEntry(Ctl::CurrChart(), "Follow newest")->trigger();
  Ctl::CurrChart()->replot();
  EXPECT_NEAR(Ctl::CurrChart()->xAxis->range().size(), 40, 1e-3) << "back to spanning all its points";
}

// The CSV rows as series title, time text and value.
std::vector<std::tuple<QString, QString, double>> ReadCsv(const QString& path, QString& header) {
  QFile file(path);
  std::vector<std::tuple<QString, QString, double>> rows;
  // If the file cannot be opened, the result is empty and header is left untouched. Missing fields
  // read as empty text or 0 through value().
  if (!file.open(QIODevice::ReadOnly)) return rows;
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  header = lines.value(0);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QStringList fields = lines[i].split(QLatin1Char(','));
    rows.emplace_back(fields.value(0), fields.value(1), fields.value(2).toDouble());
  }
  return rows;
}

TEST_F(ChartControlTest, ExportedCsvReadsBackExactly) {
  std::vector<std::tuple<QString, QString, double>> expected;
  auto expect = [&](const char* title, double value) {
    // The expected time is taken from the session's time base right after each report, before the
    // next one moves it on.
    const QString time =
        QDateTimeFromDateTime(MainForm->Session().TimeBase()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    expected.emplace_back(QString::fromLatin1(title), time, value);
  };
  Position(5, 1234, 10);
  // The report carries 1234 and the chart holds 123.4. Likewise -5 becomes -0.5, and the PWM value
  // 300 below becomes 30.
  expect("APos", 123.4);
  Position(7, -5, 1);
  expect("BPos", -0.5);
  Position(5, 1, 65001);
  expect("APos", 0.1);
  ASSERT_TRUE(MainForm->Session().DispatchPayload(
      MakeReport(ReportKindPWM, 1, 7, static_cast<std::uint16_t>(MainForm->Session().DevTick() + 999), 300)));
  expect("BPWM", 30);
  // stable_sort groups rows by the chart's series order while keeping each series' rows in arrival
  // order.
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
    const QStringList order = {"APWM", "APos", "BPWM", "BPos"};  // the chart's series order
    return order.indexOf(std::get<0>(a)) < order.indexOf(std::get<0>(b));
  });

  const QString path = TempFile("angle.csv");
  EXPECT_TRUE(AnswerFileDialog([] { MenuEntry(Ctl::AngleChart(), "Export CSV...")->trigger(); }, path));
  QString header;
  EXPECT_EQ(ReadCsv(path, header), expected);
  EXPECT_EQ(header, QStringLiteral("Series,Time,Value"));
  EXPECT_TRUE(Errors.Texts().isEmpty());
}

TEST_F(ChartControlTest, AnExportThatCannotBeWrittenShowsTheErrorAndLeavesNoFile) {
  Position(5, 100, 10);
  const QString path = QStringLiteral("/sys/servo-angle.csv");  // refused even to root
  EXPECT_TRUE(AnswerFileDialog([] { MenuEntry(Ctl::AngleChart(), "Export CSV...")->trigger(); }, path));
  ASSERT_EQ(Errors.Texts().size(), 1);
  EXPECT_TRUE(Errors.Texts().front().startsWith(QStringLiteral("Cannot write ") + path));
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ChartControlTest, CancellingTheDialogWritesNothing) {
  Position(5, 100, 10);
  // An empty answer stands for a cancelled dialog.
  EXPECT_TRUE(AnswerFileDialog([] { MenuEntry(Ctl::AngleChart(), "Export CSV...")->trigger(); }, QString()));
  EXPECT_EQ(QDir(Cwd.Path()).entryList({QStringLiteral("*.csv")}, QDir::Files), QStringList());
  EXPECT_TRUE(Errors.Texts().isEmpty());
}

TEST_F(ChartControlTest, SaveImageWritesAPngOfTheChartsSize) {
  Position(5, 100, 10);
  const QString path = TempFile("temp.png");
  EXPECT_TRUE(AnswerFileDialog([] { MenuEntry(Ctl::TempChart(), "Save image...")->trigger(); }, path));
  const QImage image(path, "PNG");
  ASSERT_FALSE(image.isNull());
  // The image is sized in device pixels, the widget size times its pixel ratio.
  EXPECT_EQ(image.size(), Ctl::TempChart()->size() * Ctl::TempChart()->devicePixelRatio());
  EXPECT_TRUE(Errors.Texts().isEmpty());
}

TEST_F(ChartControlTest, TheMenuOffersItsEntriesOnEachChart) {
  for (QCustomPlot* chart : {Ctl::AngleChart(), Ctl::CurrChart(), Ctl::TempChart()}) {
    for (const char* entry :
         {"Follow newest", "Show all", "Save image...", "Export CSV...", "Open run...", "Back to live"})
      EXPECT_NE(MenuEntry(chart, entry), nullptr) << chart->objectName().toStdString() << " " << entry;
    EXPECT_EQ(chart->contextMenuPolicy(), Qt::CustomContextMenu);
  }
}

// Both the recorded event and the review labels are checked against this text.
const char* const PastTrip = "Stopped by limit: A (CAN 5) 82 °C, limit 80 °C";

// A run of node A (1, 5) and of a node not in the list (2, 3), recorded
// an hour ago: positions every 100 ms for a minute, and a limit that
// stopped the board at its end.
QString RecordPastRun(const QString& folder) {
  const std::int64_t start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
  TRunInfo info;
  info.StartTime = start;
  info.Nodes = {MakeNode(QStringLiteral("A"), 1, 5, 0, 0), MakeNode(QStringLiteral("B"), 1, 7, 0, 0)};
  TRunRecorder recorder;
  recorder.Begin(folder, info);
  // 600 samples 100 ms apart run from 0 to 59900 ms. Node (2, 3) has no entry in the node list.
  for (int i = 0; i < 600; ++i) {
    recorder.Record(start + i * 100, 1, 5, KindPos, i * 0.1);
    recorder.Record(start + i * 100, 2, 3, KindPos, -i * 0.1);
  }
  // The event carries the time of the last sample, so its mark falls at the run's end.
  recorder.RecordEvent({start + 59900, 1, 5, "A", "temperature", 82, 80, QString::fromUtf8(PastTrip)});
  // The recording is waited on before its file name is used, so the file is written out before the
  // review opens it.
  recorder.WaitUntilEnded();
  return recorder.FileName();
}

// The items of a chart of the given object name.
std::vector<QCPAbstractItem*> ItemsNamed(QCustomPlot* chart, const char* name) {
  std::vector<QCPAbstractItem*> items;
  for (int i = 0; i < chart->itemCount(); ++i)
    if (chart->item(i)->objectName() == QLatin1String(name)) items.push_back(chart->item(i));
  return items;
}

// The legend's entries; the cells of its grid that a wrapped last row
// leaves empty do not count.
int LegendEntries(const QCustomPlot* chart) {
  int entries = 0;
  // Cells left empty in a wrapped last row return nullptr and add nothing.
  for (int i = 0; i < chart->legend->itemCount(); ++i) entries += chart->legend->item(i) != nullptr;
  return entries;
}

TEST_F(ChartControlTest, OpenRunShowsThePastRunWhileTheLiveOneGoesOnAndBackToLiveShowsItAgain) {
  Position(5, 100, 10);
  Wheel(Ctl::TempChart(), 120);  // paused before the review
  const QCPRange tempPaused = Ctl::TempChart()->xAxis->range();
  const QString run = RecordPastRun(TempFile("runs"));
  ASSERT_FALSE(run.isEmpty());

  EXPECT_TRUE(AnswerFileDialog([] { MenuEntry(Ctl::CurrChart(), "Open run...")->trigger(); }, run));
  ASSERT_TRUE(MainForm->Charts().Reviewing());
  QStringList shown;
  for (int i = 0; i < Ctl::AngleChart()->graphCount(); ++i) {
    if (Ctl::AngleChart()->graph(i)->visible()) shown << Ctl::AngleChart()->graph(i)->name();
  }
  // The unlisted node's series is named by its channel and address, as RS485 03 Pos.
  EXPECT_EQ(shown, QStringList({"APWM", "APos", "BPWM", "BPos", "RS485 03 Pos"}));
  EXPECT_EQ(LegendEntries(Ctl::AngleChart()), shown.size()) << "the live series leave the legend";
  const QCPRange reviewed = Ctl::AngleChart()->xAxis->range();
  const double runEnd = KeyOfMs(TWallClock().LocalMs(TRunReader(run).Series().back().LastTime));
  // The review window ends 1 second after the run's last point, the same rule as following live.
  EXPECT_DOUBLE_EQ(reviewed.upper, runEnd + 1) << "the last 30 seconds of the run, an hour ago";
  for (QCustomPlot* chart : {Ctl::AngleChart(), Ctl::TempChart(), Ctl::CurrChart()}) {
    const std::vector<QCPAbstractItem*> labels = ItemsNamed(chart, "ReviewEventText");
    ASSERT_EQ(labels.size(), 1u) << "the trip is marked in every chart";
    const auto* label = static_cast<QCPItemText*>(labels[0]);
    EXPECT_EQ(label->text(), QString::fromUtf8(PastTrip));
    EXPECT_DOUBLE_EQ(label->position->key(), runEnd) << "at the trip's time";
    EXPECT_EQ(ItemsNamed(chart, "ReviewEvent").size(), 1u);
  }

  // Live reports go on into the live series and leave the review alone.
  Position(5, 200, 1000);
  // The live series still holds its two points, so the live report was recorded while the review
  // stayed on screen.
  EXPECT_EQ(MainForm->Charts().FindSeries(1, 5, KindPos)->Store().Count(), 2);
  EXPECT_EQ(Ctl::AngleChart()->xAxis->range(), reviewed);

  MenuEntry(Ctl::TempChart(), "Back to live")->trigger();
  EXPECT_FALSE(MainForm->Charts().Reviewing());
  EXPECT_EQ(Ctl::AngleChart()->graphCount(), 4);
  EXPECT_EQ(LegendEntries(Ctl::AngleChart()), 4);
  EXPECT_TRUE(ItemsNamed(Ctl::CurrChart(), "ReviewEventText").empty()) << "the run's marks go with it";
  EXPECT_NEAR(Ctl::AngleChart()->xAxis->range().upper, KeyOfNow() + 1, 1e-6) << "following the newest point";
  EXPECT_EQ(Ctl::TempChart()->xAxis->range(), tempPaused) << "a paused chart as it was";
  EXPECT_TRUE(ShowsPaused(Ctl::TempChart()));
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
}

TEST_F(ChartControlTest, AFileThatIsNoRunShowsTheErrorAndLeavesTheLiveCharts) {
  Position(5, 100, 10);
  const QString path = TempFile("not-a-run.sqlite");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The file holds plain text and no database, so opening it as a run must fail.
  file.write("this is no database, just some text that is long enough to be looked at");
  file.close();
  EXPECT_TRUE(AnswerFileDialog([] { MenuEntry(Ctl::AngleChart(), "Open run...")->trigger(); }, path));
  EXPECT_EQ(Errors.Texts().size(), 1);
  EXPECT_FALSE(MainForm->Charts().Reviewing());
  EXPECT_EQ(Ctl::AngleChart()->graphCount(), 4);
  // The second live graph is still visible after the failed open.
  EXPECT_TRUE(Ctl::AngleChart()->graph(1)->visible());
}

}  // namespace
