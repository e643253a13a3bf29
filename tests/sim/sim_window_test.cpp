// The real window against servo-board-sim: Start, the lamp blinks, the
// board is polled, the Pos column of every node fills and the charts scroll;
// after Stop no poll goes out. Run limits: a node the board heats or
// silences stops the run.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <array>

#include "chartseries.h"
#include "programfixture.h"
#include "shape.h"
#include "simwords.h"
#include "swingboard.h"
#include "windowcontrols.h"

namespace {

// A line of the board's frame log: received (a request) or sent.
struct TLoggedFrame {
  bool Received;
  std::array<std::uint8_t, 8> Payload;
};

class SimWindowTest : public TProgramFixture {
 protected:
  void SetUp() override { StartWithBoard({"--log", LogFile()}); }

  // The window and the virtual board (with its options), programmed, shown;
  // `limits` is one row of LimitTable, when given.
  void StartWithBoard(const QStringList& boardOptions, const QString& limits = QString()) {
    MakeDatabase();
    for (const TBoardNode& n : Nodes) SqlNode(QString::fromLatin1(n.Name), n.Bus, n.Addr);
    if (!limits.isEmpty()) {
      Sql(QStringLiteral(
              "INSERT INTO LimitTable(Channel, Addr, MaxTemp, MaxCurrent, SilenceMs, Consecutive) VALUES(%1)")
              .arg(limits));
    }
    PlugVirtualBoardInto(1, boardOptions);
    CreateProgram();
    ASSERT_TRUE(CommMod->Uart.Active());
    ProgramBoardByHand(SwingAllNodes(100));
    MainForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
  }

  QString LogFile() const { return Cwd.File(QStringLiteral("frames.log")); }

  static bool EveryPosFilled() {
    for (int i = 0; i < Ctl::NodeList()->topLevelItemCount(); ++i) {
      if (Ctl::NodeList()->topLevelItem(i)->text(5).isEmpty()) return false;
    }
    return true;
  }

  // The frames of the board's log in order, as the direction and the eight
  // payload bytes, each line's time stamp (when stamped) left out.
  std::vector<TLoggedFrame> LoggedFrames() const {
    std::vector<TLoggedFrame> frames;
    QFile log(LogFile());
    if (!log.open(QIODevice::ReadOnly)) return frames;
    for (const QByteArray& line : log.readAll().split('\n')) {
      QList<QByteArray> fields = line.split(' ');
      if (fields.size() == 14) fields.removeFirst();
      if (fields.size() != 13) continue;
      TLoggedFrame frame{fields[0] == "rx", {}};
      for (int i = 0; i < 8; ++i) frame.Payload[i] = static_cast<std::uint8_t>(fields[3 + i].toInt(nullptr, 16));
      frames.push_back(frame);
    }
    return frames;
  }

  // The request frames the board received, in order, by head byte.
  std::vector<int> RequestHeads() const {
    std::vector<int> heads;
    for (const TLoggedFrame& frame : LoggedFrames())
      if (frame.Received) heads.push_back(frame.Payload[0]);
    return heads;
  }
};

TEST_F(SimWindowTest, StartPollsFillsTheColumnsAndScrollsTheChartsUntilStop) {
  ClickRunButton(Ctl::StartBtn());
  ASSERT_TRUE(MainForm->Session().Running()) << Status().toStdString();
  EXPECT_EQ(MainForm->Session().PollCycle().FPollSize, 12);
  EXPECT_FALSE(Ctl::StartBtn()->isEnabled());
  EXPECT_TRUE(Ctl::StopBtn()->isEnabled());

  bool red = false, silver = false;
  const auto lampBlinked = [&] {
    red = red || Ctl::RunLed()->BrushColor() == QColor(Qt::red);
    silver = silver || (red && Ctl::RunLed()->BrushColor() == QColor(0xC0, 0xC0, 0xC0));
    return red && silver;
  };
  EXPECT_TRUE(WaitUntil(lampBlinked, 5000));
  EXPECT_TRUE(WaitUntil(EveryPosFilled, 10000));
  for (const TBoardNode& n : Nodes) {
    EXPECT_NE(MainForm->Charts().FindSeries(n.Bus, n.Addr, KindPos), nullptr) << n.Name;
    EXPECT_TRUE(
        WaitUntil([&] { return MainForm->Charts().FindSeries(n.Bus, n.Addr, KindPos)->Store().Count() > 0; }, 5000))
        << n.Name;
  }
  const double shownUntil = Ctl::AngleChart()->xAxis->range().upper;
  EXPECT_TRUE(WaitUntil([&] { return Ctl::AngleChart()->xAxis->range().upper > shownUntil + 0.5; }, 5000))
      << "the angle chart scrolls with the reports";
  EXPECT_GT(MainForm->Charts().FindSeries(1, 5, KindPWM)->Store().Count(), 0);
  EXPECT_GT(MainForm->Charts().FindSeries(1, 5, KindTemp)->Store().Count(), 0);

  ClickRunButton(Ctl::StopBtn());
  ASSERT_FALSE(MainForm->Session().Running()) << Status().toStdString();
  const QColor lampAtStop = Ctl::RunLed()->BrushColor();
  PumpEvents(1000);  // three timer periods
  EXPECT_EQ(Ctl::RunLed()->BrushColor(), lampAtStop) << "the lamp stops blinking";
  const std::vector<int> heads = RequestHeads();
  const auto stop = std::find(heads.rbegin(), heads.rend(), int(CmdStop));
  ASSERT_NE(stop, heads.rend());
  EXPECT_EQ(std::count(heads.begin(), heads.end(), int(CmdPoll)) > 0, true);
  EXPECT_EQ(std::count(heads.rbegin(), stop, int(CmdPoll)), 0) << "no poll after Stop";
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
}

// A line that damages one frame in twelve: with three nodes every poll cycle
// of twelve reports loses one of them. Polling goes on all the same and the
// live values keep moving.
class LossyLineTest : public SimWindowTest {
 protected:
  void SetUp() override { StartWithBoard({"--bad-checksum-every", "12"}); }
};

TEST_F(LossyLineTest, PollingGoesOnWhenAReportOfACycleIsLost) {
  ClickRunButton(Ctl::StartBtn());
  ASSERT_TRUE(MainForm->Session().Running()) << Status().toStdString();
  ASSERT_TRUE(WaitUntil(EveryPosFilled, 10000));
  const std::size_t before = Dispatched.size();
  const QString shoulderPos = Ctl::NodeList()->topLevelItem(0)->text(5);
  // Several cycles' worth: each one loses a report and is given up after a
  // tick without progress.
  EXPECT_TRUE(WaitUntil([&] { return Dispatched.size() >= before + 5 * 12; }, 15000))
      << "reports stopped coming after " << Dispatched.size() - before;
  EXPECT_TRUE(WaitUntil([&] { return Ctl::NodeList()->topLevelItem(0)->text(5) != shoulderPos; }, 10000))
      << "the position keeps moving";
  ClickRunButton(Ctl::StopBtn());
}

// --- run limits ---------------------------------------------------------------------------------

const QColor LampTripped(0xFF, 0x8C, 0x00);

class LimitTripTest : public SimWindowTest {
 protected:
  void SetUp() override {}

  QStringList LimitsLog() const {
    QFile log(Cwd.File(QStringLiteral("limits.log")));
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  // Start, and wait for a limit to stop the run.
  void RunUntilTripped() {
    ClickRunButton(Ctl::StartBtn());
    ASSERT_TRUE(MainForm->Session().Running()) << Status().toStdString();
    EXPECT_NE(Ctl::RunLed()->BrushColor(), LampTripped);
    ASSERT_TRUE(WaitUntil([] { return MainForm->Session().Trip() && !MainForm->Session().Running(); }, 15000))
        << Status().toStdString();
  }

  // The position of the first frame from `from` on that the condition takes.
  template <typename Match>
  static std::size_t FindFrame(const std::vector<TLoggedFrame>& frames, std::size_t from, Match match) {
    while (from < frames.size() && !match(frames[from])) ++from;
    return from;
  }
};

TEST_F(LimitTripTest, AHeatedNodeStopsTheBoardAndTheTripIsShownAndLoggedUntilTheNextStart) {
  StartWithBoard({"--log", LogFile(), "--log-times", "--heat", "1:5:800:95:"}, "NULL, NULL, 80, NULL, NULL, 1");
  const QByteArray digest = FileDigest();
  RunUntilTripped();
  const QString shown = QString::fromUtf8("Stopped by limit: Shoulder (CAN 5) 95 °C, limit 80 °C");
  EXPECT_EQ(Status(), shown);
  EXPECT_EQ(Ctl::RunLed()->BrushColor(), LampTripped);
  EXPECT_FALSE(Ctl::StopBtn()->isEnabled());
  EXPECT_TRUE(Ctl::StartBtn()->isEnabled());
  const QStringList log = LimitsLog();
  ASSERT_EQ(log.size(), 1) << log.join('|').toStdString();
  EXPECT_TRUE(log[0].endsWith(QString::fromUtf8(" Shoulder (CAN 5): temperature 95 °C, limit 80 °C")))
      << log[0].toStdString();

  // On the wire: the report that crossed the limit, then Stop, and no poll
  // after it.
  const std::vector<TLoggedFrame> frames = LoggedFrames();
  const std::size_t hot = FindFrame(frames, 0, [](const TLoggedFrame& f) {
    return !f.Received && f.Payload[0] == HeadReport && f.Payload[1] == 95 && f.Payload[2] == 1 && f.Payload[3] == 5;
  });
  ASSERT_LT(hot, frames.size()) << "the heated report is in the board's log";
  const std::size_t stop =
      FindFrame(frames, hot, [](const TLoggedFrame& f) { return f.Received && f.Payload[0] == CmdStop; });
  ASSERT_LT(stop, frames.size()) << "Stop follows the report that crossed the limit";
  EXPECT_EQ(FindFrame(frames, stop, [](const TLoggedFrame& f) { return f.Received && f.Payload[0] == CmdPoll; }),
            frames.size())
      << "no poll after the trip's Stop";

  PumpEvents(700);
  EXPECT_EQ(Status(), shown) << "the trip stays on the status line";
  EXPECT_EQ(Ctl::RunLed()->BrushColor(), LampTripped) << "and on the lamp";
  EXPECT_EQ(FileDigest(), digest) << "the database file is untouched";

  // The next Start clears the lamp; the node, heated again, trips again.
  RunUntilTripped();
  EXPECT_EQ(LimitsLog().size(), 2);
  EXPECT_EQ(FileDigest(), digest);
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
}

TEST_F(LimitTripTest, ATickedNodeThatFallsSilentStopsTheBoardAnUntickedSilentOneDoesNot) {
  StartWithBoard({"--silence", "1:7:0", "--silence", "2:9:700"}, "NULL, NULL, NULL, NULL, 1000, 1");
  QTreeWidgetItem* wrist = Ctl::NodeList()->findItems(QStringLiteral("Wrist"), Qt::MatchExactly).value(0);
  ASSERT_NE(wrist, nullptr);
  wrist->setCheckState(0, Qt::Unchecked);  // silent from the Start
  const QByteArray digest = FileDigest();
  RunUntilTripped();
  const QRegularExpression shown(QStringLiteral(R"(^Stopped by limit: Elbow \(RS485 9\) silent for \d+\.\d s$)"));
  EXPECT_TRUE(shown.match(Status()).hasMatch()) << Status().toStdString();
  EXPECT_EQ(Ctl::RunLed()->BrushColor(), LampTripped);
  const QStringList log = LimitsLog();
  ASSERT_EQ(log.size(), 1) << log.join('|').toStdString();
  EXPECT_TRUE(log[0].contains(" Elbow (RS485 9): silence ")) << log[0].toStdString();
  EXPECT_TRUE(log[0].endsWith(", limit 1.0 s")) << log[0].toStdString();
  EXPECT_EQ(FileDigest(), digest);
}

}  // namespace
