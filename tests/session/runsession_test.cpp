// The run session without a window: Start, the poll cycle on the run
// timer's ticks, reports handed to the listeners with the board's time, and
// Stop, against a pseudo-terminal that plays the board.
#include "runsession.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <thread>

#include "comm.h"
#include "testsupport.h"

namespace {

std::vector<std::uint8_t> FrameBytes(const TPayloadStu& payload) {
  const TFrame frame = BuildFrame(payload);
  return {frame.begin(), frame.end()};
}

struct TRecordedReport {
  TReport Report;
  TDateTime Time;
};

class TReportRecorder : public TReportListener {
 public:
  std::vector<TRecordedReport> Reports;
  void ReportArrived(const TReport& report, TDateTime time) override { Reports.push_back({report, time}); }
};

class RunSessionTest : public testing::Test {
 protected:
  TTempCwd Cwd;
  TPtyPair Board;
  TCommMod Link;
  TConfigStu Config;
  TRunSession Session{Link, Config};
  TReportRecorder Recorder;
  QStringList Statuses;
  int Nodes = 3;

  void SetUp() override {
    Board.LinkAsCom(Cwd.Path(), 1);
    Board.HoldSlaveOpen();
    ASSERT_TRUE(Link.OpenPort(QStringLiteral("COM1")));
    Link.OnDispatch = [this](const TPayloadStu& p) { return Session.DispatchPayload(p); };
    Session.NodeCount = [this] { return Nodes; };
    Session.ShowStatus = [this](const QString& text) { Statuses << text; };
    Session.AddReportListener(&Recorder);
  }

  // The request frames the session has sent, waiting at most `timeoutMs`
  // for `count` of them.
  std::vector<TPayloadStu> Requests(std::size_t count, int timeoutMs) const {
    const std::vector<std::uint8_t> bytes = Board.Read(count * FrameSize, timeoutMs);
    std::vector<TPayloadStu> requests;
    for (std::size_t at = 0; at + FrameSize <= bytes.size(); at += FrameSize) {
      if (IsValidRequestFrame(&bytes[at])) requests.push_back(PayloadOf(&bytes[at]));
    }
    return requests;
  }

  // Runs `command` while the board answers its one request with `answer`.
  bool Answered(const TPayloadStu& answer, const std::function<bool()>& command) {
    std::thread board([&] {
      if (!Requests(1, 2000).empty()) Board.Write(FrameBytes(answer));
    });
    const bool done = command();
    board.join();
    return done;
  }

  static TPayloadStu TickAnswer(TCommand command, std::uint16_t tick) {
    TPayloadStu answer = MakeAnswer(command);
    answer.SetU16(2, tick);
    return answer;
  }

  void SendReports(int count, std::uint16_t firstTick) {
    for (int i = 0; i < count; ++i) {
      Board.Write(FrameBytes(MakeReport(ReportKindPos, 1, 5, static_cast<std::uint16_t>(firstTick + i), i)));
    }
  }
};

TEST_F(RunSessionTest, StartPollsFourReportsPerNodeFromZeroAndStopEndsTheRun) {
  std::vector<bool> changes;
  QObject::connect(&Session, &TRunSession::RunningChanged, [&](bool running) { changes.push_back(running); });
  ASSERT_TRUE(Answered(TickAnswer(CmdStart, 1000), [&] { return Session.Start(); }));
  EXPECT_TRUE(Session.Running());
  EXPECT_TRUE(Session.RunTimer().isActive());
  EXPECT_EQ(Session.DevTick(), 1000);
  EXPECT_EQ(Statuses.value(0), WaitResponseText());
  EXPECT_EQ(Statuses.last(), QString()) << "the answer cleared the status line";

  Session.RunTimerTimer();
  EXPECT_EQ(Requests(1, 1000), std::vector<TPayloadStu>{MakePoll(0, 12)});

  SendReports(12, 1100);
  ASSERT_TRUE(WaitUntil([&] { return Recorder.Reports.size() == 12; }, 3000));
  EXPECT_EQ(Session.PollCycle().FPollSeq, 12);
  EXPECT_EQ(Session.PollCycle().FPollLeft, 0);
  EXPECT_EQ(Session.DevTick(), 1111);
  const double stepMs = (Recorder.Reports[11].Time - Recorder.Reports[0].Time) * MSecsPerDay;
  EXPECT_NEAR(stepMs, 11, 0.01) << "reports are placed by the board's ticks";

  Nodes = 5;
  Session.RunTimerTimer();
  EXPECT_EQ(Requests(1, 1000), std::vector<TPayloadStu>{MakePoll(12, 20)}) << "a new cycle for the nodes now";

  ASSERT_TRUE(Answered(TickAnswer(CmdStop, 1500), [&] { return Session.Stop(); }));
  EXPECT_FALSE(Session.Running());
  EXPECT_FALSE(Session.RunTimer().isActive());
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(RunSessionTest, AnUnansweredStartChangesNothingAndLeavesTheWaitText) {
  EXPECT_FALSE(Session.Start());
  EXPECT_FALSE(Session.Running());
  EXPECT_FALSE(Session.RunTimer().isActive());
  EXPECT_EQ(Statuses.last(), WaitResponseText());
}

TEST_F(RunSessionTest, ARefusedStopKeepsTheRunGoing) {
  ASSERT_TRUE(Answered(TickAnswer(CmdStart, 0), [&] { return Session.Start(); }));
  EXPECT_FALSE(Answered(MakeErrorAnswer(CmdStop, 2), [&] { return Session.Stop(); }));
  EXPECT_TRUE(Session.Running());
  EXPECT_TRUE(Session.RunTimer().isActive());
  EXPECT_EQ(Statuses.last(), QString::fromUtf8(DeviceErrorText(2)));
}

TEST_F(RunSessionTest, ABoardThatReportsByItselfIsNeverPolled) {
  Config.AutoRpt = true;
  ASSERT_TRUE(Answered(TickAnswer(CmdStart, 0), [&] { return Session.Start(); }));
  int ticks = 0;
  QObject::connect(&Session, &TRunSession::Ticked, [&] { ++ticks; });
  Session.RunTimerTimer();
  Session.RunTimerTimer();
  EXPECT_EQ(ticks, 2);
  EXPECT_TRUE(Requests(1, 300).empty());
  EXPECT_EQ(Session.PollCycle().FPollSize, 0);
}

TEST_F(RunSessionTest, NoPollWhileThePortIsClosed) {
  ASSERT_TRUE(Answered(TickAnswer(CmdStart, 0), [&] { return Session.Start(); }));
  Link.Uart.SetActive(false);
  Session.RunTimerTimer();
  EXPECT_EQ(Link.Uart.SendQueue().Filled(), 0) << "nothing was queued for the closed port";
}

}  // namespace
