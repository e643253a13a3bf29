// Recording the runs of a session without a window: a run file per run from
// Start to Stop with the run's settings, nodes and program length, every
// report's values at the board's times; a lost port ends the file and a port
// back while running begins another; a Start the board did not take records
// nothing.
#include "runrecording.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <map>
#include <thread>

#include "comm.h"
#include "runreader.h"
#include "seriestag.h"
#include "testsupport.h"

namespace {

std::vector<std::uint8_t> FrameBytes(const TPayloadStu& payload) {
  const TFrame frame = BuildFrame(payload);
  // The frame is copied into a byte vector, the form Board.Write takes.
  return {frame.begin(), frame.end()};
}

using TValues = std::map<TRunSeriesKey, std::vector<std::pair<std::int64_t, double>>>;

// Every value of the run file with its time since the run's start.
TValues ValuesOf(const TRunReader& run) {
  // Points are grouped by series, and each time is shifted by the run's start time, so times count
  // from Start.
  TValues values;
  run.ReadAll([&](const TRunPoint& p) { values[p.Key].push_back({p.Time - run.Run().Info.StartTime, p.Value}); });
  return values;
}

class RunRecordingTest : public testing::Test {
 protected:
  TTempCwd Cwd;
  TPtyPair Board;
  TCommMod Link;
  TConfigStu Config;
  // Session is built from Link and Config, and Recording from Session. Members are built in
  // declaration order, so these must stay below what they use.
  TRunSession Session{Link, Config};
  // Run files go into runs under the temporary working directory. The test of a refused Start
  // checks that this directory is never made.
  TRunRecording Recording{Session, Cwd.File(QStringLiteral("runs"))};
  QStringList Statuses;

  void SetUp() override {
    // COM1 is made to lead to the pseudo-terminal in the working directory, so OpenPort reaches
    // the test's board.
    Board.LinkAsCom(Cwd.Path(), 1);
    Board.HoldSlaveOpen();
    ASSERT_TRUE(Link.OpenPort(QStringLiteral("COM1")));
    // Every payload the link receives goes to the session, which is how the board's answers reach
    // Start and Stop.
    Link.OnDispatch = [this](const TPayloadStu& p) { return Session.DispatchPayload(p); };
    // The first test finds this value again in the run file's settings.
    Config.RS485Baud = 2;
    // What this returns is what the run file keeps as the run's settings, nodes and program
    // length.
    Recording.RunInfo = [this] {
      TRunInfo info;
      info.Config = Config;
      info.Nodes = {MakeNode(QStringLiteral("Grip"), 1, 5)};
      info.InsCount = 7;
      return info;
    };
    // Status texts are collected, so a test can require that recording showed none.
    Recording.ShowStatus = [this](const QString& text) { Statuses << text; };
  }

  // Runs `command` while the board answers its one request with `answer`.
  bool Answered(TCommand command, std::uint16_t tick, const std::function<bool()>& run) {
    TPayloadStu answer = MakeAnswer(command);
    // The tick goes into the answer at offset 2. The first test shows report times are counted
    // from the Start answer's tick.
    answer.SetU16(2, tick);
    std::thread board([&] {
      // The board thread waits up to 2 seconds for one whole request frame and answers only if one
      // came.
      if (!Board.Read(FrameSize, 2000).empty()) Board.Write(FrameBytes(answer));
    });
    const bool done = run();
    // The thread is joined before returning, since it refers to the answer on this stack.
    board.join();
    return done;
  }

  // A position, a PWM value to every node of bus 1 and a measurement.
  void Reports(std::uint16_t tick) {
    // Ticks tick, tick + 1 and tick + 2 give each report its own time. The measurement report
    // yields both a current and a temperature point.
    for (const TPayloadStu& report : {MakeReport(ReportKindPos, 1, 5, tick, 123),
                                      MakeReport(ReportKindPWM, 1, 0, static_cast<std::uint16_t>(tick + 1), -300),
                                      MakeReport(0x19, 1, 5, static_cast<std::uint16_t>(tick + 2), 250)}) {
      // An ASSERT in a helper only leaves the helper; the test goes on.
      ASSERT_TRUE(Session.DispatchPayload(report));
    }
  }

  // The run file, once the recorder has made it and ended it.
  QString EndedFile() const {
    QString name;
    const bool ended = WaitUntil(
        [&] {
          // The name is read on each poll, since the recorder may already be on another run.
          name = Recording.Recorder().FileName();
          return !name.isEmpty() && TRunReader(name).Run().Ended;
        },
        5000);
    // Empty after 5 seconds without an ended file, which callers turn into a failure.
    return ended ? name : QString();
  }
};

TEST_F(RunRecordingTest, ARunIsRecordedFromStartToStopWithItsSettingsNodesAndValues) {
  Reports(100);  // before Start: no run
  ASSERT_TRUE(Answered(CmdStart, 1000, [&] { return Session.Start(); }));
  ASSERT_TRUE(Recording.Recorder().Recording());
  Reports(1250);
  ASSERT_TRUE(Answered(CmdStop, 1500, [&] { return Session.Stop(); }));
  EXPECT_FALSE(Recording.Recorder().Recording());
  Reports(1600);  // after Stop

  const QString fileName = EndedFile();
  ASSERT_FALSE(fileName.isEmpty());
  EXPECT_EQ(QFileInfo(fileName).absolutePath(), Cwd.File(QStringLiteral("runs")));
  const TRunReader run(fileName);
  EXPECT_EQ(run.Run().Info.Config.RS485Baud, 2);
  ASSERT_EQ(run.Run().Info.Nodes.size(), 1u);
  EXPECT_EQ(run.Run().Info.Nodes[0].NodeName, QStringLiteral("Grip"));
  EXPECT_EQ(run.Run().Info.InsCount, 7);
  // With Start at tick 1000 and reports from tick 1250, position is 250 ms in, PWM 251 and the
  // measurement 252. Raw 123 reads as 12.3, -300 as -30.0, and 250 as a current of 2.5.
  const TValues expected = {{{1, 0, KindPWM}, {{251, -30.0}}},
                            {{1, 5, KindPos}, {{250, 12.3}}},
                            {{1, 5, KindCurrent}, {{252, 2.5}}},
                            {{1, 5, KindTemp}, {{252, 25.0}}}};
  const TValues values = ValuesOf(run);
  // Four series with one point each show that the reports at 100 and 1600 left nothing.
  ASSERT_EQ(values.size(), expected.size());
  for (const auto& [key, points] : expected) {
    ASSERT_EQ(values.at(key).size(), 1u);
    // One millisecond of slack around the board's times.
    EXPECT_NEAR(values.at(key)[0].first, points[0].first, 1) << "ms after Start, as the board's ticks say";
    EXPECT_DOUBLE_EQ(values.at(key)[0].second, points[0].second);
  }
  EXPECT_TRUE(Statuses.isEmpty());
}

TEST_F(RunRecordingTest, ALostPortEndsTheRunFileAndAPortBackWhileRunningBeginsAnother) {
  // Start at tick 0 and reports at ticks 10 to 12 give the first file four points: position, PWM,
  // current and temperature.
  ASSERT_TRUE(Answered(CmdStart, 0, [&] { return Session.Start(); }));
  Reports(10);
  // PortLost is emitted directly on the link while the port is still open.
  emit Link.PortLost();
  const QString first = EndedFile();
  ASSERT_FALSE(first.isEmpty());
  EXPECT_EQ(TRunReader(first).PointCount(), 4);

  // A port back while the session still runs must begin a second file.
  emit Link.PortWatch().PortBack(QStringLiteral("COM1"));
  ASSERT_TRUE(Recording.Recorder().Recording());
  Reports(5000);
  ASSERT_TRUE(Answered(CmdStop, 6000, [&] { return Session.Stop(); }));
  const QString second = EndedFile();
  ASSERT_FALSE(second.isEmpty());
  EXPECT_NE(second, first);
  EXPECT_EQ(TRunReader(second).PointCount(), 4);
  EXPECT_EQ(TRunReader(first).PointCount(), 4) << "the first file stays as it ended";

  emit Link.PortWatch().PortBack(QStringLiteral("COM1"));
  EXPECT_FALSE(Recording.Recorder().Recording()) << "a port back after Stop begins nothing";
}

TEST_F(RunRecordingTest, AStartTheBoardDidNotTakeRecordsNothing) {
  // No board thread answers, so Start fails. The reports after it must neither start a recording
  // nor make the runs directory.
  EXPECT_FALSE(Session.Start());
  Reports(10);
  EXPECT_FALSE(Recording.Recorder().Recording());
  EXPECT_FALSE(QDir(Cwd.File(QStringLiteral("runs"))).exists());
}

TEST_F(RunRecordingTest, ALimitThatStopsTheRunIsKeptInTheRunFileAsAnEvent) {
  TLimitSet limits;
  limits.Default.MaxTemp = 80;
  // A temperature limit of 80 for every node, with bus 1 address 5 named Grip for the event's
  // text.
  Session.Limits().SetLimits(limits);
  Session.Limits().SetNameLookup([](int bus, int addr) { return bus == 1 && addr == 5 ? "Grip" : QString(); });
  Session.SetLimitsLog(Cwd.File(QStringLiteral("limits.log")));
  ASSERT_TRUE(Answered(CmdStart, 1000, [&] { return Session.Start(); }));
  Reports(1100);
  // The board thread answers the Stop the session sends after the trip, with tick 1300. Meanwhile
  // the lambda dispatches the crossing report and waits up to 3 seconds for the run to end.
  ASSERT_TRUE(Answered(CmdStop, 1300, [&] {
    // The value 95 crosses the limit of 80, as the event's Value and Limit show.
    EXPECT_TRUE(Session.DispatchPayload(MakeReport(95, 1, 5, 1200, 120)));
    return WaitUntil([&] { return !Session.Running(); }, 3000);
  }));

  const QString fileName = EndedFile();
  ASSERT_FALSE(fileName.isEmpty());
  const TRunReader run(fileName);
  ASSERT_EQ(run.Events().size(), 1u);
  const TRunEvent& event = run.Events()[0];
  EXPECT_EQ(event.Bus, 1);
  EXPECT_EQ(event.Addr, 5);
  EXPECT_EQ(event.NodeName, QStringLiteral("Grip"));
  EXPECT_EQ(event.Kind, QStringLiteral("temperature"));
  EXPECT_EQ(event.Value, 95);
  EXPECT_EQ(event.Limit, 80);
  EXPECT_EQ(event.Text, QString::fromUtf8("Stopped by limit: Grip (CAN 5) 95 °C, limit 80 °C"));
  // The event's time lies within the run, between its start and end times.
  EXPECT_GE(event.Time, run.Run().Info.StartTime);
  EXPECT_LE(event.Time, run.Run().EndTime);
  EXPECT_EQ(ValuesOf(run).at({1, 5, KindTemp}).back().second, 95.0) << "the crossing value is recorded too";
}

TEST_F(RunRecordingTest, ARunWithoutTripsHasNoEvents) {
  ASSERT_TRUE(Answered(CmdStart, 1000, [&] { return Session.Start(); }));
  Reports(1100);
  ASSERT_TRUE(Answered(CmdStop, 1300, [&] { return Session.Stop(); }));
  const QString fileName = EndedFile();
  ASSERT_FALSE(fileName.isEmpty());
  // A run with only reports below every limit keeps an empty event list.
  EXPECT_TRUE(TRunReader(fileName).Events().empty());
}

}  // namespace
