// Run files: what the recorder records reads back exactly, the table holds
// the values as the charts plot them, names never replace a file, a reader
// tells a damaged or foreign file, and a folder or disk that fails stops
// the recording with one message while Record keeps returning at once.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <limits>

#include "runfixture.h"
#include "runreader.h"
#include "runrecorder.h"
#include "runwriter.h"
#include "testsupport.h"

namespace {

// What the recorder reported, as the user-interface thread gets it.
struct TRecorderReports {
  // Collects, in order of arrival, each file name announced through Started and each message sent
  // through Failed.
  explicit TRecorderReports(TRunRecorder& recorder) {
    QObject::connect(&recorder, &TRunRecorder::Started, [this](const QString& name) { Started << name; });
    QObject::connect(&recorder, &TRunRecorder::Failed, [this](const QString& message) { Failures << message; });
  }
  QStringList Started;
  QStringList Failures;
};

// Passes each point's fields to Record one by one, in vector order.
void RecordAll(TRunRecorder& recorder, const std::vector<TRunPoint>& points) {
  for (const TRunPoint& p : points) recorder.Record(p.Time, p.Key.Bus, p.Key.Addr, p.Key.Kind, p.Value);
}

// Collects what ReadAll hands its callback, in the order the reader gives it.
std::vector<TRunPoint> ReadAllPoints(const TRunReader& reader) {
  std::vector<TRunPoint> points;
  reader.ReadAll([&points](const TRunPoint& point) { points.push_back(point); });
  return points;
}

std::vector<TRunPoint> ReadSeriesPoints(const TRunReader& reader, const TRunSeriesKey& key, std::int64_t from,
                                        std::int64_t to) {
  std::vector<TRunPoint> points;
  // ReadSeries gives only time and value, so the requested key is put back to make points
  // comparable with the expected ones.
  reader.ReadSeries(key, from, to, [&](std::int64_t time, double value) { points.push_back({time, value, key}); });
  return points;
}

// The first difference, or an empty text.
std::string Difference(const std::vector<TRunPoint>& read, const std::vector<TRunPoint>& expected) {
  // Sizes are compared first so the index loop never reads past either vector. The first point
  // where SamePoint disagrees is then described by index, time and value. Equal vectors give "",
  // which the tests expect.
  if (read.size() != expected.size())
    return "read " + std::to_string(read.size()) + " points, expected " + std::to_string(expected.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (!SamePoint(read[i], expected[i]))
      return "point " + std::to_string(i) + ": read time " + std::to_string(read[i].Time) + " value " +
             std::to_string(read[i].Value) + ", expected time " + std::to_string(expected[i].Time) + " value " +
             std::to_string(expected[i].Value);
  }
  return {};
}

bool IsSubsequence(const std::vector<TRunPoint>& part, const std::vector<TRunPoint>& whole) {
  auto at = whole.begin();
  for (const TRunPoint& p : part) {
    at = std::find_if(at, whole.end(), [&p](const TRunPoint& q) { return SamePoint(p, q); });
    if (at == whole.end()) return false;
    ++at;
  }
  return true;
}

std::vector<TRunPoint> PointsOf(const std::vector<TRunPoint>& points, const TRunSeriesKey& key, std::int64_t from,
                                std::int64_t to) {
  // Keeps the points of one series whose time lies in [from, to], both ends included, in input
  // order.
  std::vector<TRunPoint> found;
  std::copy_if(points.begin(), points.end(), std::back_inserter(found),
               [&](const TRunPoint& p) { return p.Key == key && p.Time >= from && p.Time <= to; });
  return found;
}

// A run file made directly, with the given points in one batch.
QString WriteRunFile(const QString& folder, const std::vector<TRunPoint>& points,
                     const TRunInfo& info = SampleRunInfo()) {
  // Writes all points as one batch, then finishes the run. The returned name is the one the writer
  // picked, which may carry a numbered suffix.
  TRunFileWriter writer(folder, info);
  writer.Append(points, info.StartTime + 1000, 0);
  writer.Finish(info.StartTime + 2000, 0);
  return writer.FileName();
}

// Full path through the recorder. 300000 points go through Record, then the checks cover the file
// name built from the start time in runs, the run metadata, per-series statistics and every point
// read back.
TEST(RunFile, ARecordingReadsBackExactly) {
  TTempCwd cwd;
  const TRunInfo info = SampleRunInfo();
  const std::vector<TRunPoint> recorded = SyntheticPoints(300000);
  TRunRecorder recorder;
  TRecorderReports reports(recorder);
  recorder.Begin(QStringLiteral("runs"), info);
  RecordAll(recorder, recorded);
  recorder.WaitUntilEnded();
  // Started is polled for up to 5 s rather than read at once after WaitUntilEnded.
  ASSERT_TRUE(WaitUntil([&] { return !reports.Started.isEmpty(); }, 5000));
  EXPECT_TRUE(reports.Failures.isEmpty()) << reports.Failures.join('\n').toStdString();
  EXPECT_EQ(recorder.DroppedPoints(), 0);
  const QString fileName = reports.Started.first();
  EXPECT_EQ(fileName, recorder.FileName());
  EXPECT_EQ(QFileInfo(fileName).dir().dirName(), QStringLiteral("runs"));
  EXPECT_EQ(QFileInfo(fileName).fileName(), RunFileBaseName(info.StartTime) + QStringLiteral(".sqlite"));
  // No -wal companion may remain beside an ended run.
  EXPECT_FALSE(QFileInfo::exists(fileName + QStringLiteral("-wal"))) << "an ended run is one file";

  const TRunReader reader(fileName);
  const TRunRow& run = reader.Run();
  EXPECT_EQ(run.Info.StartTime, info.StartTime);
  EXPECT_TRUE(run.Ended);
  EXPECT_GE(run.EndTime, run.Info.StartTime);
  EXPECT_EQ(run.DroppedPoints, 0);
  EXPECT_EQ(run.Info.Config.COMPort, QStringLiteral("COM3"));
  EXPECT_EQ(run.Info.Config.ViewFlag, info.Config.ViewFlag);
  EXPECT_EQ(run.Info.Config.RS485Baud, 2);
  EXPECT_EQ(run.Info.Config.CANBaud, info.Config.CANBaud);
  EXPECT_TRUE(run.Info.Config.IsExtID);
  EXPECT_EQ(run.Info.Config.AutoStart, info.Config.AutoStart);
  EXPECT_TRUE(run.Info.Config.PWMRpt);
  EXPECT_EQ(run.Info.InsCount, 17);
  ASSERT_EQ(run.Info.Nodes.size(), info.Nodes.size());
  for (std::size_t i = 0; i < info.Nodes.size(); ++i) {
    EXPECT_EQ(run.Info.Nodes[i].NodeName, info.Nodes[i].NodeName);
    EXPECT_EQ(run.Info.Nodes[i].Channel, info.Nodes[i].Channel);
    EXPECT_EQ(run.Info.Nodes[i].Addr, info.Nodes[i].Addr);
    EXPECT_EQ(run.Info.Nodes[i].Angle, info.Nodes[i].Angle);
    EXPECT_EQ(run.Info.Nodes[i].Interv, info.Nodes[i].Interv);
  }

  // Points are expected in InReadOrder, the order the reader returns them, not the order they were
  // recorded.
  const std::vector<TRunPoint> expected = InReadOrder(recorded);
  EXPECT_EQ(Difference(ReadAllPoints(reader), expected), "");
  EXPECT_EQ(reader.PointCount(), static_cast<std::int64_t>(recorded.size()));
  const std::vector<TRunSeries> series = reader.Series();
  ASSERT_EQ(series.size(), SyntheticSeries().size());
  // For each series, the count and the first and last times must match its expected points. A
  // full-span read, and a 1500 ms span starting a third of the way in, must return exactly the
  // matching points. For example, FirstTime 0 and LastTime 9000 give from 3000 and to 4500.
  for (const TRunSeries& s : series) {
    const std::vector<TRunPoint> all = PointsOf(expected, s.Key, INT64_MIN, INT64_MAX);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(s.Points, static_cast<std::int64_t>(all.size()));
    const auto [first, last] = std::minmax_element(
        all.begin(), all.end(), [](const TRunPoint& a, const TRunPoint& b) { return a.Time < b.Time; });
    EXPECT_EQ(s.FirstTime, first->Time);
    EXPECT_EQ(s.LastTime, last->Time);
    EXPECT_EQ(Difference(ReadSeriesPoints(reader, s.Key, s.FirstTime, s.LastTime), all), "");
    // A span that starts and ends inside the series.
    const std::int64_t from = s.FirstTime + (s.LastTime - s.FirstTime) / 3, to = from + 1500;
    EXPECT_EQ(Difference(ReadSeriesPoints(reader, s.Key, from, to), PointsOf(expected, s.Key, from, to)), "");
  }
  // Both reads are expected to return nothing: one span ends before the run's start, and key {3,
  // 5, KindPos} has no expected points.
  EXPECT_TRUE(ReadSeriesPoints(reader, {1, 5, KindPos}, info.StartTime - 10000, info.StartTime - 1000).empty());
  EXPECT_TRUE(ReadSeriesPoints(reader, {3, 5, KindPos}, INT64_MIN, INT64_MAX).empty());
  // Reading an ended run must create nothing beside it, hidden files included.
  EXPECT_EQ(QDir(QStringLiteral("runs")).entryList(QDir::Files | QDir::Hidden),
            QStringList{QFileInfo(fileName).fileName()})
      << "reading an ended run leaves nothing beside it";
}

// What `SELECT Time, Bus, Addr, Kind, Value FROM Point` gives anyone who
// opens the file: the values as the charts plot them, whole numbers of
// each kind's unit kept as integers, anything else as the real it is.
TEST(RunFile, ThePointTableHoldsTheValuesAsTheChartsPlotThem) {
  // For each kind, all 65536 raw values from -32768 to 32767 become plotted values with rising
  // times. A few odd reals for KindPos and one value of kind 9 follow. Every row, read back by
  // time, must match time, key and value.
  TTempCwd cwd;
  std::vector<TRunPoint> points;
  std::int64_t time = SampleStart;
  for (std::int32_t kind = 0; kind < SeriesKindCount; ++kind) {
    for (int raw = -32768; raw <= 32767; ++raw) points.push_back({++time, PlottedValue(kind, raw), {1, 5, kind}});
  }
  // -0.0 equals 0.0 as a double, so the value check passes even though the stored column returns
  // 0.
  const double odd[] = {0.123456, -0.0, 1e300, -3.5e-9, 0.05};
  for (double value : odd) points.push_back({++time, value, {1, 5, KindPos}});
  points.push_back({++time, 7.25, {1, 5, 9}});  // a kind no report has
  const QString fileName = WriteRunFile(QStringLiteral("runs"), points);

  TSqlConnection db(fileName, TSqlConnection::ReadOnly);
  TSqlStatement row(db, "SELECT Time, Bus, Addr, Kind, Value, typeof(Raw) FROM Point ORDER BY Time");
  std::size_t integers = 0;
  for (const TRunPoint& p : points) {
    ASSERT_TRUE(row.Step());
    ASSERT_EQ(row.Int(0), p.Time);
    ASSERT_EQ(row.Int(1), p.Key.Bus);
    ASSERT_EQ(row.Int(2), p.Key.Addr);
    ASSERT_EQ(row.Int(3), p.Key.Kind);
    // Equal as numbers: the column's REAL type turns -0 into 0.
    ASSERT_EQ(row.Real(4), p.Value) << "kind " << p.Key.Kind;
    // Counts rows whose Raw column is stored as an integer; the bool comparison adds 0 or 1.
    integers += row.Text(5) == QStringLiteral("integer");
  }
  EXPECT_FALSE(row.Step());
  // The expected count is 4 × 65536 = 262144 integer rows.
  EXPECT_EQ(integers, 4u * 65536) << "every report value is kept as an integer";
  EXPECT_EQ(Difference(ReadAllPoints(TRunReader(fileName)), InReadOrder(points)), "");
}

// Converting between absolute time and milliseconds since the start clamps at the int64 ends
// instead of wrapping. For example, Max - (-SampleStart) would overflow, so Max is returned.
TEST(RunFile, RunMillisecondsSaturateInsteadOfOverflowing) {
  constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max(), Min = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(RunMsOfTime(SampleStart + 1500, SampleStart), 1500);
  EXPECT_EQ(RunMsOfTime(SampleStart - 1500, SampleStart), -1500);
  EXPECT_EQ(RunMsOfTime(Min, SampleStart), Min);
  EXPECT_EQ(RunMsOfTime(Max, -SampleStart), Max);
  EXPECT_EQ(TimeOfRunMs(1500, SampleStart), SampleStart + 1500);
  EXPECT_EQ(TimeOfRunMs(Max, SampleStart), Max);
  EXPECT_EQ(TimeOfRunMs(Min, -SampleStart), Min);
}

// Each file takes its base name from the start time; when that is taken, _2 and then the next free
// number are used. The foreign _3 is skipped, not overwritten, so the third run gets _4. Its bytes
// stay intact, and exactly four files remain.
TEST(RunFile, NamesFollowTheStartTimeAndNeverReplaceAFile) {
  TTempCwd cwd;
  const QString base = QStringLiteral("runs/") + RunFileBaseName(SampleStart);
  EXPECT_EQ(WriteRunFile(QStringLiteral("runs"), {}), base + QStringLiteral(".sqlite"));
  EXPECT_EQ(WriteRunFile(QStringLiteral("runs"), {}), base + QStringLiteral("_2.sqlite"));
  QFile other(base + QStringLiteral("_3.sqlite"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("someone else's");
  other.close();
  EXPECT_EQ(WriteRunFile(QStringLiteral("runs"), {}), base + QStringLiteral("_4.sqlite"));

  QFile kept(base + QStringLiteral("_3.sqlite"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("someone else's"));
  EXPECT_EQ(QDir(QStringLiteral("runs")).entryList(QDir::Files | QDir::Hidden).size(), 4)
      << "no temporary file is left: "
      << QDir(QStringLiteral("runs")).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

// The charts read older points back from the file of the run going on.
TEST(RunFile, AReaderSeesWhatTheRecordingCommitted) {
  // A reader opened on the live file sees the first 10000 points once they are committed, with the
  // run not yet ended. It then sees all 20000, and the same points again after the recording ends.
  TTempCwd cwd;
  TRunRecorder recorder;
  TRecorderReports reports(recorder);
  recorder.Begin(QStringLiteral("runs"), SampleRunInfo());
  const std::vector<TRunPoint> points = SyntheticPoints(20000);
  const std::vector<TRunPoint> firstHalf(points.begin(), points.begin() + 10000);
  RecordAll(recorder, firstHalf);
  ASSERT_TRUE(WaitUntil([&] { return !reports.Started.isEmpty(); }, 5000));
  const TRunReader reader(reports.Started.first());
  // Commits come on the recorder's own schedule, so PointCount is polled for up to 5 s.
  ASSERT_TRUE(WaitUntil([&] { return reader.PointCount() == 10000; }, 5000));
  EXPECT_EQ(Difference(ReadAllPoints(reader), InReadOrder(firstHalf)), "");
  EXPECT_FALSE(reader.Run().Ended);

  RecordAll(recorder, std::vector<TRunPoint>(points.begin() + 10000, points.end()));
  ASSERT_TRUE(WaitUntil([&] { return reader.PointCount() == 20000; }, 5000));
  EXPECT_EQ(Difference(ReadAllPoints(reader), InReadOrder(points)), "");
  recorder.WaitUntilEnded();
  EXPECT_EQ(Difference(ReadAllPoints(reader), InReadOrder(points)), "");
  EXPECT_TRUE(reports.Failures.isEmpty()) << reports.Failures.join('\n').toStdString();
}

// A plain file named "plain" makes the folder plain/runs impossible to create. Record is called
// inside the poll until Failed arrives. Afterwards the test expects no further buffering or drop
// counting, exactly one message, no Started and an empty FileName.
TEST(RunFile, AnUnwritableFolderStopsTheRecordingWithOneMessage) {
  TTempCwd cwd;
  QFile file(QStringLiteral("plain"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  TRunRecorder recorder;
  TRecorderReports reports(recorder);
  recorder.Begin(QStringLiteral("plain/runs"), SampleRunInfo());
  const std::vector<TRunPoint> points = SyntheticPoints(1000);
  ASSERT_TRUE(WaitUntil(
      [&] {
        RecordAll(recorder, points);
        return !reports.Failures.isEmpty();
      },
      5000));
  EXPECT_FALSE(recorder.Recording());
  RecordAll(recorder, points);
  EXPECT_EQ(recorder.DroppedPoints(), 0) << "nothing is buffered or counted once the recording stopped";
  recorder.WaitUntilEnded();
  // Lets pending events run before the final checks on the collected reports.
  QCoreApplication::processEvents();
  EXPECT_EQ(reports.Failures, QStringList{QStringLiteral("Recording stopped: cannot make the folder plain/runs")});
  EXPECT_TRUE(reports.Started.isEmpty());
  EXPECT_TRUE(recorder.FileName().isEmpty());
}

// Lowers the largest file this process may write; writes past it fail with
// EFBIG instead of raising SIGXFSZ. The limit goes back when the object
// goes.
class TFileSizeLimit {
 public:
  // Saves the current limit and the SIGXFSZ handler, and ignores SIGXFSZ so that going past the
  // limit fails the write rather than ending the process. Only the soft limit rlim_cur is lowered;
  // the hard limit is left as it was.
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &FOld);
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = FOld;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // Restores the limit first, then the old signal handler.
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }
  // Copying is deleted because each copy would restore the saved limit and handler again.
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit FOld{};
  void (*FOldHandler)(int) = SIG_DFL;
};

// The 256 KiB limit is set before Begin. Points are fed 20 at a time until Failed arrives or all
// 2000000 are sent, within 60 s. Exactly one failure must name the file and the engine's text, and
// the file must pass its integrity check, not be ended, and hold a non-empty prefix shorter than
// what was recorded.
TEST(RunFile, AFullDiskStopsTheRecordingWithOneMessageAndKeepsWhatWasCommitted) {
  TTempCwd cwd;
  TRunRecorder recorder;
  TRecorderReports reports(recorder);
  const std::vector<TRunPoint> points = SyntheticPoints(2000000);
  std::size_t recorded = 0;
  {
    const TFileSizeLimit limit(256 * 1024);
    recorder.Begin(QStringLiteral("runs"), SampleRunInfo());
    ASSERT_TRUE(WaitUntil(
        [&] {
          // The slice end is clamped to the vector's size; for example, recorded 1999990 gives
          // next 2000000, so the last slice holds only 10 points.
          const std::size_t next = std::min(points.size(), recorded + 20);
          RecordAll(recorder, std::vector<TRunPoint>(points.begin() + recorded, points.begin() + next));
          recorded = next;
          return !reports.Failures.isEmpty() || recorded == points.size();
        },
        60000));
    ASSERT_EQ(reports.Failures.size(), 1) << "the disk never filled";
    EXPECT_FALSE(recorder.Recording());
    RecordAll(recorder, points);
    recorder.WaitUntilEnded();
  }
  // The limit's scope has ended here, so the file is opened and read with the old limit back in
  // place.
  QCoreApplication::processEvents();
  ASSERT_EQ(reports.Started.size(), 1);
  const QString fileName = reports.Started.first();
  ASSERT_EQ(reports.Failures.size(), 1) << reports.Failures.join('\n').toStdString();
  EXPECT_TRUE(reports.Failures.first().startsWith(QStringLiteral("Recording stopped: ") + fileName + ": "))
      << reports.Failures.first().toStdString();
  EXPECT_TRUE(reports.Failures.first().contains(QStringLiteral("disk I/O error")) ||
              reports.Failures.first().contains(QStringLiteral("disk is full")))
      << reports.Failures.first().toStdString();

  // What was committed before is there, whole: a prefix of what was recorded.
  EXPECT_EQ(IntegrityOf(fileName), QStringLiteral("ok"));
  const TRunReader reader(fileName);
  EXPECT_FALSE(reader.Run().Ended);
  const std::vector<TRunPoint> read = ReadAllPoints(reader);
  EXPECT_GT(read.size(), 0u) << "the limit came only with the first batch";
  EXPECT_LT(read.size(), recorded);
  // Since the file holds a prefix of the recording, the expected points are the first read.size()
  // points recorded, put in read order.
  const std::vector<TRunPoint> committed(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(read.size()));
  EXPECT_EQ(Difference(read, InReadOrder(committed)), "");
}

// Another process holds the file's write lock (as a stalled disk would hold
// the writer): Record returns at once all the same, the buffer stops
// growing at its bound, and what did not fit is counted and noted in the
// file.
TEST(RunFile, AStalledWriterDropsNewestValuesAndCountsThem) {
  // MaxPending caps the recorder's buffer at 10000. Another connection holds the write lock
  // through BEGIN IMMEDIATE while 30000 points are recorded. Afterwards the test expects no
  // failure, a DroppedPoints in the file equal to the recorder's count, kept plus dropped equal to
  // 30000, and the kept points in recorded order.
  TTempCwd cwd;
  constexpr std::size_t MaxPending = 10000;
  TRunRecorder recorder(nullptr, MaxPending);
  TRecorderReports reports(recorder);
  recorder.Begin(QStringLiteral("runs"), SampleRunInfo());
  ASSERT_TRUE(WaitUntil([&] { return !reports.Started.isEmpty(); }, 5000));
  const std::vector<TRunPoint> points = SyntheticPoints(3 * MaxPending);
  {
    TSqlConnection other(reports.Started.first(), TSqlConnection::ReadWrite);
    other.Exec("BEGIN IMMEDIATE");
    RecordAll(recorder, points);  // would never end if Record waited for the writer
    // Of the 30000 points offered while the lock is held, at least 10000 are expected to be
    // dropped.
    EXPECT_GE(recorder.DroppedPoints(), static_cast<std::int64_t>(MaxPending));
    other.Exec("ROLLBACK");
  }
  recorder.WaitUntilEnded();
  QCoreApplication::processEvents();
  EXPECT_TRUE(reports.Failures.isEmpty()) << reports.Failures.join('\n').toStdString();

  const TRunReader reader(reports.Started.first());
  const std::int64_t dropped = recorder.DroppedPoints();
  EXPECT_EQ(reader.Run().DroppedPoints, dropped);
  const std::vector<TRunPoint> read = ReadAllPoints(reader);
  EXPECT_EQ(static_cast<std::int64_t>(read.size()) + dropped, static_cast<std::int64_t>(points.size()));
  EXPECT_TRUE(IsSubsequence(read, InReadOrder(points))) << "what was kept is what was recorded";
}

// One case: a label, a function that makes the file, and the text the first failure message must
// start with.
struct TBadFileCase {
  const char* What;
  std::function<void(const QString& fileName)> Make;
  const char* MessageStart;
};

void WriteBytes(const QString& fileName, const QByteArray& bytes) {
  QFile file(fileName);
  // Truncate replaces any existing content. A failed ASSERT here returns only from this helper.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

void Exec(const QString& fileName, const char* sql) {
  // Each call opens its own read-write connection, which closes when db goes out of scope.
  TSqlConnection db(fileName, TSqlConnection::ReadWrite);
  db.Exec(sql);
}

// A good run file of many points, then bytes in the middle of it made
// nonsense.
void MakeDamagedRunFile(const QString& fileName) {
  // Builds a 50000-point run file in made and moves it to fileName. Then, every 4096 bytes across
  // the middle third of the file, it overwrites 200 bytes starting 100 bytes past that step.
  QFile::rename(WriteRunFile(QStringLiteral("made"), SyntheticPoints(50000)), fileName);
  QFile file(fileName);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  for (qint64 at = file.size() / 3; at < file.size() * 2 / 3; at += 4096) {
    file.seek(at + 100);
    file.write(QByteArray(200, '\x5A'));
  }
}

// Opening, then reading every point: the message of the first failure.
QString FailureReading(const QString& fileName) {
  // Opens the file, lists its series and reads every point, returning the first ERunFileError
  // message or "<no error>". Other exception types propagate.
  try {
    const TRunReader reader(fileName);
    reader.Series();
    reader.ReadAll([](const TRunPoint&) {});
  } catch (const ERunFileError& e) {
    return e.Message();
  }
  return QStringLiteral("<no error>");
}

// Events written out of time order, at +900 then +500, read back sorted by time. Dropping the
// Event table and setting user_version to 1 then yields an older-format file with no events but
// the same 10 points.
TEST(RunFile, EventsReadBackInTimeOrderAndAFileOfTheFormatBeforeEventsHasNone) {
  TTempCwd cwd;
  const TRunInfo info = SampleRunInfo();
  const std::vector<TRunEvent> events = {
      {info.StartTime + 900, 2, 6, QString::fromUtf8("Wrist ä"), "silence", 2000, 1500, "silent"},
      {info.StartTime + 500, 1, 5, "Grip", "temperature", 82, 80, QString::fromUtf8("Grip (CAN 5) 82 °C")},
  };
  QString name;
  {
    // The writer's scope closes it before the reader opens the file.
    TRunFileWriter writer(QStringLiteral("runs"), info);
    writer.Append(SyntheticPoints(10), info.StartTime + 1000, 0, events);
    writer.Finish(info.StartTime + 2000, 0);
    name = writer.FileName();
  }
  const TRunReader run(name);
  ASSERT_EQ(run.Events().size(), 2u);
  const TRunEvent& first = run.Events()[0];
  EXPECT_EQ(first.Time, events[1].Time);
  EXPECT_EQ(first.NodeName, events[1].NodeName);
  EXPECT_EQ(first.Kind, events[1].Kind);
  EXPECT_EQ(first.Value, 82);
  EXPECT_EQ(first.Limit, 80);
  EXPECT_EQ(first.Text, events[1].Text);
  EXPECT_EQ(run.Events()[1].NodeName, events[0].NodeName);
  EXPECT_EQ(run.PointCount(), 10);

  // With user_version 1, a missing Event table is accepted. At the current format the same state
  // counts as damage, as a case below shows.
  Exec(name, "DROP TABLE Event; PRAGMA user_version = 1");
  const TRunReader older(name);
  EXPECT_TRUE(older.Events().empty());
  EXPECT_EQ(older.PointCount(), 10);
}

TEST(RunFile, AReaderTellsAFileThatIsNoRunFileOrIsDamaged) {
  TTempCwd cwd;
  // Each case makes its own caseN.sqlite and expects the first failure message to begin with the
  // given text.
  const TBadFileCase cases[] = {
      {"missing", [](const QString&) {}, "no such file"},
      {"a folder", [](const QString& name) { QDir().mkdir(name); }, "not a file"},
      {"empty", [](const QString& name) { WriteBytes(name, {}); }, "not a run file"},
      {"text", [](const QString& name) { WriteBytes(name, QByteArray(5000, 'x')); },
       "not a run file (file is not a database)"},
      {"the program's database", [](const QString& name) { CreateDatabaseFile(name); }, "not a run file"},
      {"a newer format",
       [](const QString& name) {
         QFile::rename(WriteRunFile(QStringLiteral("made"), {}), name);
         Exec(name, "PRAGMA user_version = 3");
       },
       "a run file of a newer format (3); this program reads format 2"},
      {"no Event table",
       [](const QString& name) {
         QFile::rename(WriteRunFile(QStringLiteral("made"), {}), name);
         Exec(name, "DROP TABLE Event");
       },
       "damaged run file: no such table: Event"},
      {"no Run row",
       [](const QString& name) {
         QFile::rename(WriteRunFile(QStringLiteral("made"), {}), name);
         Exec(name, "DELETE FROM Run");
       },
       "damaged run file: no Run row"},
      {"no Point table",
       [](const QString& name) {
         QFile::rename(WriteRunFile(QStringLiteral("made"), {}), name);
         Exec(name, "DROP TABLE Point");
       },
       "damaged run file: no such table: Point"},
      {"pages overwritten", MakeDamagedRunFile, "damaged run file: "},
  };
  int n = 0;
  for (const TBadFileCase& c : cases) {
    const QString name = QStringLiteral("case%1.sqlite").arg(++n);
    c.Make(name);
    // The stream after EXPECT_TRUE is evaluated only on failure, so the second FailureReading call
    // runs only to show the message.
    EXPECT_TRUE(FailureReading(name).startsWith(QLatin1String(c.MessageStart)))
        << c.What << ": " << FailureReading(name).toStdString();
  }
}

}  // namespace
