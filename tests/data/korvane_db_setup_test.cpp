// korvane-db export and import, run as a process on database files in a
// temporary directory: round trips that keep tables and files identical, and
// broken files refused with their line while the database stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <functional>
#include <vector>

#include "data.h"
#include "schema.h"
#include "setupfile.h"
#include "sqlfile.h"
#include "tablecontents.h"
#include "testsupport.h"

namespace {

// Replaces the whole file with the given bytes. A failing ASSERT here ends only this helper, not
// the calling test.
void WriteFile(const QString& fileName, const QByteArray& bytes) {
  QFile file(fileName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// Hex SHA-256 of the whole file. A refused command must leave the database with the digest it had
// before, which shows that no byte of it was written.
QByteArray Digest(const QString& fileName) {
  return QCryptographicHash::hash(FileContents(fileName), QCryptographicHash::Sha256).toHex();
}

// Each test runs in its own temporary working directory, held by Cwd. It starts the tool named by
// the KORVANE_DB environment variable as a separate process.
class KorvaneDbSetupTest : public ::testing::Test {
 protected:
  // Fails every test at once when KORVANE_DB is empty or unset, so no test starts a process from
  // an empty program path.
  void SetUp() override { ASSERT_FALSE(qEnvironmentVariable("KORVANE_DB").isEmpty()) << "KORVANE_DB is not set"; }

  // The tool runs with Cwd as its working directory, so plain names in the arguments, such as
  // "Korvane.mdb" or "first.txt", land in the temporary directory.
  TProcessRun Run(const QStringList& args) { return RunProcess(qEnvironmentVariable("KORVANE_DB"), args, Cwd.Path()); }

  // A command counts as done only with exit code 0 and nothing on standard error. Export's
  // warnings go to standard error, so an export that warns fails here.
  void RunOk(const QStringList& args) {
    const TProcessRun run = Run(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Err, "");
  }

  // Export, import into a fresh file, export again: the tables of both files
  // hold the same, and the second export is the first byte for byte.
  void ExpectRoundTrip(const QString& source) {
    RunOk({"export", source, "first.txt"});
    // The copy starts as init's default database, so the import must replace every default rather
    // than add to it.
    RunOk({"init", "copy.mdb"});
    RunOk({"import", "first.txt", "copy.mdb"});
    // The two databases are compared table by table through TableContentsOf, not as file bytes.
    EXPECT_EQ(TableContentsOf(Cwd.File("copy.mdb")), TableContentsOf(Cwd.File(source)));
    RunOk({"export", "copy.mdb", "second.txt"});
    // The second export comes from the imported copy, so any value that the text format drops or
    // changes while reading makes it differ from the first.
    EXPECT_EQ(FileContents(Cwd.File("second.txt")), FileContents(Cwd.File("first.txt")));
  }

  // Cwd is a member, so it lives as long as the test, and each test gets a directory of its own.
  TTempCwd Cwd;
};

TEST_F(KorvaneDbSetupTest, DemoDatabaseGoesThroughAFileUnchanged) {
  // With no file name, init --demo writes Korvane.mdb, the name the round trip then reads.
  RunOk({"init", "--demo"});
  ExpectRoundTrip("Korvane.mdb");

  // Spot checks of the text layout: the "korvane-setup 1" header with its format version; a node
  // line with bus, address, two numbers and a quoted name; a numbered instruction line with its
  // raw word in hex and its reading; and the closing "end" line.
  const QByteArray file = FileContents(Cwd.File("first.txt"));
  EXPECT_TRUE(file.startsWith("korvane-setup 1\n"));
  EXPECT_TRUE(file.contains("\nCAN     01       30      600  \"Shoulder\"\n"));
  EXPECT_TRUE(file.contains("\n002  0x012C0111  SendPWM CAN Addr:01 PWM:30\n"));
  EXPECT_TRUE(file.endsWith("\nend\n"));

  // export with no arguments reads Korvane.mdb and writes to standard output, and so does "-"
  // given as the output name. Both must give exactly the bytes of the exported file.
  const TProcessRun toStdout = Run({"export"});
  EXPECT_EQ(toStdout.ExitCode, 0);
  EXPECT_EQ(toStdout.Out.toUtf8(), file);
  EXPECT_EQ(Run({"export", "Korvane.mdb", "-"}).Out.toUtf8(), file);
}

TEST_F(KorvaneDbSetupTest, ImportReplacesWhatADatabaseHeld) {
  // The demo goes into demo.mdb, so Korvane.mdb can be a plain default database with leftovers
  // written into it.
  RunOk({"init", "--demo", "demo.mdb"});
  RunOk({"export", "demo.mdb", "demo.txt"});
  RunOk({"init"});
  {
    // The store opened with no file name writes into Korvane.mdb in the working directory. The
    // braces end the store before the tool process runs on that file.
    TDataMod store;
    store.DataModuleCreate();
    // Leftovers that a real import must remove: an extra node, 40 words of the value the set-up
    // file writes as End (more than the demo's 17), and a changed COM port.
    TNodeStu node = MakeNode("left over", 2, 0x40);
    ASSERT_TRUE(store.InsertNode(node));
    const std::vector<TInsStu> words(40, TInsStu{0x0000000F});
    ASSERT_TRUE(store.WriteInsts(words.data(), 40));
    ASSERT_TRUE(store.UpdateCOMPort("COM8"));
  }
  // With one argument, import writes into Korvane.mdb. The counts in its message are those of the
  // file read: the demo's 4 nodes and 17 instructions.
  const TProcessRun run = Run({"import", "demo.txt"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  EXPECT_EQ(run.Out, "Korvane.mdb: set-up of demo.txt imported: 4 nodes, 17 instructions\n");
  // Equal tables show that the leftover node, the words past the 17th and the COM port were all
  // replaced.
  EXPECT_EQ(TableContentsOf(Cwd.File("Korvane.mdb")), TableContentsOf(Cwd.File("demo.mdb")));
}

// Databases written through the store's own operations, with what a set-up
// file must carry exactly.
struct TEdgeCase {
  // Used as the suffix of the test name and as PrintTo's text.
  const char* Name;
  // Writes the case's data into a store already opened on edge.mdb.
  std::function<void(TDataMod&)> Fill;
};

// Lets gtest print a case by its name instead of as the raw bytes of the struct.
void PrintTo(const TEdgeCase& c, std::ostream* os) { *os << c.Name; }

// 256 words: every type code, with the bits its type does not use set too.
void FillFullProgram(TDataMod& store) {
  std::vector<TInsStu> words;
  // For i from 0 up to MaxInsCount, the low four bits hold i % 16, so across 256 words each of the
  // 16 type codes appears 16 times. The mask ~0xF clears those bits of the product before the code
  // is ORed in, leaving the upper bits varied. For i = 17 the type code is 1; for i = 0 the whole
  // word is 0.
  for (std::uint32_t i = 0; i < MaxInsCount; ++i) words.push_back(TInsStu{((i * 0x9E3779B1u) & ~0xFu) | (i % 16)});
  // 256 words is the most a program holds, as the TooManyWords case below shows, so this fills the
  // program completely.
  ASSERT_TRUE(store.WriteInsts(words.data(), MaxInsCount));
}

void FillOddNodesAndSettings(TDataMod& store) {
  // Names with letters outside ASCII, quotes, a backslash, a tab, a line break, leading, trailing
  // and doubled spaces, and an empty name. Channels at -128 and 127, addresses from 0x00 to 0xFF,
  // and negative and zero values where the two extra numbers are given. Two nodes share address
  // 0x10 on channels 1 and 5, and the round trip must keep them as two nodes.
  const std::vector<TNodeStu> nodes = {MakeNode("Ærø Æble", 1, 0x10, 360, 5000),
                                       MakeNode("舵机 \"left\" \\ 1", 2, 0xFF, 0, 0),
                                       MakeNode("  two  spaces  ", 0, 0x00, -5, 12345),
                                       MakeNode("tab\tand\nline", -128, 0x7F),
                                       MakeNode("", 127, 0x01),
                                       MakeNode("Привод", 5, 0x10)};
  // The loop copies each node, because InsertNode takes a node it may change and the vector is
  // const.
  for (TNodeStu node : nodes) ASSERT_TRUE(store.InsertNode(node));
  // Every setting here differs from init's default (COM1, ViewFlag 15, both bauds 4, Pri 0,
  // IsExtID off, AutoStart and MakePos on). A setting that the import failed to take would
  // therefore show as the default. CANBaud 0 is the low end of the 0 to 7 range that import
  // checks.
  ASSERT_TRUE(store.UpdateCOMPort("com3 ü"));
  ASSERT_TRUE(store.UpdateViewFlag(-1));
  ASSERT_TRUE(store.UpdateRS485Baud(7));
  ASSERT_TRUE(store.UpdateCANBaud(0));
  ASSERT_TRUE(store.UpdatePri(999));
  ASSERT_TRUE(store.UpdateIsExtID(true));
  ASSERT_TRUE(store.UpdateAutoStart(false));
  ASSERT_TRUE(store.UpdateMakePos(false));
}

// The edge cases reuse the fixture's Run, RunOk and ExpectRoundTrip through gtest's value
// parameters.
class KorvaneDbEdgeCase : public KorvaneDbSetupTest, public ::testing::WithParamInterface<TEdgeCase> {};

TEST_P(KorvaneDbEdgeCase, GoesThroughAFileUnchanged) {
  // init makes edge.mdb with the defaults. The store then adds the case's data, and its braces end
  // it before ExpectRoundTrip runs the tool on that file.
  RunOk({"init", "edge.mdb"});
  {
    TDataMod store(nullptr, Cwd.File("edge.mdb"));
    store.DataModuleCreate();
    GetParam().Fill(store);
  }
  ExpectRoundTrip("edge.mdb");
}

// EmptyProgramNoNodes leaves init's defaults as they are. Everything puts a full program and the
// odd nodes and settings into one file. The last argument names each test after its case's Name.
INSTANTIATE_TEST_SUITE_P(Tables, KorvaneDbEdgeCase,
                         ::testing::Values(TEdgeCase{"EmptyProgramNoNodes", [](TDataMod&) {}},
                                           TEdgeCase{"FullProgram", FillFullProgram},
                                           TEdgeCase{"OddNodesAndSettings", FillOddNodesAndSettings},
                                           TEdgeCase{"Everything",
                                                     [](TDataMod& store) {
                                                       FillFullProgram(store);
                                                       FillOddNodesAndSettings(store);
                                                     }}),
                         [](const ::testing::TestParamInfo<TEdgeCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// Broken files

struct TBrokenFile {
  const char* Name;
  std::function<QByteArray(QByteArray)> Break;  // takes the demo's set-up file
  // The whole first line the tool must write to standard error, without the line end that the test
  // adds.
  const char* Err;
};

// As for TEdgeCase, a case prints as its name.
void PrintTo(const TBrokenFile& c, std::ostream* os) { *os << c.Name; }

// The returned change replaces every occurrence of from. The EXPECT fails the case when from is
// not in the demo's file, instead of letting it import an unbroken file.
std::function<QByteArray(QByteArray)> Replacing(const char* from, const char* to) {
  return [=](QByteArray text) {
    EXPECT_TRUE(text.contains(from)) << from;
    return text.replace(from, to);
  };
}

// The program grown to `count` words by copies of its last word, the End.
std::function<QByteArray(QByteArray)> WithWords(int count) {
  return [=](QByteArray text) {
    QByteArray more;
    // The demo program holds 17 words, so numbering starts at 18 and runs to count. For 257 that
    // adds 240 lines, numbered 018 to 257, three digits wide with leading zeros.
    for (int i = 18; i <= count; ++i)
      more += QStringLiteral("%1  0x0000000F  End\n").arg(i, 3, 10, QLatin1Char('0')).toUtf8();
    return text.replace("\n\nend\n", "\n" + more + "\nend\n");
  };
}

class KorvaneDbBrokenFile : public KorvaneDbSetupTest, public ::testing::WithParamInterface<TBrokenFile> {};

TEST_P(KorvaneDbBrokenFile, IsRefusedWithItsLineAndChangesNothing) {
  RunOk({"init", "--demo"});
  RunOk({"export", "Korvane.mdb", "good.txt"});
  // bad.txt is the demo's own export with one change, so each case holds a single fault.
  WriteFile(Cwd.File("bad.txt"), GetParam().Break(FileContents(Cwd.File("good.txt"))));
  // Taken once the export has run, just before the import under test.
  const QByteArray before = Digest(Cwd.File("Korvane.mdb"));

  const TProcessRun run = Run({"import", "bad.txt"});
  // Exit code 1 marks a refused file; 2 is for wrong use, as WrongUse shows.
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "");
  // Only the one error line, naming the file and the line of the fault.
  EXPECT_EQ(run.Err, QString::fromUtf8(GetParam().Err) + '\n');
  EXPECT_EQ(Digest(Cwd.File("Korvane.mdb")), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, KorvaneDbBrokenFile,
    ::testing::Values(
        TBrokenFile{"UnknownInstruction", Replacing("0x02580008  Delay 600ms", "0x02580008  Wait 600ms"),
                    "korvane-db: bad.txt: line 32: unknown instruction 'Wait'"},
        TBrokenFile{"ValueOutOfRange", Replacing("CANBaud = 4", "CANBaud = 8"),
                    "korvane-db: bad.txt: line 9: CANBaud 8 is out of range 0 to 7"},
        TBrokenFile{"DuplicateNode", Replacing("RS485   06", "CAN     02"),
                    "korvane-db: bad.txt: line 23: duplicate node: bus CAN address 02 is already on line 21"},
        TBrokenFile{"TooManyWords", WithWords(257),
                    "korvane-db: bad.txt: line 283: more than 256 instructions; a program holds at most 256 words"},
        TBrokenFile{"TruncatedFile", [](QByteArray text) { return text.left(text.indexOf("ReadMeasu")); },
                    "korvane-db: bad.txt: line 34: the line has no line end: the file is cut short"},
        TBrokenFile{"NoEndLine", Replacing("\nend\n", "\n"),
                    "korvane-db: bad.txt: line 44: the file ends without the end line 'end': it is cut short"},
        TBrokenFile{"WrongVersion", Replacing("korvane-setup 1", "korvane-setup 2"),
                    "korvane-db: bad.txt: line 1: format version 2 is not supported; this program reads version 1"},
        TBrokenFile{"WordsDisagree",
                    Replacing("0x012C0111  SendPWM CAN Addr:01 PWM:30", "0x012C0111  SendPWM CAN Addr:01 PWM:35"),
                    "korvane-db: bad.txt: line 28: the words 'SendPWM CAN Addr:01 PWM:35' do not agree with the raw "
                    "word 0x012C0111, which reads 'SendPWM CAN Addr:01 PWM:30'"},
        TBrokenFile{"Binary", [](QByteArray) { return QByteArray("SQLite format 3\0\x10\x00", 18); },
                    "korvane-db: bad.txt: line 1: the line holds the control character U+0000; write it as \\u0000 "
                    "inside a quoted text"}),
    [](const ::testing::TestParamInfo<TBrokenFile>& info) { return std::string(info.param.Name); });

TEST_F(KorvaneDbSetupTest, AFailureWhileStoringChangesNothing) {
  RunOk({"init", "--demo"});
  RunOk({"export", "Korvane.mdb", "good.txt"});
  // changed.txt differs from the database only in Pri, so the import does have a change to store.
  WriteFile(Cwd.File("changed.txt"), FileContents(Cwd.File("good.txt")).replace("Pri = 0", "Pri = 5"));
  // The trigger aborts any UPDATE of the InsTable row whose Index is 16, with the message
  // 'refused'. Index is bracketed because it is an SQL keyword.
  TSqlFile("Korvane.mdb")
      .Exec(
          "CREATE TRIGGER t BEFORE UPDATE ON InsTable WHEN NEW.[Index] = 16 BEGIN SELECT RAISE(ABORT, 'refused'); "
          "END");
  // The digest already includes the trigger. An unchanged digest after the run therefore shows
  // that everything the import wrote before the abort was undone.
  const QByteArray before = Digest(Cwd.File("Korvane.mdb"));
  const TProcessRun run = Run({"import", "changed.txt"});
  EXPECT_EQ(run.ExitCode, 1);
  // The database's own message reaches standard error after the tool's prefix and the file's name.
  EXPECT_EQ(run.Err, "korvane-db: Korvane.mdb: refused\n");
  EXPECT_EQ(Digest(Cwd.File("Korvane.mdb")), before);
}

TEST_F(KorvaneDbSetupTest, ExportWarnsOfWhatImportWouldRefuse) {
  RunOk({"init"});
  {
    TDataMod store;
    store.DataModuleCreate();
    // Two nodes with the same channel and address. The store takes them, so only the set-up file's
    // rules object.
    for (const char* name : {"first", "second"}) {
      TNodeStu node = MakeNode(name, 1, 0x05);
      ASSERT_TRUE(store.InsertNode(node));
    }
  }
  const TProcessRun run = Run({"export", "Korvane.mdb", "twice.txt"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, "twice.txt: written\n");
  EXPECT_EQ(run.Err,
            "korvane-db: warning: twice.txt: line 21: duplicate node: bus CAN address 05 is already on line 20; "
            "import refuses the file until that is changed\n");
  EXPECT_EQ(Run({"import", "twice.txt"}).ExitCode, 1);
}

TEST_F(KorvaneDbSetupTest, ImportReadsStandardInput) {
  RunOk({"init", "--demo", "demo.mdb"});
  RunOk({"export", "demo.mdb", "demo.txt"});
  RunOk({"init"});
  // A QProcess is used so that standard input can be fed from demo.txt; "-" as the file name makes
  // import read it.
  QProcess process;
  process.setWorkingDirectory(Cwd.Path());
  process.setStandardInputFile(Cwd.File("demo.txt"));
  process.start(qEnvironmentVariable("KORVANE_DB"), {"import", "-"});
  // The wait is capped at 60 seconds, so a tool still waiting for input cannot hang the suite.
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  // The message names standard input in place of a file name.
  EXPECT_EQ(process.readAllStandardOutput(),
            "Korvane.mdb: set-up of standard input imported: 4 nodes, 17 instructions\n");
  EXPECT_EQ(TableContentsOf(Cwd.File("Korvane.mdb")), TableContentsOf(Cwd.File("demo.mdb")));
}

TEST_F(KorvaneDbSetupTest, FilesThatCannotBeUsed) {
  RunOk({"init", "--demo"});
  RunOk({"export", "Korvane.mdb", "good.txt"});
  // partial.mdb is a database with the expected tables except InsTable.
  CreateDatabaseFile(Cwd.File("partial.mdb"));
  TSqlFile(Cwd.File("partial.mdb")).Exec("DROP TABLE InsTable");
  // One byte over MaxSetupFileSize, the limit the message prints as 1048576 bytes.
  WriteFile(Cwd.File("huge.txt"), QByteArray(MaxSetupFileSize + 1, '#'));
  struct TCase {
    QStringList Args;
    const char* Err;
  };
  const TCase cases[] = {
      {{"import", "missing.txt"}, "korvane-db: missing.txt: cannot read: No such file or directory\n"},
      {{"import", "huge.txt"}, "korvane-db: huge.txt: larger than 1048576 bytes; no set-up file is that large\n"},
      {{"import", "good.txt", "missing.mdb"}, "korvane-db: missing.mdb: no such file\n"},
      {{"import", "good.txt", "partial.mdb"}, "korvane-db: partial.mdb: missing table InsTable\n"},
      {{"export", "missing.mdb"}, "korvane-db: missing.mdb: no such file\n"},
  };
  // Taken before the runs, to show that the import into partial.mdb leaves it untouched.
  const QByteArray partial = Digest(Cwd.File("partial.mdb"));
  // Each refusal exits 1 with exactly its one error line and writes nothing to standard output.
  for (const TCase& c : cases) {
    const TProcessRun run = Run(c.Args);
    EXPECT_EQ(run.ExitCode, 1) << c.Err;
    EXPECT_EQ(run.Err, c.Err);
    EXPECT_EQ(run.Out, "");
  }
  // Neither import nor export creates a database that is not there.
  EXPECT_FALSE(QFileInfo::exists(Cwd.File("missing.mdb")));
  EXPECT_EQ(Digest(Cwd.File("partial.mdb")), partial);

  // The end of the message is the system's own error text, so only the start is checked.
  const TProcessRun noDir = Run({"export", "Korvane.mdb", "no/such/dir/setup.txt"});
  EXPECT_EQ(noDir.ExitCode, 1);
  EXPECT_TRUE(noDir.Err.startsWith("korvane-db: no/such/dir/setup.txt: Cannot write no/such/dir/setup.txt: "))
      << noDir.Err.toStdString();
}

// A named pipe (or a device) is written to as it is; putting a renamed
// temporary file in its place would lose it.
TEST_F(KorvaneDbSetupTest, ExportWritesIntoANamedPipeWithoutReplacingIt) {
  RunOk({"init", "--demo"});
  RunOk({"export", "Korvane.mdb", "setup.txt"});
  // The FIFO is made with mode 0600 inside the temporary directory.
  ASSERT_EQ(mkfifo(Cwd.File("pipe").toLocal8Bit().constData(), 0600), 0);
  QProcess reader;
  reader.setWorkingDirectory(Cwd.Path());
  // cat reads the pipe until the writer closes it. Export's open of the FIFO for writing waits
  // until a reader has it open.
  reader.start("cat", {"pipe"});
  ASSERT_TRUE(reader.waitForStarted());
  const TProcessRun run = Run({"export", "Korvane.mdb", "pipe"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  // If export never opened the pipe, cat would wait forever, so it is killed after 30 seconds and
  // the test fails with the message below.
  const bool readerDone = reader.waitForFinished(30000);
  if (!readerDone) reader.kill();
  ASSERT_TRUE(readerDone) << "nothing was written into the pipe";
  // What came through the pipe is exactly the export written to a regular file.
  EXPECT_EQ(reader.readAllStandardOutput(), FileContents(Cwd.File("setup.txt")));
  // The pipe is still not a regular file, so export did not put a new file in its place.
  EXPECT_FALSE(QFileInfo(Cwd.File("pipe")).isFile());
}

// Wrong use exits 2. The first line of standard error names the problem, and the usage that
// follows includes the import form.
TEST_F(KorvaneDbSetupTest, WrongUse) {
  struct TCase {
    QStringList Args;
    const char* FirstLine;
  };
  const TCase cases[] = {
      {{"import"}, "korvane-db: import needs the set-up file to read"},
      {{"import", "a.txt", "b.mdb", "c"}, "korvane-db: too many arguments"},
      {{"export", "a.mdb", "b.txt", "c"}, "korvane-db: too many arguments"},
  };
  for (const TCase& c : cases) {
    const TProcessRun run = Run(c.Args);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Err.section('\n', 0, 0), c.FirstLine);
    EXPECT_TRUE(run.Err.contains("korvane-db import FILE [DB]"));
  }
}

}  // namespace
