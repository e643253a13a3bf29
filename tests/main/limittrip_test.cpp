// Run limits in the window, against a board played by the test on a
// pseudo-terminal that reports by itself: a trip whose Stop the board does
// not answer, and "Run limits..." storing the limits and putting them in
// force during a run.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <atomic>
#include <thread>

#include "limitsdlg.h"
#include "nodelistpanel.h"
#include "programfixture.h"
#include "shape.h"
#include "windowcontrols.h"

namespace {

// The lamp colour for a trip. The first test expects it to hold through each unanswered Stop and
// after the board answers, until the next Start.
const QColor LampTripped(0xFF, 0x8C, 0x00);
// The limit text for Grip at 95 °C; both the repeated-Stop warning and the final "Stopped by
// limit" status are built from it.
const char* const GripHot = "Grip (CAN 5) 95 °C, limit 80 °C";

// The database holds one node, Grip, and one limit row whose Channel and Addr are NULL, with
// MaxTemp 80 and Consecutive 1; the tests expect a single report above 80 to trip it.
class LimitTripWindowTest : public TProgramFixture {
 protected:
  void SetUp() override {
    MakeDatabase();
    SqlNode(QStringLiteral("Grip"), 1, 5);
    Sql(QStringLiteral("UPDATE ConfigTable SET COMPort = 'COM1', AutoRpt = 1"));
    Sql(
        QStringLiteral("INSERT INTO LimitTable(Channel, Addr, MaxTemp, MaxCurrent, SilenceMs, Consecutive) "
                       "VALUES(NULL, NULL, 80, NULL, NULL, 1)"));
    PlugBoardInto(1);
    // The rows are written before the program is created, so it starts with COM1, automatic
    // reports and the limit already stored.
    CreateProgram();
    ASSERT_TRUE(CommMod->Uart.Active());
  }

  // Waits, the window running meanwhile, for the next Stop request the board
  // gets; answers it when told to.
  bool NextStop(bool answer, int timeoutMs = 3000) {
    // The flag is atomic because the board thread sets it while the main thread reads it in
    // WaitUntil.
    std::atomic<bool> seen{false};
    // The board thread reads requests until it sees a Stop or the time runs out. Meanwhile the
    // main thread waits in WaitUntil, which lets the window's timer send its Stops.
    std::thread board([&] {
      QElapsedTimer clock;
      clock.start();
      while (!seen && clock.elapsed() < timeoutMs) {
        for (const TPayloadStu& request : ReadRequests(1, 50)) {
          if (request.Code() != CmdStop) continue;
          // When answer is false the board stays silent, so the program sees its Stop go
          // unanswered.
          if (answer) Board->Write(FrameBytes(MakeAnswer(CmdStop)));
          seen = true;
        }
      }
    });
    // WaitUntil is given 500 ms more than the thread's own limit, so the thread ends first. join
    // runs whether or not a Stop was seen.
    WaitUntil([&] { return seen.load(); }, timeoutMs + 500);
    board.join();
    return seen;
  }

  // The status line marks an unanswered Stop with the dynamic property "stopPending"; the tests
  // read it here.
  static bool WarnedInBold() { return Ctl::BotPanel()->property("stopPending").toBool(); }

  QStringList LimitsLog() const {
    QFile log(Cwd.File(QStringLiteral("limits.log")));
    // A missing log gives an empty list, and SkipEmptyParts keeps a trailing newline from adding
    // an empty entry.
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
  }
};

TEST_F(LimitTripWindowTest, AStopTheBoardDoesNotTakeIsSentOnEveryTickAndTheRunGoesOnUntilTheBoardAnswers) {
  StartRunning();
  SendFromBoard({MakeReport(95, 1, 5, 10, 120)});
  // The first Stop goes unanswered, which must leave the session waiting for an answer and show
  // the bold warning.
  ASSERT_TRUE(NextStop(false));
  ASSERT_TRUE(WaitUntil([] { return MainForm->Session().StopPending(); }, 2000));
  const QString warning =
      QStringLiteral("Board not stopped! Limit: %1. Stop is sent again.").arg(QString::fromUtf8(GripHot));
  EXPECT_EQ(Status(), warning);
  EXPECT_TRUE(WarnedInBold());
  EXPECT_EQ(Ctl::RunLed()->BrushColor(), LampTripped);

  // On each of the next two ticks the Stop is sent again, while the run still counts as running
  // and the lamp holds its colour.
  for (int tick = 0; tick < 2; ++tick) {
    EXPECT_TRUE(NextStop(false)) << "Stop again on tick " << tick;
    EXPECT_TRUE(MainForm->Session().Running()) << "the run counts as running";
    EXPECT_TRUE(Ctl::StopBtn()->isEnabled());
    EXPECT_FALSE(Ctl::StartBtn()->isEnabled());
    EXPECT_EQ(Status(), warning);
    EXPECT_EQ(Ctl::RunLed()->BrushColor(), LampTripped) << "the lamp does not blink";
  }

  // Only once the board answers does the run end, with the status naming the limit.
  ASSERT_TRUE(NextStop(true));
  ASSERT_TRUE(WaitUntil([] { return !MainForm->Session().Running(); }, 2000));
  EXPECT_EQ(Status(), QStringLiteral("Stopped by limit: ") + QString::fromUtf8(GripHot));
  EXPECT_FALSE(WarnedInBold());
  EXPECT_TRUE(Ctl::StartBtn()->isEnabled());
  EXPECT_EQ(Ctl::RunLed()->BrushColor(), LampTripped);
  const QStringList log = LimitsLog();
  // The log must hold three lines: the trip, a line between that is not checked, and the answer.
  ASSERT_EQ(log.size(), 3) << log.join('|').toStdString();
  EXPECT_TRUE(log[0].endsWith(QString::fromUtf8("Grip (CAN 5): temperature 95 °C, limit 80 °C")));
  EXPECT_TRUE(log[2].endsWith(QStringLiteral("Grip (CAN 5): the board answered Stop")));

  // A new Start must restore the lamp's colour, clear the status and report no errors.
  StartRunning();
  EXPECT_NE(Ctl::RunLed()->BrushColor(), LampTripped) << "the next Start clears the lamp";
  EXPECT_EQ(Status(), QString());
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
}

TEST_F(LimitTripWindowTest, RunLimitsStoresTheLimitsAndPutsThemInForceDuringTheRun) {
  auto* edit = MainForm->findChild<QAction*>(QStringLiteral("RunLimitsAction"));
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(MainForm->Nodes().ContextMenu()->actions().contains(edit)) << "in the node list's menu";
  EXPECT_TRUE(Ctl::RunLed()->actions().contains(edit)) << "and in the run lamp's";

  StartRunning();
  TLimitsDlg* shown = nullptr;
  // The dialog is modal, so trigger() blocks in the dialog's own event loop. This zero-interval
  // timer fires inside that loop, retries until the dialog is the active modal widget, then stops
  // itself, sets MaxTemp to 100 and clicks OK.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    shown = qobject_cast<TLimitsDlg*>(QApplication::activeModalWidget());
    if (!shown) return;
    answer.stop();
    shown->MaxTempEdit->setText(QStringLiteral("100"));
    shown->OkBtn->click();
  });
  answer.start(0);
  edit->trigger();
  ASSERT_NE(shown, nullptr);
  // The new limit must be stored in the row whose Channel is NULL.
  EXPECT_EQ(SqlValue(QStringLiteral("SELECT MaxTemp AS V FROM LimitTable WHERE Channel IS NULL")).toInt(), 100);

  // At 95 °C the report is now under the 100 °C limit, and PumpEvents gives the program time to
  // handle it without tripping. The 101 °C report that follows is over the limit and must bring a
  // Stop.
  SendFromBoard({MakeReport(95, 1, 5, 10, 120)});
  PumpEvents(50);
  EXPECT_FALSE(MainForm->Session().Trip()) << "95 °C is within the new limit";
  SendFromBoard({MakeReport(101, 1, 5, 11, 120)});
  EXPECT_TRUE(NextStop(true));
}

}  // namespace
