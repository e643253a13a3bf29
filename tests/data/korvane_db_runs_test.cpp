// korvane-db on run files, run as a process: `runs` lists a folder's runs,
// `export-run` writes a run's points as the charts' CSV export writes
// theirs, equal to what a reader streams from the file.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <charconv>
#include <map>

#include "runfixture.h"
#include "runreader.h"
#include "runwriter.h"
#include "testsupport.h"

namespace {

// The titles the charts give the fixture's series: the run's node list
// names (1, 5) "Grip" (its first entry of two) and (2, 6) "Wrist".
QString ExpectedTitle(const TRunSeriesKey& key) {
  // A node named in the run's list gets a title made of its name and the kind word, indexed by
  // `key.Kind`; (2, 6, Pos) gives "WristPos".
  const char* const kinds[] = {"PWM", "Pos", "Current", "Temp"};
  if (key.Bus == 1 && key.Addr == 5) return QStringLiteral("Grip") + kinds[key.Kind];
  if (key.Bus == 2 && key.Addr == 6) return QStringLiteral("Wrist") + kinds[key.Kind];
  // Series missing from the list are titled by bus and by the address as two hex digits. Bus 0
  // reads "CAN+485", bus 1 "CAN", and bus 7 "Bus 7", so 0x2C gives "Bus 7 2C Temp".
  if (key.Bus == 0 && key.Addr == 0 && key.Kind == KindPWM) return QStringLiteral("CAN+485 00 PWM");
  if (key.Bus == 1 && key.Addr == 9 && key.Kind == KindPos) return QStringLiteral("CAN 09 Pos");
  if (key.Bus == 7 && key.Addr == 0x2C && key.Kind == KindTemp) return QStringLiteral("Bus 7 2C Temp");
  // Any other key gets a title that matches no output, so the comparison fails.
  return QStringLiteral("<unexpected series>");
}

QByteArray ValueText(double value) {
  char text[64];
  // to_chars without a precision writes the shortest text that reads back as the same double.
  return QByteArray(text, std::to_chars(text, text + sizeof text, value).ptr - text);
}

// The CSV of the points a reader streams, each row formatted here: the
// title, the local time by Qt's own conversion, the shortest exact value.
QByteArray ExpectedCsv(const TRunReader& reader) {
  QByteArray csv = "Series,Time,Value\n";
  reader.ReadAll([&csv](const TRunPoint& p) {
    const QString time =
        QDateTime::fromMSecsSinceEpoch(p.Time, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    csv += ExpectedTitle(p.Key).toUtf8() + ',' + time.toLatin1() + ',' + ValueText(p.Value) + '\n';
  });
  return csv;
}

class KorvaneDbRunsTest : public ::testing::Test {
 protected:
  // An ASSERT in SetUp fails the test and keeps its body from running.
  void SetUp() override { ASSERT_FALSE(qEnvironmentVariable("KORVANE_DB").isEmpty()) << "KORVANE_DB is not set"; }

  TProcessRun Run(const QStringList& args) { return RunProcess(qEnvironmentVariable("KORVANE_DB"), args, Cwd.Path()); }

  // A run file of the fixture's synthetic points, one of series the node
  // list does not know, ended `durationMs` after its start.
  QString MakeRun(std::int64_t start, std::size_t points, std::int64_t durationMs = 2000) {
    std::vector<TRunPoint> values = SyntheticPoints(points, start, static_cast<std::uint32_t>(start));
    // One point is added on series (7, 0x2C, Temp), which the list does not name. A run therefore
    // holds `points` + 1 points, which is where the 200001, 1001 and 30001 come from.
    values.push_back({start + 5, 21, {7, 0x2C, KindTemp}});
    TRunFileWriter writer(Cwd.File(QStringLiteral("runs")), SampleRunInfo(start));
    // The end time passed here sets the run's duration; 3723000 ms lists as 1:02:03.
    writer.Append(values, start + durationMs, 0);
    writer.Finish(start + durationMs, 0);
    return writer.FileName();
  }

  TTempCwd Cwd;
};

TEST_F(KorvaneDbRunsTest, ExportRunWritesWhatTheReaderStreamsAsTheChartsExport) {
  const QString runFile = MakeRun(SampleStart, 200000);
  const TRunReader reader(runFile);
  const QByteArray expected = ExpectedCsv(reader);
  // 200000 synthetic points, the added one and the header make 200002 lines.
  EXPECT_EQ(expected.count('\n'), 200001 + 1);

  const TProcessRun toOutput = Run({"export-run", runFile});
  EXPECT_EQ(toOutput.ExitCode, 0) << toOutput.Err.toStdString();
  EXPECT_TRUE(toOutput.Err.isEmpty()) << toOutput.Err.toStdString();
  // The bytes are compared with `==` so that a mismatch reports only the message, not both CSVs.
  EXPECT_TRUE(toOutput.Out.toUtf8() == expected) << "standard output differs from the reader's stream";

  const TProcessRun toFile = Run({"export-run", runFile, "out.csv"});
  EXPECT_EQ(toFile.ExitCode, 0) << toFile.Err.toStdString();
  EXPECT_EQ(toFile.Out, "out.csv: written\n");
  EXPECT_TRUE(FileContents(Cwd.File("out.csv")) == expected) << "the file differs from the reader's stream";
  // Only out.csv is left, so no temporary file remains beside it. The runs folder is not listed
  // because only files are asked for.
  EXPECT_EQ(QDir(Cwd.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.csv"});
}

// A device is written to as it is, never replaced by a renamed file; one
// that cannot take the points is an error.
TEST_F(KorvaneDbRunsTest, ExportRunToADeviceWritesToItAndTellsAFullOne) {
  const QString runFile = MakeRun(SampleStart, 20000);
  const TProcessRun toNull = Run({"export-run", runFile, "/dev/null"});
  EXPECT_EQ(toNull.ExitCode, 0) << toNull.Err.toStdString();
  // /dev/null is still not a regular file, so the export wrote through it instead of replacing it.
  EXPECT_TRUE(QFileInfo("/dev/null").isWritable() && !QFileInfo("/dev/null").isFile()) << "still the device";
  const TProcessRun toFull = Run({"export-run", runFile, "/dev/full"});
  // Writing to /dev/full fails, and the run exits with 1.
  EXPECT_EQ(toFull.ExitCode, 1);
  EXPECT_TRUE(toFull.Err.startsWith("korvane-db: Cannot write /dev/full: ")) << toFull.Err.toStdString();
}

TEST_F(KorvaneDbRunsTest, ExportRunOfABadFileLeavesTheTargetAsItWas) {
  const QString runFile = MakeRun(SampleStart, 100000);
  QFile::copy(runFile, Cwd.File("damaged.sqlite"));
  {
    QFile file(Cwd.File("damaged.sqlite"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // From the middle of the file, 300 bytes are overwritten at offset 64 of each 4096-byte step,
    // stopping 4096 bytes before the end.
    for (qint64 at = file.size() / 2; at < file.size() - 4096; at += 4096) {
      file.seek(at + 64);
      file.write(QByteArray(300, '\x7F'));
    }
  }
  QFile old(Cwd.File("out.csv"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("the old file\n");
  old.close();

  const TProcessRun damaged = Run({"export-run", "damaged.sqlite", "out.csv"});
  EXPECT_EQ(damaged.ExitCode, 1);
  EXPECT_TRUE(damaged.Err.startsWith("korvane-db: damaged.sqlite: damaged run file: ")) << damaged.Err.toStdString();
  EXPECT_EQ(FileContents(Cwd.File("out.csv")), QByteArray("the old file\n"));
  // The old target keeps its contents and no other file is left behind.
  EXPECT_EQ(QDir(Cwd.Path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"damaged.sqlite", "out.csv"}));

  const TProcessRun foreign = Run({"export-run", "out.csv"});
  EXPECT_EQ(foreign.ExitCode, 1);
  // A CSV given as the run file is reported as not a run file, with the engine's text in
  // parentheses.
  EXPECT_EQ(foreign.Err, "korvane-db: out.csv: not a run file (file is not a database)\n");
  EXPECT_TRUE(foreign.Out.isEmpty());

  const TProcessRun missing = Run({"export-run"});
  // A missing argument exits with 2 and prints the usage, unlike the 1 of a failed export.
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_TRUE(missing.Err.startsWith("korvane-db: export-run needs the run file to read\nUsage:"))
      << missing.Err.toStdString();
}

TEST_F(KorvaneDbRunsTest, RunsListsEveryRunFileOfTheFolder) {
  const TProcessRun none = Run({"runs"});
  EXPECT_EQ(none.ExitCode, 1);
  EXPECT_EQ(none.Err, "korvane-db: runs: no such folder\n");
  ASSERT_TRUE(QDir(Cwd.Path()).mkdir("runs"));
  const TProcessRun empty = Run({"runs"});
  EXPECT_EQ(empty.ExitCode, 0);
  EXPECT_EQ(empty.Out, "runs: no run files\n");

  // The second run starts one day and one hour after the first: 86400000 + 3600000 ms.
  const std::int64_t later = SampleStart + 86400000 + 3600000;
  const QString first = MakeRun(SampleStart, 1000, 3723000);
  // A duration of 59999 ms lists as 0:00:59, so durations are cut to whole seconds.
  const QString second = MakeRun(later, 30000, 59999);
  QFile bogus(Cwd.File("runs/bogus.sqlite"));
  ASSERT_TRUE(bogus.open(QIODevice::WriteOnly));
  bogus.write("not a database at all, but long enough to look like one to nobody");
  bogus.close();
  QFile other(Cwd.File("runs/notes.txt"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.close();

  const TProcessRun list = Run({"runs"});
  // The unreadable file fails the listing with exit code 1, yet the readable runs are still
  // listed, and notes.txt adds neither a row nor an error.
  EXPECT_EQ(list.ExitCode, 1) << "a file that cannot be read fails the listing";
  EXPECT_EQ(list.Err, "korvane-db: runs/bogus.sqlite: not a run file (file is not a database)\n");
  const QStringList lines = list.Out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3) << list.Out.toStdString();
  EXPECT_EQ(lines[0].split(' ', Qt::SkipEmptyParts),
            (QStringList{"Run", "file", "Start", "Duration", "Points", "Size"}));
  struct TExpectedLine {
    QString File;
    std::int64_t Start;
    QString Duration;
    int Points;
  };
  const TExpectedLine expected[] = {{first, SampleStart, "1:02:03", 1001}, {second, later, "0:00:59", 30001}};
  for (int i = 0; i < 2; ++i) {
    const QStringList fields = lines[i + 1].split(' ', Qt::SkipEmptyParts);
    // There are seven fields because the start splits into a date and a time.
    ASSERT_EQ(fields.size(), 7) << lines[i + 1].toStdString();
    const TExpectedLine& e = expected[i];
    EXPECT_EQ(fields[0], QFileInfo(e.File).fileName());
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(e.Start, Qt::LocalTime);
    EXPECT_EQ(fields[1] + ' ' + fields[2], start.toString("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(fields[3], e.Duration);
    EXPECT_EQ(fields[4], QString::number(e.Points));
    // The size is shown as the byte count divided by 1000, with one decimal.
    EXPECT_EQ(fields[5], QString::number(QFileInfo(e.File).size() / 1000.0, 'f', 1)) << "kB";
    EXPECT_EQ(fields[6], "kB");
  }
  // Naming the folder "runs" gives the same listing as giving no folder.
  EXPECT_EQ(Run({"runs", "runs"}).Out, list.Out);
}

}  // namespace
