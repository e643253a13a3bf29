// Live reports through the dispatcher into the real window: the node list's
// columns, the three charts, the series that follow the ticks of the rows
// and the view check boxes, and the coalesced redraws.
#include <qcustomplot.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <map>

#include "chartseries.h"
#include "noderow.h"
#include "programfixture.h"
#include "timebase.h"
#include "windowcontrols.h"

namespace {

using TPoints = std::vector<std::pair<double, double>>;

// Nodes listed as A(0,5) B(1,5) C(1,7) F(1,9) D(2,5) E(2,9); the first five
// are ticked, E is not.
class ReportsTest : public TProgramFixture {
 protected:
  // Rows appear in the list in a different order from their insertion (F before D), as the
  // assertion below checks.
  void SetUp() override {
    MakeDatabase();
    const struct {
      const char* Name;
      int Channel, Addr;
    } nodes[] = {{"A", 0, 5}, {"B", 1, 5}, {"C", 1, 7}, {"D", 2, 5}, {"E", 2, 9}, {"F", 1, 9}};
    for (const auto& n : nodes) SqlNode(QString::fromLatin1(n.Name), n.Channel, n.Addr);
    CreateProgram();
    // Later tests rely on this order, for instance for the order of series titles.
    ASSERT_EQ(RowNames(), (QStringList{"A", "B", "C", "F", "D", "E"}));
    QCoreApplication::processEvents();  // the redraws queued at start-up
  }

  static QStringList RowNames() {
    QStringList names;
    for (int i = 0; i < Ctl::NodeList()->topLevelItemCount(); ++i) names << Ctl::NodeList()->topLevelItem(i)->text(0);
    return names;
  }

  static QTreeWidgetItem* RowOf(const char* name) {
    const QList<QTreeWidgetItem*> rows = Ctl::NodeList()->findItems(QString::fromLatin1(name), Qt::MatchExactly);
    // value(0) yields nullptr when no row has the name, so callers that dereference it need the
    // name to exist.
    return rows.value(0);
  }

  // The sub-items of a row: its texts after the caption.
  static QStringList SubItems(const char* name) {
    QStringList texts;
    QTreeWidgetItem* row = RowOf(name);
    // Column 0 holds the caption, so sub-items start at column 1; a row without reports has four
    // of them.
    for (int c = 1; c < row->columnCount(); ++c) texts << row->text(c);
    return texts;
  }

  static TPoints PointsOf(const TChartSeries* series) {
    TPoints points;
    if (!series) return points;
    // Each point is turned from its stored milliseconds into the chart key, the form the
    // expectations use.
    series->Store().ForEachPoint([&](const TSeriesPoint& p) { points.emplace_back(KeyOfMs(p.TimeMs), p.Value); });
    return points;
  }

  static TPoints Points(int bus, int addr, int kind) {
    return PointsOf(MainForm->Charts().FindSeries(bus, addr, kind));
  }

  static QStringList Titles(const QCustomPlot* chart) {
    QStringList titles;
    for (int i = 0; i < chart->graphCount(); ++i) titles << chart->graph(i)->name();
    return titles;
  }

  // The legend's entries (its grid also counts empty cells).
  static int LegendEntries(const QCustomPlot* chart) {
    int entries = 0;
    // Legend cells may be empty, so only non-null items are counted.
    for (int i = 0; i < chart->legend->itemCount(); ++i) entries += chart->legend->item(i) != nullptr;
    return entries;
  }

  // The charts' key of the time base: its local wall-clock time in whole
  // milliseconds.
  static double KeyOfNow() { return KeyOfMs(MsOfKey(WallClockSeconds(MainForm->Session().TimeBase()))); }

  // A tick of 100 is used unless a test needs its own time; the dispatch must accept the payload.
  static void Report(int kindByte, int bus, int addr, int value, std::uint16_t tick = 100) {
    ASSERT_TRUE(MainForm->Session().DispatchPayload(MakeReport(kindByte, bus, addr, tick, value)));
  }
};

TEST_F(ReportsTest, PositionReportFillsPosAndPlotsTheLastThirtySeconds) {
  Report(ReportKindPos, 1, 5, 1234);
  // A position of 1234 is shown in tenths as 123.4 in the fifth sub-item.
  EXPECT_EQ(SubItems("B"), (QStringList{"05", "CAN", "0", "0", "123.4"}));
  const double t = KeyOfNow();
  // With the time base moved by the report, the single point sits at the current key.
  EXPECT_EQ(Points(1, 5, KindPos), (TPoints{{t, 123.4}}));
  // The angle chart shows thirty seconds back from the newest key and one second ahead of it.
  EXPECT_DOUBLE_EQ(Ctl::AngleChart()->xAxis->range().lower, t - 30);
  EXPECT_DOUBLE_EQ(Ctl::AngleChart()->xAxis->range().upper, t + 1);
  EXPECT_TRUE(Points(1, 5, KindPWM).empty());
  // FPollSeq goes from 0 to 1 after one report.
  EXPECT_EQ(MainForm->Session().PollCycle().FPollSeq, 1) << "every report counts for the polling";
  Report(ReportKindPos, 1, 5, -5, 200);
  EXPECT_EQ(RowOf("B")->text(5), QStringLiteral("-0.5"));
  EXPECT_EQ(Points(1, 5, KindPos).size(), 2u);
}

TEST_F(ReportsTest, MeasurementReportFillsTempAndCurrentAndLeavesPosEmpty) {
  Report(0x19, 1, 7, 250);
  // A value of 250 shows as 2.5 in the current column; the position column stays empty because no
  // position report arrived.
  EXPECT_EQ(SubItems("C"), (QStringList{"07", "CAN", "0", "0", "", "25", "2.5"}));
  const double t = KeyOfNow();
  EXPECT_EQ(Points(1, 7, KindCurrent), (TPoints{{t, 2.5}}));
  EXPECT_EQ(Points(1, 7, KindTemp), (TPoints{{t, 25}}));
  EXPECT_DOUBLE_EQ(Ctl::TempChart()->xAxis->range().lower, t - 30);
  Report(0xEC, 1, 7, -120, 300);  // -20 degrees
  EXPECT_EQ(SubItems("C"), (QStringList{"07", "CAN", "0", "0", "", "-20", "-1.2"}));
  Report(ReportKindPos, 1, 7, 70, 400);
  // A position report of 70 fills the empty column with 7 and leaves the measurement columns as
  // they were.
  EXPECT_EQ(SubItems("C"), (QStringList{"07", "CAN", "0", "0", "7", "-20", "-1.2"}));
}

// The cells line up as their headers: the address centred, the numbers
// right, the other texts left; the report columns too once reports wrote them.
TEST_F(ReportsTest, CellsAreAlignedAsTheirColumns) {
  const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
  const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
  // One entry per column: caption left, address centred, bus name left, then the four numeric
  // columns right.
  const Qt::Alignment columns[] = {left, Qt::AlignCenter, left, right, right, right, right, right};
  const auto expectAligned = [&columns](const char* when) {
    SCOPED_TRACE(when);
    // Row B is checked, both before any report and after reports have added its report columns.
    for (int c = 0; c < 8; ++c) EXPECT_EQ(Qt::Alignment(RowOf("B")->textAlignment(c)), columns[c]) << "column " << c;
  };
  expectAligned("before any report");
  Report(ReportKindPos, 1, 5, 1234);
  Report(0x19, 1, 5, 250);
  ASSERT_EQ(SubItems("B"), (QStringList{"05", "CAN", "0", "0", "123.4", "25", "2.5"}));
  expectAligned("after the reports");
}

TEST_F(ReportsTest, CurrentChartSpansAllItsPoints) {
  Report(0x19, 1, 7, 250, 1000);
  const double first = KeyOfNow();
  // A different node's point at -1.0 widens the value range below zero.
  Report(0x19, 1, 5, -100, 61000);
  // 91000 - 65536 = 25464, so the third tick is read as 90 seconds after the first (91000 - 1000
  // ms).
  Report(0x19, 1, 7, 400, 25464);  // 91000 ms: the board's counter wrapped
  const double last = KeyOfNow();
  Ctl::CurrChart()->replot();
  EXPECT_NEAR(Ctl::CurrChart()->xAxis->range().lower, first, 1e-6);
  EXPECT_NEAR(Ctl::CurrChart()->xAxis->range().upper, last, 1e-6);
  EXPECT_NEAR(last - first, 90, 1e-3);
  // The values are 2.5, -1.0 and 4.0, so the value axis spans exactly -1 to 4.
  EXPECT_DOUBLE_EQ(Ctl::CurrChart()->yAxis->range().lower, -1.0);
  EXPECT_DOUBLE_EQ(Ctl::CurrChart()->yAxis->range().upper, 4.0);
  EXPECT_NEAR(Ctl::TempChart()->xAxis->range().lower, last - 30, 1e-6) << "the others show the last 30 seconds";
}

TEST_F(ReportsTest, CurrentChartKeepsASinglePointInView) {
  Report(0x19, 1, 7, 250);
  Ctl::CurrChart()->replot();
  const double t = KeyOfNow();
  // A single point still gives ranges of positive size that contain it on both axes.
  EXPECT_TRUE(Ctl::CurrChart()->xAxis->range().contains(t));
  EXPECT_GT(Ctl::CurrChart()->xAxis->range().size(), 0);
  EXPECT_TRUE(Ctl::CurrChart()->yAxis->range().contains(2.5));
  EXPECT_GT(Ctl::CurrChart()->yAxis->range().size(), 0);
}

TEST_F(ReportsTest, LegendTitlesAreNeverCutShort) {
  // A node with a long name is added and ticked, so its series titles are longer than any other.
  MainForm->Nodes().NodeRowAdd(std::make_unique<TNodeStu>(TNodeStu{0, QStringLiteral("Shoulder"), 1, 40, 0, 0}));
  RowOf("Shoulder")->setCheckState(0, Qt::Checked);
  MainForm->resize(1280, 800);  // the size of a maximised window
  MainForm->show();
  for (QCustomPlot* chart : {Ctl::AngleChart(), Ctl::CurrChart(), Ctl::TempChart()}) {
    SCOPED_TRACE(chart->objectName().toStdString());
    chart->replot();
    for (int i = 0; i < chart->legend->elementCount(); ++i) {
      const QCPLayoutElement* entry = chart->legend->elementAt(i);
      if (!entry) continue;
      // Each legend entry must be at least as wide as its minimum size hint and must end within
      // the chart.
      EXPECT_GE(entry->outerRect().width(), entry->minimumOuterSizeHint().width());
      EXPECT_LE(entry->outerRect().right(), chart->width());
    }
  }
  // The temperature chart is narrower, so its legend wraps after one entry, while the angle chart
  // fits more than one per row.
  EXPECT_EQ(Ctl::TempChart()->legend->wrap(), 1) << "a long title takes the narrow chart's whole row";
  EXPECT_GT(Ctl::AngleChart()->legend->wrap(), 1);
}

struct TPWMCase {
  const char* Name;
  int Bus, Addr;
  // Each pair is (bus, address).
  std::vector<std::pair<int, int>> Plotted;  // the nodes whose PWM series get the point
};

class PWMFanOutTest : public ReportsTest, public testing::WithParamInterface<TPWMCase> {};

TEST_P(PWMFanOutTest, GoesToTheSeriesOfTheAddressedNodes) {
  // A PWM value of 300 is plotted as 30.0.
  Report(ReportKindPWM, GetParam().Bus, GetParam().Addr, 300);
  // These five are the ticked nodes; E is unticked and never gets a series.
  const std::pair<int, int> ticked[] = {{0, 5}, {1, 5}, {1, 7}, {1, 9}, {2, 5}};
  for (const auto& node : ticked) {
    const bool plotted =
        std::find(GetParam().Plotted.begin(), GetParam().Plotted.end(), node) != GetParam().Plotted.end();
    const TPoints expected = plotted ? TPoints{{KeyOfNow(), 30.0}} : TPoints{};
    EXPECT_EQ(Points(node.first, node.second, KindPWM), expected) << node.first << "/" << node.second;
  }
  for (QTreeWidgetItem* row : Ctl::NodeList()->findItems(QStringLiteral("*"), Qt::MatchWildcard)) {
    // A PWM report adds no report column: every row keeps its five columns.
    EXPECT_EQ(row->columnCount(), 5) << "PWM values are not shown in the list";
  }
}

INSTANTIATE_TEST_SUITE_P(Reports, PWMFanOutTest,
                         testing::Values(TPWMCase{"BothBusesOneAddress", 0, 5, {{1, 5}, {2, 5}}},
                                         TPWMCase{"OneNode", 1, 9, {{1, 9}}},
                                         TPWMCase{"EveryTickedNodeOfBus1", 1, 0, {{1, 5}, {1, 7}, {1, 9}}},
                                         TPWMCase{"EveryTickedNodeOfBus2", 2, 0, {{2, 5}}},
                                         TPWMCase{"EveryTickedNode", 0, 0, {{0, 5}, {1, 5}, {1, 7}, {1, 9}, {2, 5}}},
                                         TPWMCase{"UnknownNode", 1, 99, {}}),
                         [](const testing::TestParamInfo<TPWMCase>& info) { return std::string(info.param.Name); });

// A chart board on its own, with a configuration and ticked nodes of the
// test's, so that a kind can be switched off while its series still exist.
class TLoneChartBoard : public TTickedNodes {
 public:
  QCustomPlot Angle, Curr, Temp;
  QWidget ViewPanel;
  TConfigStu Config;
  std::vector<TNodeStu> Ticked;
  // Declared last because members are built in declaration order, so the charts, panel and
  // configuration the board refers to already exist; *this serves as the board's ticked-node
  // source.
  TChartBoard Board{&Angle, &Curr, &Temp, &ViewPanel, Config, *this};

  void ForEachTickedNode(const std::function<void(const TNodeStu&)>& visit) const override {
    // Visits the nodes the test placed in Ticked, in their order.
    for (const TNodeStu& node : Ticked) visit(node);
  }
};

TEST(ChartBoardTest, PWMIsPlottedOnlyWhileItsKindIsShown) {
  TLoneChartBoard lone;
  // PWM is shown when the series is added, so the PWM series exists before the kind is switched
  // off.
  lone.Config.ViewFlag = ViewBit(KindPWM) | ViewBit(KindPos);
  lone.Ticked = {MakeNode(QStringLiteral("B"), 1, 5)};
  lone.Board.AddNodeSeries(QStringLiteral("B"), 1, 5);
  // The report is parsed once and delivered twice, so the only difference between the two
  // deliveries is the view flag.
  TReport pwm = ReadReport(MakeReport(ReportKindPWM, 1, 0, 100, 300));
  lone.Config.ViewFlag = ViewBit(KindPos);
  lone.Board.ReportArrived(pwm, Now());
  ASSERT_NE(lone.Board.FindSeries(1, 5, KindPWM), nullptr);
  // The series still exists while PWM is hidden, but it takes no point.
  EXPECT_EQ(lone.Board.FindSeries(1, 5, KindPWM)->Store().Count(), 0);
  lone.Config.ViewFlag = ViewBit(KindPWM);
  lone.Board.ReportArrived(pwm, Now());
  EXPECT_EQ(lone.Board.FindSeries(1, 5, KindPWM)->Store().Count(), 1) << "the same report once the kind is shown";
}

TEST_F(ReportsTest, ReportForAnUntickedNodeFillsItsColumnsOnly) {
  // The number of angle series before the reports, to show the unticked node adds none.
  const int series = Ctl::AngleChart()->graphCount();
  Report(ReportKindPos, 2, 9, 11);
  Report(0x14, 2, 9, 5);
  // The unticked row still gets all its report columns; a current value of 5 shows as 0.05.
  EXPECT_EQ(SubItems("E"), (QStringList{"09", "RS485", "0", "0", "1.1", "20", "0.05"}));
  EXPECT_EQ(MainForm->Charts().FindSeries(2, 9, KindPos), nullptr);
  EXPECT_EQ(Ctl::AngleChart()->graphCount(), series);
}

TEST_F(ReportsTest, ReportForAnUnknownNodeChangesNothing) {
  // Address 0x42 on bus 1 and any address on bus 3 match no listed node.
  Report(ReportKindPos, 1, 0x42, 100);
  Report(0x19, 3, 5, 100);
  for (const char* name : {"A", "B", "C", "D", "E", "F"}) EXPECT_EQ(RowOf(name)->columnCount(), 5) << name;
  for (QCustomPlot* chart : {Ctl::AngleChart(), Ctl::CurrChart(), Ctl::TempChart()}) {
    // No series of any chart gained a point.
    for (int i = 0; i < chart->graphCount(); ++i) EXPECT_EQ(SeriesAt(*chart, i)->Store().Count(), 0);
  }
}

TEST_F(ReportsTest, ANodeOnBothBusesHasSeriesTaggedBusZero) {
  // Node A is listed on bus 0, and its series carry bus 0 as their tag.
  EXPECT_NE(MainForm->Charts().FindSeries(0, 5, KindPos), nullptr);
  Report(ReportKindPos, 0, 5, 10);
  EXPECT_EQ(Points(0, 5, KindPos).size(), 1u);
  // A position of 10 shows as 1.
  EXPECT_EQ(RowOf("A")->text(5), QStringLiteral("1"));
}

TEST_F(ReportsTest, ViewCheckBoxesRemoveAndRecreateOneKind) {
  MainForm->show();
  Report(ReportKindPos, 1, 5, 100);
  Report(0x19, 1, 5, 100);
  QTest::mouseClick(Ctl::PosCheck(), Qt::LeftButton);
  // Clicking the Pos box takes Pos out of the view flag; clicking it again puts it back.
  EXPECT_EQ(MainForm->Settings().Config().ViewFlag, 0xD);
  // Only the PWM series of the five ticked rows remain on the angle chart, in list order.
  EXPECT_EQ(Titles(Ctl::AngleChart()), (QStringList{"APWM", "BPWM", "CPWM", "FPWM", "DPWM"}));
  EXPECT_EQ(LegendEntries(Ctl::AngleChart()), 5);
  EXPECT_EQ(Titles(Ctl::CurrChart()).size(), 5);
  EXPECT_EQ(Points(1, 5, KindCurrent).size(), 1u) << "the other kinds keep their points";
  Report(ReportKindPos, 1, 5, 200);
  EXPECT_EQ(RowOf("B")->text(5), QStringLiteral("20")) << "the column is written whatever is shown";
  QTest::mouseClick(Ctl::PosCheck(), Qt::LeftButton);
  EXPECT_EQ(MainForm->Settings().Config().ViewFlag, 0xF);
  // The recreated Pos series are appended after the PWM series.
  EXPECT_EQ(Titles(Ctl::AngleChart()),
            (QStringList{"APWM", "BPWM", "CPWM", "FPWM", "DPWM", "APos", "BPos", "CPos", "FPos", "DPos"}));
  EXPECT_TRUE(Points(1, 5, KindPos).empty()) << "a new series starts without points";
  EXPECT_EQ(MainForm->Charts().FindSeries(2, 9, KindPos), nullptr) << "unticked rows get none";
}

TEST_F(ReportsTest, UntickingARowRemovesItsFourSeriesTickingCreatesThem) {
  RowOf("C")->setCheckState(0, Qt::Unchecked);
  for (int kind = 0; kind < SeriesKindCount; ++kind)
    EXPECT_EQ(MainForm->Charts().FindSeries(1, 7, kind), nullptr) << kind;
  // The angle chart keeps PWM and Pos for four ticked rows: 10 series less C's 2.
  EXPECT_EQ(Ctl::AngleChart()->graphCount(), 8);
  RowOf("E")->setCheckState(0, Qt::Checked);
  // Ticking E appends its temperature series, so the titles follow the list order A, B, F, D, E.
  EXPECT_EQ(Titles(Ctl::TempChart()), (QStringList{"ATemp", "BTemp", "FTemp", "DTemp", "ETemp"}));
  // Pos and Current are switched off before C is ticked again.
  Ctl::PosCheck()->click();
  Ctl::CurrentCheck()->click();
  RowOf("C")->setCheckState(0, Qt::Checked);
  EXPECT_NE(MainForm->Charts().FindSeries(1, 7, KindPWM), nullptr) << "a tick creates the shown kinds only";
  EXPECT_EQ(MainForm->Charts().FindSeries(1, 7, KindPos), nullptr);
  EXPECT_EQ(MainForm->Charts().FindSeries(1, 7, KindCurrent), nullptr);
  EXPECT_NE(MainForm->Charts().FindSeries(1, 7, KindTemp), nullptr);
}

TEST_F(ReportsTest, RowsWithTheSameBusAndAddressShareTheirSeries) {
  MainForm->Nodes().NodeRowAdd(std::make_unique<TNodeStu>(TNodeStu{0, QStringLiteral("B2"), 1, 5, 0, 0}));
  RowOf("B2")->setCheckState(0, Qt::Checked);
  // Two more angle series for the second row: 10 + 2 = 12.
  EXPECT_EQ(Ctl::AngleChart()->graphCount(), 12);
  Report(ReportKindPos, 1, 5, 100);
  // The report's point lands in one series for the (1,5) tag, not in one per row.
  EXPECT_EQ(PointsOf(static_cast<TChartSeries*>(Ctl::AngleChart()->graph(3))).size(), 1u) << "the first with the tag";
  EXPECT_EQ(RowOf("B")->text(5), QStringLiteral("10"));
  // B2 keeps its five columns: only the first row with this bus and address gets report columns.
  EXPECT_EQ(RowOf("B2")->columnCount(), 5) << "the first row of the node takes the columns";
  RowOf("B2")->setCheckState(0, Qt::Unchecked);
  // Unticking B2 removes the series for (1,5) altogether, B's included, leaving 8.
  for (int kind = 0; kind < SeriesKindCount; ++kind)
    EXPECT_EQ(MainForm->Charts().FindSeries(1, 5, kind), nullptr) << kind;
  EXPECT_EQ(Ctl::AngleChart()->graphCount(), 8);
}

TEST_F(ReportsTest, SeriesLookTheirPart) {
  const QCustomPlot* charts[] = {Ctl::AngleChart(), Ctl::CurrChart(), Ctl::TempChart()};
  for (const QCustomPlot* chart : charts) {
    QSet<QRgb> colours;
    for (int i = 0; i < chart->graphCount(); ++i) {
      const QCPGraph* graph = chart->graph(i);
      colours.insert(graph->pen().color().rgb());
      EXPECT_EQ(graph->pen().width(), 2);
      EXPECT_EQ(graph->keyAxis(), chart->xAxis);
      EXPECT_EQ(graph->valueAxis(), chart->yAxis);
      const bool pwm = graph->name().endsWith(QLatin1String("PWM"));
      // PWM series are drawn as steps, every other series as lines.
      EXPECT_EQ(graph->lineStyle(), pwm ? QCPGraph::lsStepLeft : QCPGraph::lsLine) << graph->name().toStdString();
      EXPECT_TRUE(chart->legend->hasItemWithPlottable(graph)) << "the legend lists it by its title";
    }
    EXPECT_EQ(LegendEntries(chart), chart->graphCount());
    // Distinct colours within a chart mean as many colours as series.
    EXPECT_EQ(colours.size(), chart->graphCount()) << "each series of a chart has a colour of its own";
  }
}

TEST_F(ReportsTest, TheTimeAxisShowsTheLocalTimeOfTheReport) {
  Report(ReportKindPos, 1, 5, 100, 5000);
  auto ticker = Ctl::AngleChart()->xAxis->ticker().dynamicCast<QCPAxisTickerDateTime>();
  ASSERT_FALSE(ticker.isNull());
  // The axis key of now is turned into a date and time in the ticker's own time spec, as the axis
  // would label it.
  const QDateTime shown = QCPAxisTickerDateTime::keyToDateTime(KeyOfNow()).toTimeSpec(ticker->dateTimeSpec());
  // The wall reading the axis shows is the report's local time (to the
  // millisecond: the two conversions may round a sub-millisecond apart).
  const QDateTime local = QDateTimeFromDateTime(MainForm->Session().TimeBase());
  EXPECT_EQ(shown.date(), local.date());
  EXPECT_LE(std::abs(shown.time().msecsTo(local.time())), 1)
      << shown.toString(Qt::ISODateWithMs).toStdString() << " " << local.toString(Qt::ISODateWithMs).toStdString();
}

// How often each chart was drawn.
struct TRedrawCount {
  int Angle = 0, Temp = 0, Current = 0;
  TRedrawCount() {
    QObject::connect(Ctl::AngleChart(), &QCustomPlot::afterReplot, [this] { ++Angle; });
    QObject::connect(Ctl::TempChart(), &QCustomPlot::afterReplot, [this] { ++Temp; });
    QObject::connect(Ctl::CurrChart(), &QCustomPlot::afterReplot, [this] { ++Current; });
  }
  // Copying is deleted because the lambdas capture this; a copy would count nothing while the
  // connections kept updating the original.
  TRedrawCount(const TRedrawCount&) = delete;
  TRedrawCount& operator=(const TRedrawCount&) = delete;
};

TEST_F(ReportsTest, ABurstOfReportsCostsOneRedrawPerChart) {
  const TRedrawCount drawn;
  // 400 reports: position reports for B and measurement reports for C, with rising ticks.
  for (int i = 0; i < 200; ++i) {
    Report(ReportKindPos, 1, 5, i, static_cast<std::uint16_t>(i * 10));
    Report(0x19, 1, 7, i, static_cast<std::uint16_t>(i * 10 + 5));
  }
  // No chart is redrawn while the reports are only being appended.
  EXPECT_EQ(drawn.Angle + drawn.Temp + drawn.Current, 0) << "appending draws nothing by itself";
  ASSERT_TRUE(WaitUntil([&] { return drawn.Angle > 0 && drawn.Temp > 0 && drawn.Current > 0; }, 2000));
  PumpEvents(200);  // several frames without new points
  // After the first draw of each chart, 200 ms with no new points bring no further draw.
  EXPECT_EQ(drawn.Angle, 1);
  EXPECT_EQ(drawn.Temp, 1);
  EXPECT_EQ(drawn.Current, 1);
  // Every one of the 200 position points was kept, though only one draw was made.
  EXPECT_EQ(Points(1, 5, KindPos).size(), 200u);
}

// The node list hears of a row's new texts once a frame, however many
// reports rewrote them; the texts are the newest all the while.
TEST_F(ReportsTest, ABurstOfReportsTellsTheNodeListOfEachRowOnce) {
  std::map<int, int> told;  // per row
  // Counts dataChanged per row, over every row in the signalled range.
  const QMetaObject::Connection counting = QObject::connect(Ctl::NodeList()->model(), &QAbstractItemModel::dataChanged,
                                                            [&told](const QModelIndex& first, const QModelIndex& last) {
                                                              for (int row = first.row(); row <= last.row(); ++row)
                                                                ++told[row];
                                                            });
  for (int i = 0; i < 200; ++i) {
    Report(ReportKindPos, 1, 5, i, static_cast<std::uint16_t>(i * 10));
    Report(0x19, 1, 7, i, static_cast<std::uint16_t>(i * 10 + 5));
  }
  // The newest values are shown already before any notice: the last position, 199, reads 19.9, and
  // the last current 1.99; C's position cell stays empty.
  EXPECT_EQ(SubItems("B").mid(4), (QStringList{"19.9"}));
  EXPECT_EQ(SubItems("C").mid(4), (QStringList{"", "25", "1.99"}));
  EXPECT_TRUE(told.empty()) << "the reports told the list nothing by themselves";
  const int b = Ctl::NodeList()->indexOfTopLevelItem(RowOf("B"));
  const int c = Ctl::NodeList()->indexOfTopLevelItem(RowOf("C"));
  // The row indices come from the list, since rows are not in insertion order.
  ASSERT_TRUE(WaitUntil([&] { return told.count(b) > 0 && told.count(c) > 0; }, 2000));
  PumpEvents(200);  // several frames without new reports
  // The connection is cut before the comparison so the lambda stops writing into told.
  QObject::disconnect(counting);
  // Exactly one notice per row, and none for rows that got no report.
  EXPECT_EQ(told, (std::map<int, int>{{b, 1}, {c, 1}}));
}

// Reports that keep coming are drawn at the frame rate, not once per burst:
// 2,000 bursts within about a second.
TEST_F(ReportsTest, AStreamOfReportsIsDrawnAtTheFrameRate) {
  const TRedrawCount drawn;
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < 2000; ++i) {
    // The tick equals i, so 2000 reports span two seconds of board clock.
    Report(ReportKindPos, 1, 5, i, static_cast<std::uint16_t>(i));
    QCoreApplication::processEvents();  // each report a burst of its own
    // The 400 µs sleep plus processing spreads the reports over about a second, so the draw count
    // can be checked against the frame rate.
    QThread::usleep(400);
  }
  PumpEvents(100);
  const double seconds = clock.elapsed() / 1000.0;
  EXPECT_GE(drawn.Angle, 1);
  // The two extra draws leave room for frames that start and end on the edges of the timed span.
  EXPECT_LE(drawn.Angle, seconds * TChartBoard::FramesPerSecond + 2) << "over " << seconds << " s";
  EXPECT_EQ(drawn.Temp, 0) << "a chart whose series got no point is not drawn";
}

// A chart whose view moves by less than a pixel column a frame is drawn
// about ten times a second, not at the full frame rate: here the board's
// clock moves a millisecond for every 20 reports, and a column of the
// temperature chart is some 150 ms.
TEST_F(ReportsTest, AChartScrollingLessThanAColumnAFrameIsDrawnLessOften) {
  const TRedrawCount drawn;
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < 2000; ++i) {
    // The tick i / 20 moves the board clock 1 ms per 20 reports, 100 ms over the whole loop; the
    // values cycle 0 to 99.
    Report(0x19, 1, 7, i % 100, static_cast<std::uint16_t>(i / 20));
    QCoreApplication::processEvents();
    QThread::usleep(400);
  }
  PumpEvents(150);
  const double seconds = clock.elapsed() / 1000.0;
  // At least two draws, so the chart is drawn more than once.
  EXPECT_GE(drawn.Temp, 2);
  // The bound follows the slow frame period, not FramesPerSecond.
  EXPECT_LE(drawn.Temp, seconds * 1000 / TChartBoard::SlowFrameMs + 2) << "over " << seconds << " s";
}

// A paused chart is drawn again for new points only when they land in its
// view; an operator's action draws at once, without waiting for a frame.
TEST_F(ReportsTest, APausedChartIsDrawnForPointsInViewAndAtOnceWhenFollowingAgain) {
  Report(ReportKindPos, 1, 5, 100, 1000);
  // Waits until the frame timer stops, so no pending draw from the first report is counted later.
  ASSERT_TRUE(WaitUntil([] { return !MainForm->Charts().FrameTimer().isActive(); }, 2000));
  MainForm->Charts().PauseChart(Ctl::AngleChart());
  QCoreApplication::processEvents();
  const QCPRange view = Ctl::AngleChart()->xAxis->range();
  // The view is moved 100 to 50 seconds before its old lower edge, where no point lies.
  Ctl::AngleChart()->xAxis->setRange(view.lower - 100, view.lower - 50);  // the past, without the points
  const TRedrawCount drawn;
  // Ticks 1100 and 1200 fall after the paused view, outside it.
  Report(ReportKindPos, 1, 5, 100, 1100);
  Report(ReportKindPos, 1, 5, 100, 1200);
  PumpEvents(150);
  EXPECT_EQ(drawn.Angle, 0) << "nothing new in view";
  MainForm->Charts().FollowNewest(Ctl::AngleChart());
  QCoreApplication::processEvents();
  // One draw during a single processEvents, without waiting for a frame.
  EXPECT_EQ(drawn.Angle, 1) << "following again draws at once";
}

TEST_F(ReportsTest, TimeBaseFollowsTheBoardsClock) {
  struct TCase {
    int WallMsLater;
    std::uint16_t From, To;
    int AdvancedMs;
  };
  // 65000 to 200 wraps: 65536 - 65000 + 200 = 736 ms; with 70 s of wall time the expected result
  // adds one more lap, 736 + 65536 = 66272; 500 to 499 with no wall time counts as 65535 ms, one
  // step short of a lap.
  for (const TCase& c : {TCase{1000, 65000, 200, 736}, TCase{70000, 65000, 200, 66272}, TCase{0, 500, 499, 65535}}) {
    const TDateTime base = Now();
    TDateTime wall = base;
    // The session's clock is replaced so the wall time is fixed by the test.
    MainForm->Session().Clock = [&wall] { return wall; };
    MainForm->Session().RestartTimeBase(c.From);
    wall = base + c.WallMsLater / MSecsPerDay;
    MainForm->Session().AdvanceTimeBase(c.To);
    EXPECT_NEAR((MainForm->Session().TimeBase() - base) * MSecsPerDay, c.AdvancedMs, 0.01) << c.WallMsLater;
    // DevTick keeps the latest tick handed to AdvanceTimeBase.
    EXPECT_EQ(MainForm->Session().DevTick(), c.To);
  }
}

TEST_F(ReportsTest, AReportTakesTheTimeOfItsTick) {
  const TDateTime base = Now();
  // With the clock frozen, any move of the time base comes from the tick alone.
  MainForm->Session().Clock = [base] { return base; };
  MainForm->Session().RestartTimeBase(1000);
  Report(ReportKindPos, 1, 5, 100, 1500);
  // Restarted at tick 1000, a report at tick 1500 moves the time base by 500 ms.
  EXPECT_NEAR((MainForm->Session().TimeBase() - base) * MSecsPerDay, 500, 0.01);
  EXPECT_EQ(MainForm->Session().DevTick(), 1500);
}

}  // namespace
