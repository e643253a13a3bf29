// servo-ctl against the virtual board, each command a process of its own:
// Program with its read-back, Load into a new file, Verify listing what the
// board holds otherwise, Start, Monitor and Stop with the lines read back,
// and the exit codes of a board that does not answer, a locked database and
// a port that does not open.
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <csignal>
#include <functional>

#include "ctlfixture.h"
#include "sqlfile.h"
#include "tablecontents.h"
#include "transfer.h"

namespace {

// Every test here starts the board and servo-ctl through the fixture's helpers.
class CtlBoardTest : public TCtlFixture {};

// Gives the counts that the success lines end with; for example, 3 nodes and 12 words give "3
// nodes, 12 words".
QString CountsText(const TSetup& setup) {
  return QStringLiteral("%1 nodes, %2 words").arg(setup.Nodes.size()).arg(setup.Words.size());
}

// Gives the SHA-256 of the whole file, or an empty array when it cannot be opened. Comparing
// digests before and after a command shows whether that command wrote to the file.
QByteArray Digest(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Program must leave the database byte for byte as it was. Load must then build a new file whose
// tables match the source and which CheckDatabaseFile finds no fault in. Verify must then exit
// with 0, since the board holds what was programmed.
TEST_F(CtlBoardTest, ProgramVerifiesAndLoadIntoANewFileGivesTheSourceTables) {
  const TSetup setup = SwingSetup();
  MakeDatabase("Korvane.mdb", setup);
  StartBoard();
  const QByteArray before = Digest(File("Korvane.mdb"));

  const TProcessRun program = Ctl({"program"});
  EXPECT_EQ(program.ExitCode, 0) << Describe(program);
  EXPECT_EQ(program.Out, "Program verified: " + CountsText(setup) + "\n");
  EXPECT_EQ(program.Err, "");
  EXPECT_EQ(Digest(File("Korvane.mdb")), before) << "program changes nothing on this side";

  const TProcessRun load = Ctl({"load", "--into", "copy.mdb"});
  EXPECT_EQ(load.ExitCode, 0) << Describe(load);
  EXPECT_EQ(load.Out, "Loaded into copy.mdb: " + CountsText(setup) + "\n");
  EXPECT_EQ(TableContentsOf(File("copy.mdb")), TableContentsOf(File("Korvane.mdb")));
  EXPECT_EQ(CheckDatabaseFile(File("copy.mdb")), QStringList()) << "the new file is a whole database";

  const TProcessRun verify = Ctl({"verify"});
  EXPECT_EQ(verify.ExitCode, 0) << Describe(verify);
  EXPECT_EQ(verify.Out, "The board holds the set-up: " + CountsText(setup) + "\n");
}

TEST_F(CtlBoardTest, QuietSaysNothingAndProgressCountsEveryTransaction) {
  const TSetup setup = SwingSetup();
  MakeDatabase("Korvane.mdb", setup);
  StartBoard();
  // Both counts are 3 + 3 + one per word; for example, 10 words give 16 each, so program
  // --progress with its read-back counts 32 transactions.
  const int programmed = 3 + 3 + static_cast<int>(setup.Words.size());
  const int readBack = 3 + 3 + static_cast<int>(setup.Words.size());
  struct TCase {
    QStringList Args;
    int Transactions;  // counted with --progress (load knows the total once the board has told its counts); 0 for
                       // --quiet
  };
  // Dropping --no-verify adds the read-back's transactions to program's count. Verify and load
  // count only the read-back.
  const TCase cases[] = {
      {{"program", "--quiet"}, 0},
      {{"program", "--progress"}, programmed + readBack},
      {{"program", "--progress", "--no-verify"}, programmed},
      {{"verify", "--progress"}, readBack},
      {{"--progress", "load", "--into", "copy.mdb"}, readBack},
      {{"verify", "--quiet"}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    const TProcessRun run = Ctl(c.Args);
    ASSERT_EQ(run.ExitCode, 0) << Describe(run);
    if (c.Transactions == 0) {
      EXPECT_EQ(run.Out + run.Err, "");
      continue;
    }
    // Progress lines go to standard error, one per transaction. The first must show ": 1/" and the
    // last ": T/T", with T the expected count. Standard output keeps exactly one line, the
    // summary.
    const QStringList lines = run.Err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), c.Transactions);
    EXPECT_TRUE(lines.first().contains(": 1/")) << lines.first().toStdString();
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(": %1/%1").arg(c.Transactions))) << lines.last().toStdString();
    EXPECT_EQ(run.Out.count('\n'), 1);
  }
}

// The board gets another set-up from a set-up file; verify then lists
// every place where it differs from the database, and exits with 1.
TEST_F(CtlBoardTest, VerifyListsEveryDifferenceAfterTheBoardWasChanged) {
  // The database set-up is programmed first. Then a file holding three changes is programmed, so
  // that board and database differ in exactly three places.
  const TSetup setup = SwingSetup();
  MakeDatabase("Korvane.mdb", setup);
  StartBoard();
  ASSERT_EQ(Ctl({"program", "--quiet"}).ExitCode, 0);

  TSetup changed = setup;
  // The change is reported by name, with the database's 8 as the set-up value.
  changed.Config.Pri = 9;
  // Index 1 is reported as "Node 2" and index 2 below as "Word 3", so verify numbers nodes and
  // words from 1.
  changed.Nodes[1].Addr = 8;
  changed.Words[2] = TInsStu{SendPWM(1, 7, 200)};
  QFile file(File("changed.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(SetupFileText(changed));
  file.close();
  const TProcessRun program = Ctl({"program", "--from", "changed.txt"});
  ASSERT_EQ(program.ExitCode, 0) << Describe(program);

  const TProcessRun verify = Ctl({"verify"});
  EXPECT_EQ(verify.ExitCode, 1) << Describe(verify);
  // Formats a 32-bit word as 0x followed by eight uppercase hex digits; for example, 0x1a2b gives
  // "0x00001A2B". The prefix is added after toUpper, so it stays lowercase.
  const auto word = [](std::uint32_t w) {
    return "0x" + QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0')).toUpper();
  };
  // Differences are listed one per line on standard output, in the order setting, node, word. The
  // count of differences goes to standard error.
  EXPECT_EQ(verify.Out, QStringLiteral("Setting Pri: set-up holds 8, board holds 9\n"
                                       "Node 2: set-up holds CAN 07, board holds CAN 08\n"
                                       "Word 3: set-up holds %1, board holds %2\n")
                            .arg(word(setup.Words[2].Word), word(changed.Words[2].Word)));
  EXPECT_EQ(verify.Err, "servo-ctl: the board differs from the set-up in 3 places\n");

  // Against the file the board was programmed from, verify finds nothing and exits with 0.
  const TProcessRun fromFile = Ctl({"verify", "--from", "changed.txt", "--quiet"});
  EXPECT_EQ(fromFile.ExitCode, 0) << Describe(fromFile);
}

// A board that keeps a word wrong: program names the first difference its
// read-back finds, as the window's status line does, and exits with 1.
TEST_F(CtlBoardTest, ProgramOfABoardThatKeepsAWordWrongNamesItAndExitsWithOne) {
  // The board is started with --corrupt word:2. The expected message names Word 2 with the value
  // of Words[1], which is 1-based numbering again.
  const TSetup setup = SwingSetup();
  MakeDatabase("Korvane.mdb", setup);
  StartBoard({"--corrupt", "word:2"});
  const TProcessRun program = Ctl({"program"});
  EXPECT_EQ(program.ExitCode, 1) << Describe(program);
  EXPECT_EQ(program.Out, "");
  const QString sent = "0x" + QStringLiteral("%1").arg(setup.Words[1].Word, 8, 16, QLatin1Char('0')).toUpper();
  // Only the prefix up to "board holds 0x" is checked, so the kept wrong value is not pinned. The
  // error must be a single line, and nothing may reach standard output.
  EXPECT_TRUE(program.Err.startsWith("servo-ctl: Word 2: sent " + sent + ", board holds 0x"))
      << program.Err.toStdString();
  EXPECT_EQ(program.Err.count('\n'), 1);
  // The same board passes once --no-verify skips the read-back.
  EXPECT_EQ(Ctl({"program", "--no-verify", "--quiet"}).ExitCode, 0) << "without the read-back nothing is found";
}

// One value of a line of monitor.
struct TMonitorValue {
  // Parsed from the line with milliseconds. A line that fails to parse leaves it invalid.
  QDateTime Time;
  QString Bus;
  // -1 marks a line that failed to parse. The address check in ExpectValues then rejects that
  // line.
  int Addr = -1;
  QString Kind;
  double Value = 0;
};

// Reads one CSV line of exactly five comma-separated fields: time, bus, addr, kind, value. Any
// other field count gives the default value. An address or value that is not a number sets Addr to
// -1.
TMonitorValue CsvValue(const QString& line) {
  const QStringList fields = line.split(',');
  if (fields.size() != 5) return {};
  bool addrOk = false, valueOk = false;
  TMonitorValue value{QDateTime::fromString(fields[0], Qt::ISODateWithMs), fields[1], fields[2].toInt(&addrOk),
                      fields[3], fields[4].toDouble(&valueOk)};
  if (!addrOk || !valueOk) value.Addr = -1;
  return value;
}

// Reads one JSON line. The object must have exactly five keys, with addr and value as numbers;
// otherwise the default value is returned. Text that is not JSON gives an empty object and fails
// the size check.
TMonitorValue JsonValue(const QString& line) {
  const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
  if (o.size() != 5 || !o["addr"].isDouble() || !o["value"].isDouble()) return {};
  return {QDateTime::fromString(o["time"].toString(), Qt::ISODateWithMs), o["bus"].toString(), o["addr"].toInt(),
          o["kind"].toString(), o["value"].toDouble()};
}

// Every line a value of a node of the set-up at a time of the monitoring
// (the local time with milliseconds); each kind of a swinging node is there.
void ExpectValues(const QStringList& lines, const std::function<TMonitorValue(const QString&)>& parse,
                  const QDateTime& from, const QDateTime& to) {
  // The regex checks that the line itself writes the time with three millisecond digits. Parsing
  // alone does not show the text form.
  const QRegularExpression timeForm(QStringLiteral(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})"));
  QSet<QString> seen;
  for (const QString& line : lines) {
    SCOPED_TRACE(line.toStdString());
    const TMonitorValue value = parse(line);
    ASSERT_TRUE(value.Time.isValid());
    EXPECT_TRUE(timeForm.match(line).hasMatch());
    // One second of slack on each side lets values taken just before or after the measured start
    // and end times still count.
    EXPECT_GE(value.Time, from.addSecs(-1));
    EXPECT_LE(value.Time, to.addSecs(1));
    // Only the three nodes of the swing set-up are allowed: CAN 5, CAN 7 and RS485 9.
    EXPECT_TRUE((value.Bus == "CAN" && (value.Addr == 5 || value.Addr == 7)) ||
                (value.Bus == "RS485" && value.Addr == 9));
    if (value.Kind == "Pos") {
      EXPECT_LE(std::abs(value.Value), 360);
    }
    seen.insert(QStringLiteral("%1 %2 %3").arg(value.Bus).arg(value.Addr).arg(value.Kind));
  }
  // All nine node and kind pairs must have appeared at least once across the lines.
  for (const char* node : {"CAN 5", "CAN 7", "RS485 9"})
    for (const char* kind : {"Pos", "Temp", "Current"})
      EXPECT_TRUE(seen.contains(QStringLiteral("%1 %2").arg(node, kind))) << node << " " << kind;
}

// Polled, the board reports only what is asked for; reporting by itself, it
// is never asked. Monitor ends at --seconds, at SIGINT and at SIGTERM
// alike, every line written whole.
TEST_F(CtlBoardTest, StartMonitorStopGiveLinesThatReadBack) {
  struct TCase {
    bool AutoRpt;
    const char* Format;
    int Signal;  // 0: --seconds ends it
  };
  // The four cases cover both formats and both report modes. They also cover the three ways
  // monitor ends: by --seconds, by SIGINT and by SIGTERM.
  const TCase cases[] = {{false, "csv", 0}, {true, "jsonl", 0}, {false, "jsonl", SIGINT}, {true, "csv", SIGTERM}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Format) + (c.AutoRpt ? " reported by itself" : " polled") + " signal " +
                 std::to_string(c.Signal));
    TSetup setup = SwingSetup();
    setup.Config.AutoRpt = c.AutoRpt;
    // The previous case's database is removed first, so that this case's AutoRpt is the one in the
    // new file.
    QFile::remove(File("Korvane.mdb"));
    MakeDatabase("Korvane.mdb", setup);
    // The board logs its frames, so the polling can be checked once the board is gone.
    StartBoard({"--log", File("frames.log")});
    ASSERT_EQ(Ctl({"program", "--quiet"}).ExitCode, 0);
    const TProcessRun start = Ctl({"start"});
    ASSERT_EQ(start.ExitCode, 0) << Describe(start);
    EXPECT_EQ(start.Out, "Started\n");

    const QDateTime from = QDateTime::currentDateTime();
    QProcess monitor;
    monitor.setWorkingDirectory(Dir.path());
    QStringList args = {"monitor", "--format", c.Format};
    if (!c.Signal)
      args << "--seconds"
           << "1.5";
    monitor.start(CtlPath(), args);
    ASSERT_TRUE(monitor.waitForStarted());
    QByteArray out;
    if (c.Signal) {
      // Output is gathered until at least 40 lines have arrived, so the signal lands while lines
      // are flowing. The text read here stays in out and is added to below.
      ASSERT_TRUE(WaitUntil([&] { return (out += monitor.readAllStandardOutput()).count('\n') >= 40; }, 10000));
      ::kill(static_cast<pid_t>(monitor.processId()), c.Signal);
    }
    // Monitor must end by itself, after its seconds or after the signal, within ten seconds.
    ASSERT_TRUE(monitor.waitForFinished(10000));
    const QDateTime to = QDateTime::currentDateTime();
    out += monitor.readAllStandardOutput();
    // A signal must also end monitor normally with exit code 0, and the output must end with a
    // newline, so its last line was written whole.
    EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor.exitCode(), 0) << monitor.readAllStandardError().toStdString();
    EXPECT_TRUE(out.endsWith('\n'));

    QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    const bool csv = std::string(c.Format) == "csv";
    if (csv) {
      ASSERT_FALSE(lines.isEmpty());
      // CSV output starts with its header line, which is removed before the value lines are
      // checked.
      EXPECT_EQ(lines.takeFirst(), "Time,Bus,Addr,Kind,Value");
    }
    EXPECT_GE(lines.size(), 18);
    ExpectValues(lines, csv ? CsvValue : JsonValue, from, to);

    const TProcessRun stop = Ctl({"stop"});
    EXPECT_EQ(stop.ExitCode, 0) << Describe(stop);
    EXPECT_EQ(stop.Out, "Stopped\n");
    // The board is dropped before its frame log is read.
    Board.reset();
    QFile log(File("frames.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The request logged as "rx FE AC 0E" must appear only for a board that does not report by
    // itself.
    EXPECT_EQ(log.readAll().contains("rx FE AC 0E"), !c.AutoRpt) << "polled only when the board does not report";
  }
}

TEST_F(CtlBoardTest, MonitorStopsTheBoardWhenALimitTripsAndExitsWithOne) {
  MakeDatabase("Korvane.mdb", SwingSetup());
  // The row has NULL for Channel and Addr and a MaxTemp of 80 with Consecutive 1. A single
  // temperature above 80 on any node is then expected to trip.
  TSqlFile(File("Korvane.mdb"))
      .Exec(
          "INSERT INTO LimitTable(Channel, Addr, MaxTemp, MaxCurrent, SilenceMs, Consecutive) "
          "VALUES(NULL, NULL, 80, NULL, NULL, 1)");
  // The board is started with a --heat option, under which node CAN 7 is expected to report 95 °C.
  StartBoard({"--heat", "1:7:0:95:", "--log", File("frames.log")});
  ASSERT_EQ(Ctl({"program", "--quiet"}).ExitCode, 0);
  ASSERT_EQ(Ctl({"start"}).ExitCode, 0);

  const TProcessRun monitor = Ctl({"monitor", "--seconds", "30"});
  // Monitor ends well before its 30 seconds with exit code 1. It names the trip on standard error,
  // and the 95 °C line still reaches standard output.
  EXPECT_EQ(monitor.ExitCode, 1) << Describe(monitor);
  EXPECT_EQ(monitor.Err, "servo-ctl: Stopped by limit: Node2 (CAN 7) 95 °C, limit 80 °C\n");
  EXPECT_TRUE(monitor.Out.contains(QRegularExpression(",CAN,7,Temp,95\n")));

  // The trip is also recorded in limits.log in the working directory.
  QFile limitsLog(File("limits.log"));
  ASSERT_TRUE(limitsLog.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(limitsLog.readAll()).contains("Node2 (CAN 7): temperature 95 °C, limit 80 °C"));
  Board.reset();
  QFile frames(File("frames.log"));
  ASSERT_TRUE(frames.open(QIODevice::ReadOnly));
  // Exactly one such frame must reach the board: one Stop for the trip, not a repeat.
  EXPECT_EQ(frames.readAll().count("rx FE AC 09"), 1) << "the trip's Stop, taken at once";
}

// A line that nobody answers: every command gives up after its first
// transaction's time-out, and load makes no file.
TEST_F(CtlBoardTest, NoBoardGivesExitThreeWithinTheTimeOut) {
  // Nothing is connected to the pseudo-terminal's other end, so no request is ever answered.
  MakeDatabase("Korvane.mdb", SwingSetup());
  const TPtyPair line;
  const QString port = QString::fromStdString(line.SlavePath());
  struct TCase {
    QStringList Args;
    const char* Request;
  };
  // Each command is paired with the name of its first request, which the error message must name.
  const TCase cases[] = {
      {{"program"}, "SetBusConfig"}, {{"verify"}, "LoadBegin"}, {{"load", "--into", "new.mdb"}, "LoadBegin"},
      {{"start"}, "Start"},          {{"stop"}, "Stop"},        {{"monitor", "--seconds", "20"}, "GetCounts"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    QElapsedTimer clock;
    clock.start();
    // --port is put before the command, pointing each run at the silent line.
    const TProcessRun run = Ctl(QStringList{"--port", port} + c.Args);
    // Under three seconds shows the command gave up on its first time-out and did not hang.
    EXPECT_LT(clock.elapsed(), 3000) << "a hang, or waits far beyond the time-out";
    EXPECT_EQ(run.ExitCode, 3) << Describe(run);
    EXPECT_EQ(run.Err, QStringLiteral("servo-ctl: no answer from the board on %1 to %2 within 100 ms\n")
                           .arg(port, QLatin1String(c.Request)));
  }
  // The load that failed must not leave a new file behind.
  EXPECT_FALSE(QFile::exists(File("new.mdb")));
}

// Another process holds the database: the command waits the store's busy
// time-out, says so in one line and exits with 4; the file is as it was.
TEST_F(CtlBoardTest, ALockedDatabaseGivesExitFour) {
  // A second connection takes the lock on the database while the command runs, and rolls it back
  // afterwards.
  MakeDatabase("Korvane.mdb", SwingSetup());
  StartBoard();
  struct TCase {
    const char* Lock;
    QStringList Args;
  };
  // One case takes an exclusive lock and the other an immediate one, against program and load
  // respectively.
  const TCase cases[] = {
      {"BEGIN EXCLUSIVE", {"program"}},
      {"BEGIN IMMEDIATE", {"--port", "COM1", "load"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Lock);
    const QByteArray before = Digest(File("Korvane.mdb"));
    TSqlFile holder(File("Korvane.mdb"));
    holder.Exec(c.Lock);
    const TProcessRun run = Ctl(c.Args);
    holder.Exec("ROLLBACK");
    // Exit code 4 with a one-line message, and the digest shows the file was not changed.
    EXPECT_EQ(run.ExitCode, 4) << Describe(run);
    EXPECT_EQ(run.Err, "servo-ctl: Korvane.mdb: database is locked\n");
    EXPECT_EQ(Digest(File("Korvane.mdb")), before);
  }
}

TEST_F(CtlBoardTest, PortsAndDatabasesThatDoNotOpenGiveExitFour) {
  MakeDatabase("Korvane.mdb", SwingSetup());
  // dosdevices/com5 is made a link to a file that is never created.
  ASSERT_TRUE(QDir(Dir.path()).mkpath("dosdevices"));
  ASSERT_TRUE(QFile::link(File("no-such-device"), File("dosdevices/com5")));
  struct TCase {
    QStringList Args;
    QString Says;
  };
  // Each case is a port or file that cannot be used. The messages are compared by prefix only, so
  // text after "cannot read: " is not pinned. Each must still be a single line.
  const TCase cases[] = {
      {{"--port", "COM5", "start"}, "servo-ctl: COM5: Cannot open COM port: there is no device COM5"},
      {{"--port", "ttyS0", "stop"}, "servo-ctl: 'ttyS0' is no port name (COM and a number, or a device path)\n"},
      {{"--db", "none.mdb", "program"}, "servo-ctl: none.mdb: no such database file (korvane-db init makes one)\n"},
      {{"program", "--from", "none.txt"}, "servo-ctl: none.txt: cannot read: "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    const TProcessRun run = Ctl(c.Args);
    EXPECT_EQ(run.ExitCode, 4) << Describe(run);
    EXPECT_TRUE(run.Err.startsWith(c.Says)) << run.Err.toStdString();
    EXPECT_EQ(run.Err.count('\n'), 1);
  }
}

}  // namespace
