// Start, Stop, the run lamp and the polling, against a board played by the
// test on a pseudo-terminal. The tests drive the timer's ticks themselves.
#include <QTabWidget>
#include <QTreeWidget>

#include "programfixture.h"
#include "shape.h"
#include "windowcontrols.h"

namespace {

// The two colours of the run lamp's brush: while running, the first tick shows Red, the next
// Silver, and so on alternately.
const QColor Red(0xFF, 0x00, 0x00);
const QColor Silver(0xC0, 0xC0, 0xC0);

// Fixture for a running program. It builds a database with nodes, plugs the played board into COM1
// and starts a run. Its timer is then stopped, so only the test's own ticks move the polling.
class RunControlTest : public TProgramFixture {
 protected:
  // Node i gets bus 1 + i % 2 and address i + 1. For example, three nodes give N0 on bus 1 address
  // 1, N1 on bus 2 address 2, and N2 on bus 1 address 3. With autoReport the AutoRpt column is set
  // to 1, which leaves the poll cycle empty.
  void StartWithNodes(int nodes, bool autoReport = false) {
    MakeDatabase();
    for (int i = 0; i < nodes; ++i) SqlNode(QStringLiteral("N%1").arg(i), 1 + i % 2, i + 1);
    Sql(QStringLiteral("UPDATE ConfigTable SET COMPort = 'COM1', AutoRpt = %1").arg(autoReport ? 1 : 0));
    PlugBoardInto(1);
    CreateProgram();
    ASSERT_TRUE(CommMod->Uart.Active());
    StartRunning();
    // With the real timer stopped, no poll can be sent between the test's ticks, so each Tick sees
    // exactly the reports the test has sent.
    MainForm->Session().RunTimer().stop();
  }

  // One tick of the run timer; the polls it sent.
  std::vector<TPayloadStu> Tick() {
    // Calling the timer's handler directly plays one timeout; the requests the board then reads
    // are returned for comparison.
    MainForm->Session().RunTimerTimer();
    return ReadRequests(1, 200);
  }

  static TPayloadStu Poll(std::uint16_t seq, std::uint16_t count) { return MakePoll(seq, count); }

  // Each report is a position from bus 1 address 1, with tick and value both equal to its index.
  // The counting tests show that a report counts towards the cycle whichever node it comes from.
  static std::vector<TPayloadStu> Reports(int count) {
    std::vector<TPayloadStu> reports;
    for (int i = 0; i < count; ++i)
      reports.push_back(MakeReport(ReportKindPos, 1, 1, static_cast<std::uint16_t>(i), i));
    return reports;
  }
};

// Ten nodes at four reports each give a cycle of 40, starting at sequence 0. The first tick sends
// one poll for all 40.
TEST_F(RunControlTest, StartAsksForFourReportsPerNodeAndPollsFromZero) {
  StartWithNodes(10);
  EXPECT_TRUE(MainForm->Session().Running());
  EXPECT_EQ(MainForm->Session().PollCycle().FPollSeq, 0);
  EXPECT_EQ(MainForm->Session().PollCycle().FPollSize, 40);
  EXPECT_EQ(MainForm->Session().PollCycle().FPollLeft, 40);
  EXPECT_EQ(Status(), QString()) << "the answer cleared the wait text";
  EXPECT_EQ(Tick(), std::vector<TPayloadStu>{Poll(0, 40)});
}

struct TSizeCase {
  int Nodes;
  int PollSize;
};

class PollSizeTest : public RunControlTest, public testing::WithParamInterface<TSizeCase> {};

// 64 nodes ask for exactly 64 * 4 = 256 reports; 70 nodes would ask for 280 and are capped at 256.
TEST_P(PollSizeTest, CapsTheCycleAt256) {
  StartWithNodes(GetParam().Nodes);
  EXPECT_EQ(MainForm->Session().PollCycle().FPollSize, GetParam().PollSize);
  EXPECT_EQ(MainForm->Session().PollCycle().FPollLeft, GetParam().PollSize);
  EXPECT_EQ(Tick(), std::vector<TPayloadStu>{Poll(0, static_cast<std::uint16_t>(GetParam().PollSize))});
}

INSTANTIATE_TEST_SUITE_P(Nodes, PollSizeTest, testing::Values(TSizeCase{64, 256}, TSizeCase{70, 256}));

// The cycle is empty, yet three unasked reports still advance the sequence to 3. The count left
// stays at 0 rather than going below it, so each later tick polls (3, 0).
TEST_F(RunControlTest, WithoutNodesEveryTickPollsForNothingFromTheCurrentSequence) {
  StartWithNodes(0);
  EXPECT_EQ(MainForm->Session().PollCycle().FPollSize, 0);
  EXPECT_EQ(Tick(), std::vector<TPayloadStu>{Poll(0, 0)});
  SendFromBoard(Reports(3));  // unasked reports still count
  EXPECT_EQ(MainForm->Session().PollCycle().FPollLeft, 0);
  EXPECT_EQ(Tick(), std::vector<TPayloadStu>{Poll(3, 0)});
  EXPECT_EQ(Tick(), std::vector<TPayloadStu>{Poll(3, 0)});
}

// With no reports between ticks, each tick sends the same poll again, and sequence and size stay
// unchanged.
TEST_F(RunControlTest, UnansweredCycleIsSentAgainOnEveryTick) {
  StartWithNodes(10);
  for (int tick = 0; tick < 3; ++tick) EXPECT_EQ(Tick(), std::vector<TPayloadStu>{Poll(0, 40)}) << tick;
}

// Trace: 40 are asked; 30 arrive, so the next tick sends nothing. Nine more leave the sequence at
// 39 with 1 left, and that tick sends nothing either. The last report brings the count left to 0
// at sequence 40. The next tick polls (40, 40) and resets the count left to the full 40.
TEST_F(RunControlTest, PartlyAnsweredCycleSendsNothingWhileItsReportsComeUntilItsLast) {
  StartWithNodes(10);
  ASSERT_EQ(Tick().size(), 1u);
  SendFromBoard(Reports(30));
  EXPECT_TRUE(Tick().empty());
  SendFromBoard(Reports(9));
  EXPECT_EQ(MainForm->Session().PollCycle().FPollSeq, 39);
  EXPECT_EQ(MainForm->Session().PollCycle().FPollLeft, 1);
  EXPECT_TRUE(Tick().empty()) << "reports came since the last tick";
  SendFromBoard(Reports(1));
  EXPECT_EQ(MainForm->Session().PollCycle().FPollLeft, 0);
  EXPECT_EQ(Tick(), std::vector<TPayloadStu>{Poll(40, 40)});
  EXPECT_EQ(MainForm->Session().PollCycle().FPollLeft, 40);
}

// A report lost on the line: the cycle waits one tick without progress, then
// polling goes on from the reports received.
TEST_F(RunControlTest, ACycleOneShortIsGivenUpAfterATickWithoutProgress) {
  // With 39 of 40 received, the first tick still sees progress and waits. The second tick sees
  // none, so it polls from sequence 39 for a fresh 40.
  StartWithNodes(10);
  ASSERT_EQ(Tick().size(), 1u);
  SendFromBoard(Reports(39));
  EXPECT_TRUE(Tick().empty());
  EXPECT_EQ(Tick(), std::vector<TPayloadStu>{Poll(39, 40)});
  EXPECT_EQ(MainForm->Session().PollCycle().FPollLeft, 40);
}

// The sequence counts modulo 512: 511 reports reach 511, and one more gives 0.
TEST_F(RunControlTest, SequenceWrapsFrom511ToZero) {
  StartWithNodes(1);
  SendFromBoard(Reports(511));
  ASSERT_EQ(MainForm->Session().PollCycle().FPollSeq, 511);
  SendFromBoard(Reports(1));
  EXPECT_EQ(MainForm->Session().PollCycle().FPollSeq, 0);
}

// With AutoRpt set the cycle is empty and ticks send no polls; the ticks only alternate the lamp
// between Red and Silver.
TEST_F(RunControlTest, SynchronousReportingOnlyBlinksTheLamp) {
  StartWithNodes(10, true);
  EXPECT_EQ(MainForm->Session().PollCycle().FPollSize, 0);
  EXPECT_EQ(MainForm->Session().PollCycle().FPollLeft, 0);
  EXPECT_TRUE(Tick().empty());
  EXPECT_EQ(Ctl::RunLed()->BrushColor(), Red);
  EXPECT_TRUE(Tick().empty());
  EXPECT_EQ(Ctl::RunLed()->BrushColor(), Silver);
}

// Three ticks leave the lamp Red. DrainRequests empties what is pending before the tick after
// Stop, so the later read sees only what that tick sent.
TEST_F(RunControlTest, LampBlinksWhileRunningAndKeepsItsLastColourAfterStop) {
  StartWithNodes(2);
  MainForm->Session().RunTimerTimer();
  EXPECT_EQ(Ctl::RunLed()->BrushColor(), Red);
  MainForm->Session().RunTimerTimer();
  EXPECT_EQ(Ctl::RunLed()->BrushColor(), Silver);
  MainForm->Session().RunTimerTimer();
  ASSERT_EQ(Ctl::RunLed()->BrushColor(), Red);
  StopRunning();
  EXPECT_EQ(Ctl::RunLed()->BrushColor(), Red);
  EXPECT_FALSE(MainForm->Session().RunTimer().isActive());
  DrainRequests();
  MainForm->Session().RunTimerTimer();
  EXPECT_TRUE(ReadRequests(1, 200).empty()) << "no poll after Stop";
  EXPECT_EQ(Ctl::RunLed()->BrushColor(), Red) << "a tick after Stop does not blink";
}

// The arguments of StartRunning and StopRunning become DevTick. TimeBase is counted in days, so
// multiplying by MSecsPerDay turns the shift into milliseconds: 3500 - 1000 = 2500.
TEST_F(RunControlTest, StartShowsTheChartsAndStopAdvancesTheTimeBase) {
  MakeDatabase();
  Sql(QStringLiteral("UPDATE ConfigTable SET COMPort = 'COM1'"));
  PlugBoardInto(1);
  CreateProgram();
  Ctl::Pages()->setCurrentWidget(Ctl::ConfigSheet());
  StartRunning(1000);
  EXPECT_EQ(Ctl::Pages()->currentWidget(), Ctl::WaveSheet());
  EXPECT_EQ(MainForm->Session().DevTick(), 1000);
  const TDateTime started = MainForm->Session().TimeBase();
  StopRunning(3500);
  EXPECT_EQ(MainForm->Session().DevTick(), 3500);
  EXPECT_NEAR((MainForm->Session().TimeBase() - started) * MSecsPerDay, 2500, 0.01);
}

// One node A on bus 1 address 1 and an open COM1. Nothing is started, so each test chooses whether
// the board answers.
class UnansweredTest : public RunControlTest {
 protected:
  void SetUp() override {
    MakeDatabase();
    SqlNode("A", 1, 1);
    Sql(QStringLiteral("UPDATE ConfigTable SET COMPort = 'COM1'"));
    PlugBoardInto(1);
    CreateProgram();
  }
};

// The Start request goes out but, without an answer, no state changes and the wait text stays.
// Neither the timer, the Start button nor the shown page changes.
TEST_F(UnansweredTest, StartWithoutAnswerLeavesTheStateAndTheWaitText) {
  Ctl::Pages()->setCurrentWidget(Ctl::ConfigSheet());
  MainForm->StartBtnClick();
  EXPECT_EQ(ReadRequests(1, 1000), std::vector<TPayloadStu>{MakeRequest(CmdStart)});
  EXPECT_FALSE(MainForm->Session().Running());
  EXPECT_EQ(Status(), QStringLiteral("Wait response..."));
  EXPECT_EQ(MainForm->Session().PollCycle().FPollSize, 0);
  EXPECT_FALSE(MainForm->Session().RunTimer().isActive());
  EXPECT_TRUE(Ctl::StartBtn()->isEnabled());
  EXPECT_EQ(Ctl::Pages()->currentWidget(), Ctl::ConfigSheet());
}

// Without an answer to Stop, the run, its timer and the Stop button are kept. The closing
// StopRunning then stops the run.
TEST_F(UnansweredTest, StopWithoutAnswerKeepsTheProgramRunning) {
  StartRunning();
  MainForm->StopBtnClick();
  EXPECT_TRUE(MainForm->Session().Running());
  EXPECT_EQ(Status(), QStringLiteral("Wait response..."));
  EXPECT_TRUE(MainForm->Session().RunTimer().isActive());
  EXPECT_TRUE(Ctl::StopBtn()->isEnabled());
  StopRunning();
}

TEST_F(UnansweredTest, DeviceErrorAnswerToStartIsShownAndChangesNothing) {
  // The error answer is given while the click runs; its code shows as the status text, and nothing
  // else changes.
  AnswerDuring(CmdStart, MakeErrorAnswer(CmdStart, DevErrInstData), [] { MainForm->StartBtnClick(); });
  EXPECT_FALSE(MainForm->Session().Running());
  EXPECT_EQ(Status(), QStringLiteral("Inst data error!"));
  EXPECT_FALSE(MainForm->Session().RunTimer().isActive());
}

TEST_F(UnansweredTest, NoPollWhileThePortIsClosed) {
  StartRunning();
  // The port is closed and PortLost emitted as on a lost device. The empty queue checked next
  // means that anything found there after the tick was written by that tick.
  CommMod->Uart.SetActive(false);
  emit CommMod->PortLost();
  // A request written to the closed port would wait in the send queue.
  ASSERT_EQ(CommMod->Uart.SendQueue().Filled(), 0);
  MainForm->Session().RunTimerTimer();
  EXPECT_EQ(Ctl::RunLed()->BrushColor(), Red) << "the lamp still blinks";
  EXPECT_EQ(CommMod->Uart.SendQueue().Filled(), 0) << "a poll was written to the closed port";
}

}  // namespace
