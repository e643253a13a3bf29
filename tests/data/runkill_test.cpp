// A recording program killed (SIGKILL) at random moments, many times over:
// a child process records synthetic values at the line's full rate and says
// every 20 ms how many it has recorded; it is killed, and its run file must
// pass SQLite's integrity check, open for reading, and hold every value the
// child had recorded 1 s before the kill, and nothing but what it recorded,
// in order.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "runfixture.h"
#include "runreader.h"
#include "runrecorder.h"
#include "testsupport.h"

namespace {

using TClock = std::chrono::steady_clock;

const char* const ChildDirVariable = "SERVO_RUN_KILL_DIR";
const char* const ChildTest = "RunKill.EveryKillLeavesTheValuesOfAllButTheLastSecond";
constexpr int Kills = 50;
constexpr int ValuesPerMs = 10;
constexpr int BeatMs = 20;
constexpr std::chrono::milliseconds LossAllowed(1000);
constexpr int LatestKillMs = 2000;
constexpr int EarlyKills = 5;

// The n-th value the child records: ten a millisecond over the series of
// the fixture, so that a series often gets two values in one millisecond.
TRunPoint ValueNumber(std::int64_t n) {
  const TRunSeriesKey key = SyntheticSeries()[static_cast<std::size_t>(n) % SyntheticSeries().size()];
  return {SampleStart + n / ValuesPerMs, PlottedValue(key.Kind, static_cast<int>(n * 7919 % 65536) - 32768), key};
}

std::vector<TRunPoint> FirstValues(std::int64_t count) {
  std::vector<TRunPoint> points;
  for (std::int64_t n = 0; n < count; ++n) points.push_back(ValueNumber(n));
  return points;
}

// The child: records at full rate from its start, paced by the clock, and
// prints "recorded N" after every 20 ms.
[[noreturn]] void RecordUntilKilled(const QString& dir) {
  QDir::setCurrent(dir);
  TRunRecorder recorder;
  recorder.Begin(QStringLiteral("runs"), SampleRunInfo());
  const TClock::time_point begin = TClock::now();
  std::int64_t recorded = 0;
  for (std::int64_t ms = 1;; ++ms) {
    for (; recorded < ms * ValuesPerMs; ++recorded) {
      const TRunPoint p = ValueNumber(recorded);
      recorder.Record(p.Time, p.Key.Bus, p.Key.Addr, p.Key.Kind, p.Value);
    }
    if (ms % BeatMs == 0) {
      std::printf("recorded %lld\n", static_cast<long long>(recorded));
      std::fflush(stdout);
    }
    std::this_thread::sleep_until(begin + std::chrono::milliseconds(ms));
  }
}

struct TBeat {
  TClock::time_point At;  // when the parent read it
  std::int64_t Recorded;
};

void ReadBeats(QProcess& child, std::vector<TBeat>& beats) {
  while (child.canReadLine()) {
    const QByteArray line = child.readLine().trimmed();
    if (line.startsWith("recorded ")) beats.push_back({TClock::now(), line.mid(9).toLongLong()});
  }
}

// What the child had recorded by `moment`, as far as its beats tell.
std::int64_t RecordedBy(const std::vector<TBeat>& beats, TClock::time_point moment) {
  std::int64_t recorded = 0;
  for (const TBeat& beat : beats) {
    if (beat.At <= moment) recorded = beat.Recorded;
  }
  return recorded;
}

TEST(RunKill, EveryKillLeavesTheValuesOfAllButTheLastSecond) {
  if (qEnvironmentVariableIsSet(ChildDirVariable)) RecordUntilKilled(qEnvironmentVariable(ChildDirVariable));

  TTempCwd cwd;
  std::mt19937 random(20261211);
  int withoutFile = 0, checkedSecond = 0;
  std::int64_t mostLost = 0;
  for (int kill = 0; kill < Kills; ++kill) {
    const QString dir = cwd.File(QStringLiteral("kill%1").arg(kill));
    ASSERT_TRUE(QDir().mkpath(dir));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(ChildDirVariable, dir);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + ChildTest});
    ASSERT_TRUE(child.waitForStarted(10000));
    // The first kills come while the child starts and makes its file.
    const auto delayMs = kill < EarlyKills ? kill * 15 : random() % LatestKillMs;
    const TClock::time_point killAt = TClock::now() + std::chrono::milliseconds(delayMs);
    std::vector<TBeat> beats;
    for (TClock::time_point now = TClock::now(); now < killAt; now = TClock::now()) {
      child.waitForReadyRead(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(killAt - now).count()));
      ReadBeats(child, beats);
    }
    const TClock::time_point killedAt = TClock::now();
    child.kill();  // SIGKILL
    ASSERT_TRUE(child.waitForFinished(10000));
    const std::int64_t required = RecordedBy(beats, killedAt - LossAllowed);

    const QStringList files = QDir(dir + QStringLiteral("/runs")).entryList({QStringLiteral("*.sqlite")}, QDir::Files);
    if (files.isEmpty()) {
      EXPECT_EQ(required, 0) << "kill " << kill << ": no run file, but " << required << " values recorded";
      ++withoutFile;
      continue;
    }
    ASSERT_EQ(files.size(), 1) << "kill " << kill;
    const QString fileName = dir + QStringLiteral("/runs/") + files.first();
    ASSERT_EQ(IntegrityOf(fileName), QStringLiteral("ok")) << "kill " << kill;
    const TRunReader reader(fileName);
    const std::int64_t held = reader.PointCount();
    EXPECT_GE(held, required) << "kill " << kill << ": lost values recorded more than a second before";
    std::vector<TRunPoint> read;
    reader.ReadAll([&read](const TRunPoint& point) { read.push_back(point); });
    const std::vector<TRunPoint> expected = InReadOrder(FirstValues(held));
    ASSERT_EQ(read.size(), expected.size()) << "kill " << kill << ": the Series rows disagree with the points";
    for (std::size_t i = 0; i < read.size(); ++i)
      ASSERT_TRUE(SamePoint(read[i], expected[i])) << "kill " << kill << ", value " << i;
    checkedSecond += required > 0;
    mostLost = std::max(mostLost, RecordedBy(beats, killedAt) - held);
  }
  EXPECT_GT(checkedSecond, Kills / 4) << "too few kills came after the first second";
  std::printf(
      "%d kills: %d before the run file existed, %d checked for the values of all but the last second; "
      "the most lost were %lld values (%lld ms)\n",
      Kills, withoutFile, checkedSecond, static_cast<long long>(mostLost),
      static_cast<long long>(mostLost / ValuesPerMs));
}

}  // namespace
