// The real window against servo-board-sim: Start, the lamp blinks, the
// board is polled, the Pos column of every node fills and the charts scroll;
// after Stop no poll goes out.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QFile>
#include <QTest>
#include <QTreeWidget>

#include "chartseries.h"
#include "programfixture.h"
#include "shape.h"
#include "simwords.h"
#include "windowcontrols.h"

namespace {

struct TBoardNode {
  const char* Name;
  int Bus, Addr;
};

const TBoardNode Nodes[] = {{"Shoulder", 1, 5}, {"Elbow", 2, 9}, {"Wrist", 1, 7}};

// Every node swings between -30 and +30 degrees; each half swing reads the
// positions and measurements of all of them.
std::vector<std::uint32_t> SwingAllNodes() {
  std::vector<std::uint32_t> words = {SetCount(0, 60000)};
  for (int pwm : {300, -300}) {
    for (const TBoardNode& n : Nodes) words.push_back(SendPWM(n.Bus, n.Addr, pwm));
    words.push_back(Delay(100));
    for (const TBoardNode& n : Nodes) words.push_back(ReadPos(n.Bus, n.Addr));
    for (const TBoardNode& n : Nodes) words.push_back(ReadMea(n.Bus, n.Addr));
  }
  words.push_back(Goto(0, 1));
  words.push_back(End());
  return words;
}

class SimWindowTest : public TProgramFixture {
 protected:
  void SetUp() override { StartWithBoard({"--log", LogFile()}); }

  // The window and the virtual board (with its options), programmed, shown.
  void StartWithBoard(const QStringList& boardOptions) {
    MakeDatabase();
    for (const TBoardNode& n : Nodes) SqlNode(QString::fromLatin1(n.Name), n.Bus, n.Addr);
    PlugVirtualBoardInto(1, boardOptions);
    CreateProgram();
    ASSERT_TRUE(CommMod->Uart.Active());
    ProgramTheBoard();
    MainForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
  }

  QString LogFile() const { return Cwd.File(QStringLiteral("frames.log")); }

  // What the Program button will do, request by request; an answer spoiled
  // on the line is asked for again.
  void ProgramTheBoard() {
    TBusConfigBlock config;
    config.PWMRpt = true;
    std::vector<TPayloadStu> requests = {MakeSetBusConfig(config), MakeErase()};
    for (const TBoardNode& n : Nodes) requests.push_back(MakeAddNode(n.Bus, n.Addr));
    const std::vector<std::uint32_t> words = SwingAllNodes();
    for (std::size_t i = 0; i < words.size(); ++i) requests.push_back(MakeSetInst(static_cast<int>(i), words[i]));
    for (const TPayloadStu& request : requests) {
      TPayloadStu answer;
      bool answered = false;
      for (int attempt = 0; attempt < 3 && !answered; ++attempt) answered = Transact(*CommMod, request, answer, 250);
      ASSERT_TRUE(answered) << int(request.Code());
    }
  }

  static bool EveryPosFilled() {
    for (int i = 0; i < Ctl::NodeList()->topLevelItemCount(); ++i) {
      if (Ctl::NodeList()->topLevelItem(i)->text(5).isEmpty()) return false;
    }
    return true;
  }

  // The request frames the board received, in order, by head byte.
  std::vector<int> RequestHeads() const {
    std::vector<int> heads;
    QFile log(LogFile());
    if (!log.open(QIODevice::ReadOnly)) return heads;
    for (const QByteArray& line : log.readAll().split('\n')) {
      const QList<QByteArray> fields = line.split(' ');
      if (fields.size() == 13 && fields[0] == "rx") heads.push_back(fields[3].toInt(nullptr, 16));
    }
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

}  // namespace
