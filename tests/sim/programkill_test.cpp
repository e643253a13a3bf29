// The whole program killed (SIGKILL) at random moments of a run at the
// line's full rate, many times over: a child process builds the real
// window on the virtual board, clicks Start and says every 20 ms how many
// values it has handed to the run recording; it is killed, and the run file
// it left must pass SQLite's integrity check, open for review, and hold
// every value handed over more than a second before the kill.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <random>

#include "mainform.h"
#include "program.h"
#include "programfixture.h"
#include "runfixture.h"
#include "runreader.h"
#include "runrecording.h"
#include "runreview.h"
#include "swingboard.h"
#include "windowcontrols.h"

namespace {

using TClock = std::chrono::steady_clock;

const char* const ChildDirVariable = "SERVO_PROGRAM_KILL_DIR";
const char* const ChildTest = "ProgramKill.EveryKillLeavesARunFileThatOpensWithAllButTheLastSecond";
constexpr int Kills = 50;
constexpr int EarlyKills = 4;  // killed while the window starts, before Start
constexpr int BeatMs = 20;
constexpr int LatestKillMs = 3000;
constexpr std::chrono::milliseconds LossAllowed(1000);

// The positions and measurements of every node, every millisecond: more
// reports than the line carries, so the board sends at its full rate.
std::vector<std::uint32_t> ReadEverythingEveryMillisecond() {
  std::vector<std::uint32_t> words = {SetCount(0, 60000)};
  for (const TBoardNode& n : Nodes) {
    words.push_back(ReadPos(n.Bus, n.Addr));
    words.push_back(ReadMea(n.Bus, n.Addr));
  }
  words.push_back(Delay(1));
  words.push_back(Goto(0, 1));
  words.push_back(End());
  return words;
}

// Counts the values the session hands to the recording while it records: it
// listens after the recording, so its count is what the recording was given.
class TRecordedValues : public TReportListener {
 public:
  explicit TRecordedValues(const TRunRecorder& recorder) : FRecorder(recorder) {}
  void ReportArrived(const TReport& report, TDateTime) override {
    if (FRecorder.Recording()) Count += report.Kind == TReportKind::Measurement ? 2 : 1;
  }
  std::int64_t Count = 0;

 private:
  const TRunRecorder& FRecorder;
};

struct TBeat {
  TClock::time_point At;  // when the parent read it
  std::int64_t Recorded;
};

class TChild {
 public:
  explicit TChild(const QString& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(ChildDirVariable, dir);
    FProcess.setProcessEnvironment(env);
    FProcess.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + ChildTest});
  }
  ~TChild() {
    FProcess.kill();
    FProcess.waitForFinished(10000);
  }

  bool Started() { return FProcess.waitForStarted(10000); }
  // Reads its lines until `until`, or until it said it started when `untilStarted`.
  void ReadUntil(TClock::time_point until, bool untilStarted = false) {
    for (TClock::time_point now = TClock::now(); now < until && !(untilStarted && FStartSaid); now = TClock::now()) {
      FProcess.waitForReadyRead(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
      ReadLines();
    }
  }
  bool StartSaid() const { return FStartSaid; }
  bool Running() const { return FRunning; }
  // SIGKILL; the moment it was sent.
  TClock::time_point Kill() {
    const TClock::time_point at = TClock::now();
    FProcess.kill();
    FProcess.waitForFinished(10000);
    return at;
  }
  // What it had handed to the recording by `moment`, as far as its beats tell.
  std::int64_t RecordedBy(TClock::time_point moment) const {
    std::int64_t recorded = 0;
    for (const TBeat& beat : FBeats) {
      if (beat.At <= moment) recorded = beat.Recorded;
    }
    return recorded;
  }
  QByteArray Errors() { return FProcess.readAllStandardError(); }

 private:
  void ReadLines() {
    while (FProcess.canReadLine()) {
      const QByteArray line = FProcess.readLine().trimmed();
      if (line.startsWith("recorded ")) FBeats.push_back({TClock::now(), line.mid(9).toLongLong()});
      if (line == "started" || line == "not started") {
        FStartSaid = true;
        FRunning = line == "started";
      }
    }
  }

  QProcess FProcess;
  std::vector<TBeat> FBeats;
  bool FStartSaid = false;
  bool FRunning = false;
};

class ProgramKill : public TProgramFixture {
 protected:
  // The database and the board, programmed once; every child opens them.
  // A child uses the parent's and sets up nothing.
  void SetUp() override {
    if (qEnvironmentVariableIsSet(ChildDirVariable)) return;
    MakeDatabase();
    for (const TBoardNode& n : Nodes) SqlNode(QString::fromLatin1(n.Name), n.Bus, n.Addr);
    PutProgram(ReadEverythingEveryMillisecond());
    Sql(QStringLiteral("UPDATE ConfigTable SET AutoRpt = 1"));
    PlugVirtualBoardInto(1);
    CreateProgram();
    ASSERT_TRUE(CommMod->Uart.Active());
    ProgramBoardByHand(ReadEverythingEveryMillisecond(), true);
    DestroyProgram();
  }

  // The child: the program in the folder of the parent's database and board,
  // Start clicked, then a beat line every 20 ms until it is killed.
  [[noreturn]] static void RunUntilKilled(const QString& dir) {
    QDir::setCurrent(dir);
    CreateProgramObjects();
    TRecordedValues recorded(MainForm->Recording().Recorder());
    MainForm->Session().AddReportListener(&recorded);
    MainForm->show();
    TProgramFixture::ClickRunButton(Ctl::StartBtn());
    std::printf(MainForm->Session().Running() ? "started\n" : "not started\n");
    std::fflush(stdout);
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&recorded] {
      std::printf("recorded %lld\n", static_cast<long long>(recorded.Count));
      std::fflush(stdout);
    });
    beat.start(BeatMs);
    QEventLoop().exec();
    std::_Exit(1);
  }

  QStringList RunFiles() const {
    return QDir(Cwd.File(QStringLiteral("runs"))).entryList({QStringLiteral("*.sqlite")}, QDir::Files, QDir::Name);
  }
};

TEST_F(ProgramKill, EveryKillLeavesARunFileThatOpensWithAllButTheLastSecond) {
  if (qEnvironmentVariableIsSet(ChildDirVariable)) RunUntilKilled(qEnvironmentVariable(ChildDirVariable));

  std::mt19937 random(20261212);
  int withoutFile = 0, checkedSecond = 0;
  std::int64_t mostLost = 0, mostHeld = 0;
  for (int kill = 0; kill < Kills; ++kill) {
    const QStringList before = RunFiles();
    TChild child(Cwd.Path());
    ASSERT_TRUE(child.Started()) << "kill " << kill;
    if (kill < EarlyKills) {
      child.ReadUntil(TClock::now() + std::chrono::milliseconds(100 + kill * 150));
    } else {
      child.ReadUntil(TClock::now() + std::chrono::seconds(20), true);
      ASSERT_TRUE(child.Running()) << "kill " << kill << ": the board did not start " << child.Errors().constData();
      child.ReadUntil(TClock::now() + std::chrono::milliseconds(random() % LatestKillMs));
    }
    const TClock::time_point killedAt = child.Kill();
    const std::int64_t required = child.RecordedBy(killedAt - LossAllowed);

    QStringList made = RunFiles();
    for (const QString& old : before) made.removeOne(old);
    if (made.isEmpty()) {
      EXPECT_EQ(required, 0) << "kill " << kill << ": no run file, but " << required << " values recorded";
      ++withoutFile;
      continue;
    }
    ASSERT_EQ(made.size(), 1) << "kill " << kill;
    const QString fileName = Cwd.File(QStringLiteral("runs/") + made.first());
    ASSERT_EQ(IntegrityOf(fileName), QStringLiteral("ok")) << "kill " << kill;
    const TRunReader run(fileName);
    EXPECT_FALSE(run.Run().Ended) << "kill " << kill;
    const std::int64_t held = run.PointCount();
    EXPECT_GE(held, required) << "kill " << kill << ": lost values handed over more than a second before";
    std::int64_t reviewed = 0;
    for (const TReviewSeries& series : ReviewSeries(run)) reviewed += series.Store->Count();
    EXPECT_GE(reviewed, held) << "kill " << kill << ": the review shows every value (PWM ones more than once)";
    checkedSecond += required > 0;
    mostLost = std::max(mostLost, child.RecordedBy(killedAt) - held);
    mostHeld = std::max(mostHeld, held);
  }
  EXPECT_GT(checkedSecond, Kills / 3) << "too few kills came after the first second of a run";
  std::printf(
      "%d kills: %d before a run file existed, %d checked for the values of all but the last second; the most "
      "values in one file %lld, the most lost at a kill %lld\n",
      Kills, withoutFile, checkedSecond, static_cast<long long>(mostHeld), static_cast<long long>(mostLost));
}

}  // namespace
