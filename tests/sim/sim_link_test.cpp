// The virtual board driven by the program's own link module and Transact,
// with the real main window: the sequences of Program and Load, device
// errors, polling, unasked reports and a running swing program.
#include <gtest/gtest.h>

#include <algorithm>

#include "programfixture.h"
#include "simwords.h"

namespace {

// Each test calls StartProgram first. It makes the database, plugs the virtual board into port 1
// with the given options and creates the program, so CommMod and MainForm exist before any Send,
// Reports or Status.
class SimLinkTest : public TProgramFixture {
 protected:
  void StartProgram(const QStringList& boardOptions = {}) {
    MakeDatabase();
    PlugVirtualBoardInto(1, boardOptions);
    CreateProgram();
    // Stops the test here when the port did not open, so no later exchange is blamed for it.
    ASSERT_TRUE(CommMod->Uart.Active());
  }

  // An answer ends the wait as soon as it comes, so the time-out only costs
  // time where no answer comes; it is long enough that no answer the board
  // sent comes too late on a loaded machine.
  bool Send(const TPayloadStu& request, TPayloadStu& answer, std::uint32_t timeoutMs = 1000) {
    // Set before each exchange. A successful one clears the line, as the empty status in the Load
    // test shows; a device error replaces it; and an unanswered request leaves this text behind.
    MainForm->ShowStatus("Wait response...");
    return Transact(*CommMod, request, answer, timeoutMs);
  }
  // This overload matches the member-pointer type ProgramBoard takes; the answer is thrown away.
  bool Send(const TPayloadStu& request) {
    TPayloadStu answer;
    return Send(request, answer);
  }

  // Decodes, in arrival order, only the report payloads among everything dispatched so far; tests
  // clear Dispatched to count a new batch on its own.
  std::vector<TReport> Reports() const {
    std::vector<TReport> reports;
    for (const auto& p : Dispatched)
      if (p.Head() == HeadReport) reports.push_back(ReadReport(p));
    return reports;
  }
};

struct TNodeEntry {
  int Channel, Addr;
};

// Added in this order, so Load must give node i back as Nodes[i]; channel 1 carries two addresses.
const TNodeEntry Nodes[] = {{1, 5}, {2, 9}, {1, 7}};

std::vector<TInsStu> Words(const std::vector<std::uint32_t>& raw) {
  std::vector<TInsStu> words;
  for (std::uint32_t w : raw) words.push_back(TInsStu{w});
  return words;
}

std::vector<TInsStu> SwingProgramOnCan() { return Words(SwingProgram(1, 0)); }

// Programs the board in a fixed order: bus settings, erase, each node of Nodes, then word i at
// index i. A failing ASSERT_TRUE ends only this helper, not the calling test.
void ProgramBoard(SimLinkTest& t, const TBusConfigBlock& config, const std::vector<TInsStu>& words,
                  bool (SimLinkTest::*send)(const TPayloadStu&)) {
  ASSERT_TRUE((t.*send)(MakeSetBusConfig(config)));
  ASSERT_TRUE((t.*send)(MakeErase()));
  for (const auto& n : Nodes) ASSERT_TRUE((t.*send)(MakeAddNode(n.Channel, n.Addr)));
  for (std::size_t i = 0; i < words.size(); ++i)
    ASSERT_TRUE((t.*send)(MakeSetInst(static_cast<int>(i), words[i].Word)));
}

TEST_F(SimLinkTest, ProgramThenLoadGivesBackTheSameSettingsNodesAndWords) {
  StartProgram();
  TBusConfigBlock config;
  config.CANBaud = 6;
  config.RS485Baud = 2;
  config.Pri = 17;
  config.IsExtID = true;
  config.PWMRpt = true;
  std::vector<TInsStu> words;
  // Ten words whose first field cycles 1, 2, 3; word 4, for example, is Ins(2, 1, 4, 400).
  for (unsigned i = 0; i < 10; ++i) words.push_back(Ins(1 + i % 3, 1, i, static_cast<std::uint16_t>(i * 100)));
  ProgramBoard(*this, config, words, &SimLinkTest::Send);
  ASSERT_TRUE(Send(MakeStore()));

  TPayloadStu answer;
  // Load opens with LoadBegin; then the counts, the settings, each node and each word are asked
  // for one at a time.
  ASSERT_TRUE(Send(MakeRequest(CmdLoadBegin), answer));
  ASSERT_TRUE(Send(MakeRequest(CmdGetCounts), answer));
  EXPECT_EQ(ReadCounts(answer).Nodes, 3);
  EXPECT_EQ(ReadCounts(answer).Words, 10);
  ASSERT_TRUE(Send(MakeRequest(CmdGetBusConfig), answer));
  EXPECT_EQ(ReadBusConfig(answer), config);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Send(MakeGetNode(i), answer));
    EXPECT_EQ(ReadNodeAnswer(answer).Channel, Nodes[i].Channel);
    EXPECT_EQ(ReadNodeAnswer(answer).Addr, Nodes[i].Addr);
  }
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(Send(MakeGetInst(i), answer));
    EXPECT_EQ(ReadInstAnswer(answer), words[i].Word) << i;
  }
  EXPECT_EQ(Status(), "");
}

TEST_F(SimLinkTest, DeviceErrorsReachTheStatusLine) {
  StartProgram();
  TPayloadStu erase = MakeErase();
  // Byte 4 of the request is overwritten, and the board answers with the password error.
  erase.Bytes[4] = 'y';
  EXPECT_FALSE(Send(erase));
  EXPECT_EQ(Status(), "The password for the inst is incorrect!");

  ASSERT_TRUE(Send(MakeErase()));
  // The erase above leaves no nodes, so index 0 is out of range.
  EXPECT_FALSE(Send(MakeGetNode(0)));
  EXPECT_EQ(Status(), "Index out of range!");
}

TEST_F(SimLinkTest, PollReturnsReportsNumberedFromTheRequestedSequence) {
  StartProgram();
  ProgramBoard(*this, TBusConfigBlock{}, SwingProgramOnCan(), &SimLinkTest::Send);
  ASSERT_TRUE(Send(MakeRequest(CmdStart)));
  PumpEvents(1000);  // the board runs and keeps its reports for the poll
  // With default bus settings nothing is sent unasked.
  ASSERT_TRUE(Reports().empty());

  // Asks for eight reports from sequence 0.
  ASSERT_TRUE(SendPoll(*CommMod, 0, 8));
  ASSERT_TRUE(WaitUntil([&] { return Reports().size() >= 8; }, 2000));
  // Gives any extra report time to arrive, so the exact count is checked rather than just at least
  // eight.
  PumpEvents(100);
  const auto first = Reports();
  ASSERT_EQ(first.size(), 8u);

  Dispatched.clear();
  ASSERT_TRUE(SendPoll(*CommMod, 4, 4));
  ASSERT_TRUE(WaitUntil([&] { return Reports().size() >= 4; }, 2000));
  PumpEvents(100);
  const auto again = Reports();
  ASSERT_EQ(again.size(), 4u);
  // Polling again from sequence 4 returns the same reports the first poll had at positions 4 to 7.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(again[i].Tick, first[4 + i].Tick) << i;
    EXPECT_EQ(again[i].KindByte, first[4 + i].KindByte) << i;
    EXPECT_EQ(again[i].Value, first[4 + i].Value) << i;
  }
  EXPECT_TRUE(Send(MakeRequest(CmdStop)));
}

TEST_F(SimLinkTest, SwingProgramReportsPositionsTravellingBetweenTheAngles) {
  StartProgram();
  TBusConfigBlock config;
  config.AutoRpt = true;
  ProgramBoard(*this, config, SwingProgramOnCan(), &SimLinkTest::Send);
  ASSERT_TRUE(Send(MakeRequest(CmdStart)));
  // Reports come unasked; after a few swings both ends have been
  // reached by both nodes of the bus.
  ASSERT_TRUE(WaitUntil(
      [&] {
        // Totals over all position reports, whichever node sent them.
        int high = 0, low = 0;
        for (const auto& r : Reports()) {
          if (r.Kind != TReportKind::Position) continue;
          high += r.Value >= 250;
          low += r.Value <= -250;
        }
        return high >= 2 && low >= 2;
      },
      8000));
  const auto reports = Reports();
  for (const auto& r : reports) {
    if (r.Kind == TReportKind::Position) {
      EXPECT_GE(r.Value, -300);
      EXPECT_LE(r.Value, 300);
      EXPECT_EQ(r.Bus, 1);
    }
  }
  EXPECT_TRUE(
      std::any_of(reports.begin(), reports.end(), [](const TReport& r) { return r.Kind == TReportKind::Measurement; }));
  EXPECT_TRUE(Send(MakeRequest(CmdStop)));
}

TEST_F(SimLinkTest, LatencyWithinTheTimeOutAndDroppedAnswers) {
  // Each answer comes 30 ms late, well inside Send's 1000 ms, and every third request goes
  // unanswered.
  StartProgram({"--latency", "30", "--drop-every", "3"});
  EXPECT_TRUE(Send(MakeRequest(CmdLoadBegin)));
  EXPECT_TRUE(Send(MakeRequest(CmdLoadBegin)));
  EXPECT_FALSE(Send(MakeRequest(CmdLoadBegin)));  // the third gets no answer
  EXPECT_EQ(Status(), "Wait response...");
  // The drop does not break the link: the next exchange succeeds.
  EXPECT_TRUE(Send(MakeRequest(CmdLoadBegin)));
}

TEST_F(SimLinkTest, NoiseAndBadChecksumsAreSurvived) {
  StartProgram({"--noise", "--seed", "7", "--bad-checksum-every", "4"});
  std::vector<bool> answered;
  // The same request each time, so only its place in the sequence decides whether it is answered.
  for (int i = 0; i < 12; ++i) answered.push_back(Send(MakeRequest(CmdGetCounts)));
  // Every fourth answer is spoiled and dropped.
  EXPECT_EQ(answered, (std::vector<bool>{true, true, true, false, true, true, true, false, true, true, true, false}));
}

}  // namespace
