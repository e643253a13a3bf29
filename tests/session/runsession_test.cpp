// The run session without a window: Start, the poll cycle on the run
// timer's ticks, reports handed to the listeners with the board's time,
// Stop, and the run limits that stop the board, against a pseudo-terminal
// that plays the board.
#include "runsession.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <optional>
#include <thread>

#include "comm.h"
#include "testsupport.h"

namespace {

// Turns the payload into the bytes of one whole frame. `Board.Write` can then play it on the
// pseudo-terminal exactly as the board would send it.
std::vector<std::uint8_t> FrameBytes(const TPayloadStu& payload) {
  const TFrame frame = BuildFrame(payload);
  return {frame.begin(), frame.end()};
}

// One report as the session handed it to its listeners, paired with the time the session gave it.
// The tests compare these times to check whether they follow the board's ticks or the wall clock.
struct TRecordedReport {
  TReport Report;
  TDateTime Time;
};

// A listener that keeps every report in the order it arrived. Tests wait on `Reports.size()` to
// learn when the session has dispatched what the board wrote.
class TReportRecorder : public TReportListener {
 public:
  std::vector<TRecordedReport> Reports;
  void ReportArrived(const TReport& report, TDateTime time) override { Reports.push_back({report, time}); }
};

// Members are built in declaration order. `Session` takes `Link` and `Config` in its initializer,
// so both must be declared before it, and `Cwd` must exist before `SetUp` links the
// pseudo-terminal into its path.
class RunSessionTest : public testing::Test {
 protected:
  TTempCwd Cwd;
  TPtyPair Board;
  TCommMod Link;
  TConfigStu Config;
  TRunSession Session{Link, Config};
  TReportRecorder Recorder;
  QStringList Statuses;
  // `NodeCount` reads this value through a lambda on each call. A test that changes it mid-run
  // therefore changes the size of the next poll cycle: 3 nodes give 12 reports, 5 give 20.
  int Nodes = 3;

  void SetUp() override {
    // The pseudo-terminal is linked under the name COM1 in the temporary directory before the link
    // opens that name.
    Board.LinkAsCom(Cwd.Path(), 1);
    Board.HoldSlaveOpen();
    ASSERT_TRUE(Link.OpenPort(QStringLiteral("COM1")));
    // Every payload the link decodes goes to the session, so reads from the board reach the
    // listeners and the limit checks.
    Link.OnDispatch = [this](const TPayloadStu& p) { return Session.DispatchPayload(p); };
    Session.NodeCount = [this] { return Nodes; };
    Session.ShowStatus = [this](const QString& text) { Statuses << text; };
    Session.AddReportListener(&Recorder);
  }

  // The request frames the session has sent, waiting at most `timeoutMs`
  // for `count` of them.
  std::vector<TPayloadStu> Requests(std::size_t count, int timeoutMs) const {
    // Reads at most `count` frames' worth of bytes. The loop parses only complete frames, dropping
    // a partial tail and any frame that is not a valid request. For example, with count 1, a read
    // that returns half a frame yields no request.
    const std::vector<std::uint8_t> bytes = Board.Read(count * FrameSize, timeoutMs);
    std::vector<TPayloadStu> requests;
    for (std::size_t at = 0; at + FrameSize <= bytes.size(); at += FrameSize) {
      if (IsValidRequestFrame(&bytes[at])) requests.push_back(PayloadOf(&bytes[at]));
    }
    return requests;
  }

  // Runs `command` while the board answers its one request with `answer`.
  bool Answered(const TPayloadStu& answer, const std::function<bool()>& command) {
    // Plays the board on a second thread. It waits up to 2 s for one request and answers it
    // whatever its code; if nothing comes, it writes nothing. Joining before the return keeps the
    // captured references alive.
    std::thread board([&] {
      if (!Requests(1, 2000).empty()) Board.Write(FrameBytes(answer));
    });
    // The command runs on the calling thread while the board thread answers. Its result is what
    // the test checks.
    const bool done = command();
    board.join();
    return done;
  }

  // An answer for `command` that carries a 16-bit board tick at byte 2. For example,
  // `TickAnswer(CmdStart, 1000)` makes the session's `DevTick()` read 1000.
  static TPayloadStu TickAnswer(TCommand command, std::uint16_t tick) {
    TPayloadStu answer = MakeAnswer(command);
    answer.SetU16(2, tick);
    return answer;
  }

  // Writes `count` unsolicited position reports for bus 1, address 5. Ticks run from `firstTick`
  // up by one, and values run 0, 1, 2 and so on. With firstTick 1100 and count 12, the last tick
  // is 1111.
  void SendReports(int count, std::uint16_t firstTick) {
    for (int i = 0; i < count; ++i) {
      Board.Write(FrameBytes(MakeReport(ReportKindPos, 1, 5, static_cast<std::uint16_t>(firstTick + i), i)));
    }
  }
};

// In this test the Start answer carries tick 1000. The status line first shows the wait text and
// is then cleared by the answer.
TEST_F(RunSessionTest, StartPollsFourReportsPerNodeFromZeroAndStopEndsTheRun) {
  std::vector<bool> changes;
  QObject::connect(&Session, &TRunSession::RunningChanged, [&](bool running) { changes.push_back(running); });
  ASSERT_TRUE(Answered(TickAnswer(CmdStart, 1000), [&] { return Session.Start(); }));
  EXPECT_TRUE(Session.Running());
  EXPECT_TRUE(Session.RunTimer().isActive());
  EXPECT_EQ(Session.DevTick(), 1000);
  EXPECT_EQ(Statuses.value(0), WaitResponseText());
  EXPECT_EQ(Statuses.last(), QString()) << "the answer cleared the status line";

  // The timer handler is called directly rather than waiting for the timer, so exactly one poll
  // goes out.
  Session.RunTimerTimer();
  // The first cycle asks for 4 reports per node, starting at report 0: 3 nodes × 4 = 12.
  EXPECT_EQ(Requests(1, 1000), std::vector<TPayloadStu>{MakePoll(0, 12)});

  // These reports have ticks 1100 to 1111. After all 12 arrive, the cycle has advanced its
  // sequence to 12 with none left, and `DevTick` follows the last tick, 1111.
  SendReports(12, 1100);
  ASSERT_TRUE(WaitUntil([&] { return Recorder.Reports.size() == 12; }, 3000));
  EXPECT_EQ(Session.PollCycle().FPollSeq, 12);
  EXPECT_EQ(Session.PollCycle().FPollLeft, 0);
  EXPECT_EQ(Session.DevTick(), 1111);
  // Report times are compared in milliseconds. TDateTime counts days, so the difference is
  // multiplied by `MSecsPerDay`. Ticks 1100 and 1111 are 11 ms apart.
  const double stepMs = (Recorder.Reports[11].Time - Recorder.Reports[0].Time) * MSecsPerDay;
  EXPECT_NEAR(stepMs, 11, 0.01) << "reports are placed by the board's ticks";

  // With 5 nodes the next cycle continues from sequence 12 and asks for 5 × 4 = 20 reports.
  Nodes = 5;
  Session.RunTimerTimer();
  EXPECT_EQ(Requests(1, 1000), std::vector<TPayloadStu>{MakePoll(12, 20)}) << "a new cycle for the nodes now";

  // Stop is answered with tick 1500. `RunningChanged` must have fired exactly twice: true on
  // Start, false on Stop.
  ASSERT_TRUE(Answered(TickAnswer(CmdStop, 1500), [&] { return Session.Stop(); }));
  EXPECT_FALSE(Session.Running());
  EXPECT_FALSE(Session.RunTimer().isActive());
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

// No board thread answers here, so the Start transaction ends with no answer. Nothing changes, and
// the wait text stays on the status line.
TEST_F(RunSessionTest, AnUnansweredStartChangesNothingAndLeavesTheWaitText) {
  EXPECT_FALSE(Session.Start());
  EXPECT_EQ(Session.LastTransactEnd(), TTransactEnd::NoAnswer);
  EXPECT_FALSE(Session.Running());
  EXPECT_FALSE(Session.RunTimer().isActive());
  EXPECT_EQ(Statuses.last(), WaitResponseText());
}

// The Stop answer carries device error 2. The transaction counts as refused, the run and its timer
// continue, and the status line shows that error's text.
TEST_F(RunSessionTest, ARefusedStopKeepsTheRunGoing) {
  ASSERT_TRUE(Answered(TickAnswer(CmdStart, 0), [&] { return Session.Start(); }));
  EXPECT_EQ(Session.LastTransactEnd(), TTransactEnd::Answered);
  EXPECT_FALSE(Answered(MakeErrorAnswer(CmdStop, 2), [&] { return Session.Stop(); }));
  EXPECT_EQ(Session.LastTransactEnd(), TTransactEnd::Refused);
  EXPECT_TRUE(Session.Running());
  EXPECT_TRUE(Session.RunTimer().isActive());
  EXPECT_EQ(Statuses.last(), QString::fromUtf8(DeviceErrorText(2)));
}

// A run the board was already running: nothing is sent to start it, the
// poll cycle begins from report 0 as after Start, and the first report's
// tick stands for the time it arrives.
TEST_F(RunSessionTest, AFollowedRunIsPolledAsAfterStartAndTheFirstReportSetsTheBoardsClock) {
  // `Follow` sends no request, yet it marks the session running and starts the run timer.
  Session.Follow();
  EXPECT_TRUE(Session.Running());
  EXPECT_TRUE(Session.RunTimer().isActive());
  Session.RunTimer().stop();  // a poll sent later would throw away the reports that wait
  Session.RunTimerTimer();
  EXPECT_EQ(Requests(1, 1000), std::vector<TPayloadStu>{MakePoll(0, 12)}) << "no Start before the poll";

  // `before` and `after` bracket the arrival of the reports. In a followed run, the first report's
  // time must fall between them. The later reports then follow the ticks: 40000 to 40002 are 2 ms
  // apart.
  const TDateTime before = Now();
  SendReports(3, 40000);
  ASSERT_TRUE(WaitUntil([&] { return Recorder.Reports.size() == 3; }, 3000));
  const TDateTime after = Now();
  EXPECT_GE(Recorder.Reports[0].Time, before);
  EXPECT_LE(Recorder.Reports[0].Time, after);
  EXPECT_NEAR((Recorder.Reports[2].Time - Recorder.Reports[0].Time) * MSecsPerDay, 2, 0.01);
  EXPECT_EQ(Session.DevTick(), 40002);
}

TEST_F(RunSessionTest, ABoardThatReportsByItselfIsNeverPolled) {
  // With `AutoRpt` set, the board sends reports without being asked. Each timer call still emits
  // `Ticked`, but no poll is sent and the poll cycle stays empty.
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
  // The link's port is deactivated underneath a running session. The timer handler must then leave
  // the send queue empty.
  Link.Uart.SetActive(false);
  Session.RunTimerTimer();
  EXPECT_EQ(Link.Uart.SendQueue().Filled(), 0) << "nothing was queued for the closed port";
}

// --- run limits --------------------------------------------------------------------------------

class RunLimitsTest : public RunSessionTest {
 protected:
  // Every `LimitTripped` signal, in order. The tests expect one entry per run at most.
  std::vector<TLimitTrip> Trips;

  // Each limits test starts in a running session with a default temperature limit of 80. The name
  // lookup gives "Grip" only for bus 1, address 5 and an empty name otherwise. The log goes to a
  // file in the temporary directory.
  void SetUp() override {
    RunSessionTest::SetUp();
    TLimitSet limits;
    limits.Default.MaxTemp = 80;
    Session.Limits().SetLimits(limits);
    Session.Limits().SetNameLookup([](int bus, int addr) { return bus == 1 && addr == 5 ? "Grip" : QString(); });
    Session.SetLimitsLog(Cwd.File("limits.log"));
    QObject::connect(&Session, &TRunSession::LimitTripped, [this](const TLimitTrip& trip) { Trips.push_back(trip); });
    ASSERT_TRUE(Answered(TickAnswer(CmdStart, 0), [&] { return Session.Start(); }));
  }

  // A report from bus 1, address 5 at tick 10, built around `temperature`. The tests that follow
  // expect a report made with 95 to trip with the value 95.
  static TPayloadStu Measurement(int temperature) { return MakeReport(temperature, 1, 5, 10, 120); }

  // Hands the report to the dispatcher as the link does, and tells whether a
  // Stop went out before the dispatch returned.
  bool StopSentDuringDispatch(const TPayloadStu& report) {
    // Dispatches on the test thread, as the link would. It then collects whatever frames the
    // session sent within 50 ms and looks among them for a Stop.
    Session.DispatchPayload(report);
    for (const TPayloadStu& request : Requests(8, 50))
      if (request.Code() == CmdStop) return true;
    return false;
  }

  // Waits for the next Stop request; answers it when `answer` is given.
  bool NextStop(int timeoutMs, std::optional<TPayloadStu> answer = std::nullopt) {
    // The board thread reads one frame at a time, in 50 ms windows, until it sees a Stop or
    // `timeoutMs` runs out. Polls and other requests are skipped. Without `answer`, the Stop is
    // left unanswered so the session sees the board not respond.
    bool seen = false;
    std::thread board([&] {
      QElapsedTimer clock;
      clock.start();
      while (!seen && clock.elapsed() < timeoutMs) {
        for (const TPayloadStu& request : Requests(1, 50)) {
          if (request.Code() != CmdStop) continue;
          seen = true;
          if (answer) Board.Write(FrameBytes(*answer));
        }
      }
    });
    // The waiting thread allows 500 ms beyond the board thread's deadline, so the board thread
    // gives up first and the join does not hang.
    WaitUntil([&] { return seen; }, timeoutMs + 500);
    board.join();
    return seen;
  }

  QStringList LogLines() const {
    QFile log(Cwd.File("limits.log"));
    // A log that cannot be opened reads as no lines, so the tests then fail on the line count.
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
  }
};

// The status text for a report with 95 from "Grip" at address 5 on bus 1, against the limit of 80.
// The silence test shows bus 2 named as RS485 in the same place.
const char* const GripHot = "Grip (CAN 5) 95 °C, limit 80 °C";

TEST_F(RunLimitsTest, AReportOverALimitStopsTheBoardFromTheEventLoopNotFromTheDispatch) {
  // A value equal to the limit does not trip: 80 against 80.
  EXPECT_FALSE(StopSentDuringDispatch(Measurement(80))) << "at the limit is not over it";
  EXPECT_FALSE(StopSentDuringDispatch(Measurement(95))) << "no transaction inside the dispatch";
  // The trip is recorded during dispatch, but `LimitTripped` is not emitted yet. It comes only
  // after the Stop is answered.
  ASSERT_TRUE(Session.Trip());
  EXPECT_TRUE(Trips.empty());

  ASSERT_TRUE(NextStop(2000, TickAnswer(CmdStop, 20)));
  ASSERT_TRUE(WaitUntil([&] { return !Trips.empty(); }, 2000));
  EXPECT_FALSE(Session.Running());
  EXPECT_FALSE(Session.StopPending());
  ASSERT_EQ(Trips.size(), 1u);
  EXPECT_EQ(Trips[0].Kind, TLimitKind::Temperature);
  EXPECT_EQ(Trips[0].Value, 95);
  EXPECT_EQ(Statuses.last(), QStringLiteral("Stopped by limit: ") + QString::fromUtf8(GripHot));
  const QStringList log = LogLines();
  ASSERT_EQ(log.size(), 1) << log.join('|').toStdString();
  EXPECT_TRUE(log[0].endsWith(QString::fromUtf8("Grip (CAN 5): temperature 95 °C, limit 80 °C")))
      << log[0].toStdString();

  // Once the run has ended, a report at 99 neither trips again nor touches the status line.
  Session.DispatchPayload(Measurement(99));
  PumpEvents(50);
  EXPECT_EQ(Trips.size(), 1u) << "nothing is checked once the run is over";
  EXPECT_EQ(Statuses.last(), QStringLiteral("Stopped by limit: ") + QString::fromUtf8(GripHot))
      << "a later frame does not clear what stopped the run";

  // A new Start clears both the recorded trip and the status line.
  ASSERT_TRUE(Answered(TickAnswer(CmdStart, 0), [&] { return Session.Start(); }));
  EXPECT_FALSE(Session.Trip()) << "the next Start forgets the trip";
  EXPECT_EQ(Statuses.last(), QString());
}

// The frames that arrive together are dispatched first; then the link's
// call sends the trip's Stop, before the event loop runs again (where a
// repaint of the window may already wait), and only once.
TEST_F(RunLimitsTest, ATripAmongTheFramesTheLinkTakesStopsTheBoardBeforeTheEventLoopRunsAgain) {
  // With this hook the link calls the session after each batch of dispatched frames. That call is
  // where the trip's Stop goes out synchronously.
  Link.OnFramesDispatched = [this] { Session.FramesDispatched(); };
  Board.Write(FrameBytes(Measurement(70)));
  Board.Write(FrameBytes(Measurement(95)));
  Board.Write(FrameBytes(Measurement(70)));
  // Waits for the reader to queue the frames, without letting the event loop take them.
  for (int i = 0; i < 400 && Link.Uart.ReceiveQueue().Filled() < int(3 * FrameSize); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // All three frames, including the 95 between two 70s, must be waiting in the receive queue
  // before `PollReceive` takes them in one batch. The loop above waits up to 400 × 5 ms = 2 s for
  // this.
  ASSERT_EQ(Link.Uart.ReceiveQueue().Filled(), int(3 * FrameSize));
  // The board thread answers the first request only if it is a Stop, with tick 20.
  std::thread board([&] {
    const std::vector<TPayloadStu> requests = Requests(1, 2000);
    if (!requests.empty() && requests[0].Code() == CmdStop) Board.Write(FrameBytes(TickAnswer(CmdStop, 20)));
  });
  Link.PollReceive();
  board.join();
  EXPECT_FALSE(Session.Running()) << "stopped before the event loop ran";
  ASSERT_EQ(Trips.size(), 1u);
  EXPECT_EQ(Trips[0].Value, 95);
  PumpEvents(100);
  // Pumping events runs whatever the trip posted. The session must see that the Stop was already
  // sent and send no second one.
  EXPECT_TRUE(Requests(1, 100).empty()) << "the posted event sends no second Stop";
  EXPECT_EQ(Trips.size(), 1u);
}

TEST_F(RunLimitsTest, AStopTheBoardDoesNotAnswerIsSentOnEveryTickAndTheRunGoesOnUntilItIsAnswered) {
  std::vector<bool> pending;
  // Records each change of the pending-Stop flag, so the test can check it rose once and fell
  // once.
  QObject::connect(&Session, &TRunSession::StopPendingChanged, [&](bool p) { pending.push_back(p); });
  // The first Stop goes unanswered, since `NextStop` is given no answer. The session keeps running
  // and raises the pending flag with a warning on the status line.
  Session.DispatchPayload(Measurement(95));
  ASSERT_TRUE(NextStop(2000));
  ASSERT_TRUE(WaitUntil([&] { return Session.StopPending(); }, 2000));
  const QString warning =
      QStringLiteral("Board not stopped! Limit: %1. Stop is sent again.").arg(QString::fromUtf8(GripHot));
  EXPECT_EQ(Statuses.last(), warning);
  EXPECT_TRUE(Session.Running());
  EXPECT_TRUE(Session.RunTimer().isActive());

  // On each of the next two ticks the Stop is sent again, and the run keeps going.
  for (int tick = 0; tick < 2; ++tick) {
    EXPECT_TRUE(NextStop(2000)) << "tick " << tick;
    ASSERT_TRUE(WaitUntil([&] { return Statuses.last() == warning; }, 1000)) << Statuses.last().toStdString();
    EXPECT_TRUE(Session.Running());
  }
  // A report that would clear the status line must leave the warning in place while the Stop is
  // pending.
  Session.DispatchPayload(MakeReport(ReportKindPos, 1, 5, 30, 0));
  EXPECT_EQ(Statuses.last(), warning) << "a frame that clears the line leaves the warning";
  EXPECT_EQ(Trips.size(), 1u);

  // The Stop is finally answered with tick 900. The run ends and the status shows the trip. The
  // log holds 3 lines: the trip, one note that Stop is being resent (even though it went out on
  // several ticks), and the answer.
  ASSERT_TRUE(NextStop(2000, TickAnswer(CmdStop, 900)));
  ASSERT_TRUE(WaitUntil([&] { return !Session.Running(); }, 2000));
  EXPECT_FALSE(Session.StopPending());
  EXPECT_EQ(Statuses.last(), QStringLiteral("Stopped by limit: ") + QString::fromUtf8(GripHot));
  EXPECT_EQ(pending, (std::vector<bool>{true, false}));
  const QStringList log = LogLines();
  ASSERT_EQ(log.size(), 3) << log.join('|').toStdString();
  EXPECT_TRUE(log[1].endsWith("Grip (CAN 5): the board has not answered Stop; it is sent again"));
  EXPECT_TRUE(log[2].endsWith("Grip (CAN 5): the board answered Stop"));
}

TEST_F(RunLimitsTest, ATickedNodeThatFallsSilentTripsOnATickAnUntickedOneNever) {
  // The session is stopped first so that the silence limit and the watched nodes are in place
  // before the next Start.
  ASSERT_TRUE(Answered(TickAnswer(CmdStop, 0), [&] { return Session.Stop(); }));
  TLimitSet limits;
  limits.Default.SilenceMs = 100;
  Session.Limits().SetLimits(limits);
  // Two nodes are watched. `WatchNode(1, 5, false)` then takes node 1/5 out, leaving only bus 2,
  // address 6 able to trip for silence.
  Session.WatchedNodes = [] { return std::vector<std::pair<int, int>>{{1, 5}, {2, 6}}; };
  ASSERT_TRUE(Answered(TickAnswer(CmdStart, 0), [&] { return Session.Start(); }));
  Session.WatchNode(1, 5, false);
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(NextStop(3000, TickAnswer(CmdStop, 20)));
  // A silence trip cannot come before `SilenceMs` (100) has passed since Start.
  EXPECT_GT(clock.elapsed(), 100);
  ASSERT_TRUE(WaitUntil([&] { return !Trips.empty(); }, 2000));
  EXPECT_EQ(Trips[0].Kind, TLimitKind::Silence);
  EXPECT_EQ(std::make_pair(Trips[0].Bus, Trips[0].Addr), std::make_pair(2, 6));
  // The lookup gives no name for bus 2, address 6, so the text falls back to "node".
  EXPECT_TRUE(Statuses.last().startsWith("Stopped by limit: node (RS485 6) silent for "))
      << Statuses.last().toStdString();
}

TEST_F(RunLimitsTest, ANodeOverALimitBeforeStartDoesNotBlockStartAndTripsWithItsFirstReportAfterIt) {
  // Stopped again here, so the over-limit report that follows arrives outside any run. It records
  // no trip, and the next Start is not refused because of it.
  ASSERT_TRUE(Answered(TickAnswer(CmdStop, 0), [&] { return Session.Stop(); }));
  Session.DispatchPayload(Measurement(95));
  PumpEvents(50);
  EXPECT_FALSE(Session.Trip()) << "nothing is checked outside a run";
  ASSERT_TRUE(Answered(TickAnswer(CmdStart, 0), [&] { return Session.Start(); }));
  EXPECT_TRUE(Session.Running());
  Session.DispatchPayload(Measurement(95));
  EXPECT_TRUE(NextStop(2000, TickAnswer(CmdStop, 20)));
}

TEST_F(RunLimitsTest, ALogThatCannotBeWrittenIsToldOnTheStatusLineAndTheBoardStopsAllTheSame) {
  // The log now points into a folder that does not exist. The trip still stops the board, and the
  // status gets a second line naming the log path.
  Session.SetLimitsLog(Cwd.File("no/such/folder/limits.log"));
  Session.DispatchPayload(Measurement(95));
  ASSERT_TRUE(NextStop(2000, TickAnswer(CmdStop, 20)));
  ASSERT_TRUE(WaitUntil([&] { return !Trips.empty(); }, 2000));
  EXPECT_FALSE(Session.Running());
  const QStringList lines = Statuses.last().split('\n');
  ASSERT_EQ(lines.size(), 2) << Statuses.last().toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("Stopped by limit: ") + QString::fromUtf8(GripHot));
  EXPECT_TRUE(lines[1].startsWith("limits.log not written: ")) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains("no/such/folder/limits.log")) << lines[1].toStdString();
}

}  // namespace
