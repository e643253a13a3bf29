// The database module's operations against real SQLite files in a
// temporary directory.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "data.h"
#include "schema.h"
#include "sqlfile.h"
#include "testsupport.h"

namespace {

// The names follow the table's column order as `SELECT *` returns it, so `indexOf` gives a
// position in ConfigRow's list. WaveKind has no column.
const QStringList ConfigColumns = {"COMPort",   "ViewFlag", "RS485Baud", "CANBaud", "IsExtID", "Pri",
                                   "AutoStart", "AutoRpt",  "PWMRpt",    "MakePos", "Verify"};
// These are the columns of InsRowsInOrder in select order. rowid at 0 lets a test see whether a
// row kept its identity, Index at 1 is the position in the program, and `mid(2)` gives the four
// fields of a word.
const QStringList InsColumns = {"rowid", "Index", "InsType", "Channel_CountIndex", "Addr_InsIndex", "PWM_Delay_Count"};
// Rows are ordered by Index rather than rowid, so a table whose rowids are out of program order
// still reads in program order. The brackets quote Index as a column name.
const char* const InsRowsInOrder =
    "SELECT rowid, [Index], InsType, Channel_CountIndex, Addr_InsIndex, PWM_Delay_Count FROM InsTable "
    "ORDER BY [Index]";


// A fresh directory holding a new Korvane.mdb, a module opened on it as the
// program opens it, and a connection of the test's own.
struct TStore {
  // Members are built in declaration order: the working directory changes first, then the file is
  // made in it, then the recorder and the test's connection, and the module opens last.
  TTempCwd Cwd;
  // The comma expression runs the file creation inside a member initializer, before Sql and Mod
  // are constructed; the flag itself is never read.
  const bool Created = (CreateDatabaseFile(QStringLiteral("Korvane.mdb")), true);
  TErrorRecorder Errors;
  TSqlFile Sql{QStringLiteral("Korvane.mdb")};
  TDataMod Mod;
  // The module is built without a file name, yet it opens Korvane.mdb in the current directory, as
  // the missing-file test's messages show.
  const bool Opened = (Mod.DataModuleCreate(), true);

  // Tests take this count before and after a call, so the difference is the number of statements
  // that call ran.
  long Statements() const { return Mod.ADOConnection1.StatementCount(); }
  // If the table has no row, `value(0)` yields an empty list.
  QVariantList ConfigRow() { return Sql.Rows("SELECT * FROM ConfigTable", ConfigColumns).value(0); }
  QVector<QVariantList> InsRows() { return Sql.Rows(InsRowsInOrder, InsColumns); }
  int NodeCount() { return Sql.Value("SELECT count(*) AS V FROM NodeTable").toInt(); }
};

// The name is streamed into failure messages, so the failing operation can be told apart in a
// loop.
struct TNamedOp {
  const char* Name;
  std::function<void(TDataMod&)> Run;
};

// Every operation that writes to the file.
std::vector<TNamedOp> WritingOps() {
  // Every write is listed except UpdateWaveKind, which stores nothing. The arguments only need to
  // reach a statement, because the tests using this list expect each call to raise.
  return {
      {"UpdateCOMPort", [](TDataMod& m) { m.UpdateCOMPort("COM2"); }},
      {"UpdateViewFlag", [](TDataMod& m) { m.UpdateViewFlag(3); }},
      {"UpdateRS485Baud", [](TDataMod& m) { m.UpdateRS485Baud(1); }},
      {"UpdateCANBaud", [](TDataMod& m) { m.UpdateCANBaud(1); }},
      {"UpdateIsExtID", [](TDataMod& m) { m.UpdateIsExtID(true); }},
      {"UpdatePri", [](TDataMod& m) { m.UpdatePri(3); }},
      {"UpdateAutoStart", [](TDataMod& m) { m.UpdateAutoStart(false); }},
      {"UpdateAutoRpt", [](TDataMod& m) { m.UpdateAutoRpt(true); }},
      {"UpdatePWMRpt", [](TDataMod& m) { m.UpdatePWMRpt(true); }},
      {"UpdateMakePos", [](TDataMod& m) { m.UpdateMakePos(false); }},
      {"UpdateVerify", [](TDataMod& m) { m.UpdateVerify(false); }},
      {"InsertNode", [](TDataMod& m) { TNodeStu n; n.NodeName = "n"; m.InsertNode(n); }},
      {"UpdateNode", [](TDataMod& m) { TNodeStu n; n.ID = 1; m.UpdateNode(n); }},
      {"DeleteNode", [](TDataMod& m) { m.DeleteNode(1); }},
      {"DeleteAllNodes", [](TDataMod& m) { m.DeleteAllNodes(); }},
      {"WriteInsts", [](TDataMod& m) { TInsStu w[2] = {{0x10001}, {0x20002}}; m.WriteInsts(w, 2); }},
  };
}

// The reads fill throwaway destinations. ReadNodes hands each heap-allocated node to the callback,
// which must delete it.
std::vector<TNamedOp> ReadingOps() {
  return {
      {"ReadConfig", [](TDataMod& m) { TConfigStu c; m.ReadConfig(c); }},
      {"ReadNodes", [](TDataMod& m) { m.ReadNodes([](TNodeStu* n) { delete n; }); }},
      {"ReadInsts", [](TDataMod& m) { TInsStu buf[MaxInsCount]; m.ReadInsts(buf); }},
  };
}

// WaveKind is compared even though it is not stored, so a read that changed it would show up.
void ExpectConfigEq(const TConfigStu& actual, const TConfigStu& expected) {
  EXPECT_EQ(actual.COMPort, expected.COMPort);
  EXPECT_EQ(actual.ViewFlag, expected.ViewFlag);
  EXPECT_EQ(actual.RS485Baud, expected.RS485Baud);
  EXPECT_EQ(actual.CANBaud, expected.CANBaud);
  EXPECT_EQ(actual.Pri, expected.Pri);
  EXPECT_EQ(actual.IsExtID, expected.IsExtID);
  EXPECT_EQ(actual.AutoStart, expected.AutoStart);
  EXPECT_EQ(actual.AutoRpt, expected.AutoRpt);
  EXPECT_EQ(actual.PWMRpt, expected.PWMRpt);
  EXPECT_EQ(actual.WaveKind, expected.WaveKind);
  EXPECT_EQ(actual.MakePos, expected.MakePos);
  EXPECT_EQ(actual.Verify, expected.Verify);
}

// These fields differ from the defaults, so a failed read that wrote any of them would show as a
// difference.
TConfigStu SentinelConfig() {
  TConfigStu config;
  config.COMPort = "untouched";
  config.ViewFlag = 77;
  config.Pri = 5;
  config.AutoRpt = true;
  config.WaveKind = 2;
  return config;
}

std::vector<TNodeStu> ReadAllNodes(TDataMod& mod) {
  std::vector<TNodeStu> nodes;
  // The callback owns each node it is handed: it copies the node and then deletes it. The return
  // value is checked so that a failed read fails the test.
  EXPECT_TRUE(mod.ReadNodes([&](TNodeStu* node) {
    nodes.push_back(*node);
    delete node;
  }));
  return nodes;
}

// Angle and Interv are derived from the address so each node's fields differ; Node("b", 1, 5) gets
// Angle 50 and Interv 500.
TNodeStu Node(const QString& name, int channel, int addr) { return MakeNode(name, channel, addr, 10 * addr, 100 * addr); }

// Each step adds one to three bytes of the word. With base 0x11, i = 2 gives 0x11 + 0x00020202 =
// 0x00020213.
std::vector<TInsStu> Program(int count, std::uint32_t base) {
  std::vector<TInsStu> words;
  for (int i = 0; i < count; ++i) words.push_back({base + 0x00010101u * static_cast<std::uint32_t>(i)});
  return words;
}

// ---------------------------------------------------------------------------
// Configuration row

TEST(ConfigTest, ANewFileReadsAsTheDesignedDefaults) {
  TStore store;
  EXPECT_TRUE(store.Errors.Texts().isEmpty());
  TConfigStu config;
  // The field is set to a nonzero value before the read to show that ReadConfig leaves it as it
  // was.
  config.WaveKind = 3;
  EXPECT_TRUE(store.Mod.ReadConfig(config));
  TConfigStu expected = DefaultConfig();
  expected.WaveKind = 3;  // not stored: stays as the run set it
  ExpectConfigEq(config, expected);
}

TEST(ConfigTest, ReadConfigNeedsExactlyOneRowAndOtherwiseLeavesTheRecordAlone) {
  // The two changes leave the table with no row, or with two equal rows.
  for (const char* change : {"DELETE FROM ConfigTable", "INSERT INTO ConfigTable SELECT * FROM ConfigTable"}) {
    TStore store;
    store.Sql.Exec(change);
    TConfigStu config = SentinelConfig();
    EXPECT_FALSE(store.Mod.ReadConfig(config)) << change;
    ExpectConfigEq(config, SentinelConfig());
  }
}

// One store serves every case, so each update is checked against the row as the earlier updates
// left it. Only the named column may differ from that row.
TEST(ConfigTest, EachUpdateRunsOneStatementAndChangesOnlyItsColumn) {
  struct TCase {
    const char* Column;
    std::function<bool(TDataMod&)> Update;
    QVariant Stored;
  };
  const TCase cases[] = {
      {"COMPort", [](TDataMod& m) { return m.UpdateCOMPort("COM7"); }, "COM7"},
      {"ViewFlag", [](TDataMod& m) { return m.UpdateViewFlag(13); }, 13},
      {"RS485Baud", [](TDataMod& m) { return m.UpdateRS485Baud(7); }, 7},
      {"CANBaud", [](TDataMod& m) { return m.UpdateCANBaud(2); }, 2},
      {"IsExtID", [](TDataMod& m) { return m.UpdateIsExtID(true); }, 1},
      {"Pri", [](TDataMod& m) { return m.UpdatePri(31); }, 31},
      {"AutoStart", [](TDataMod& m) { return m.UpdateAutoStart(false); }, 0},
      {"AutoRpt", [](TDataMod& m) { return m.UpdateAutoRpt(true); }, 1},
      {"PWMRpt", [](TDataMod& m) { return m.UpdatePWMRpt(true); }, 1},
      {"MakePos", [](TDataMod& m) { return m.UpdateMakePos(false); }, 0},
      {"Verify", [](TDataMod& m) { return m.UpdateVerify(false); }, 0},
  };
  TStore store;
  for (const TCase& c : cases) {
    QVariantList expected = store.ConfigRow();
    // Booleans are stored as the integers 1 and 0, as the Stored values show.
    expected[ConfigColumns.indexOf(c.Column)] = c.Stored;
    const long before = store.Statements();
    EXPECT_TRUE(c.Update(store.Mod)) << c.Column;
    EXPECT_EQ(store.Statements() - before, 1) << c.Column;
    EXPECT_EQ(store.ConfigRow(), expected) << c.Column;
  }
  // Both records start default-constructed, so WaveKind is equal on both sides while every stored
  // field takes the value its case wrote.
  TConfigStu config;
  ASSERT_TRUE(store.Mod.ReadConfig(config));
  TConfigStu expected;
  expected.COMPort = "COM7";
  expected.ViewFlag = 13;
  expected.RS485Baud = 7;
  expected.CANBaud = 2;
  expected.IsExtID = true;
  expected.Pri = 31;
  expected.AutoStart = false;
  expected.AutoRpt = true;
  expected.PWMRpt = true;
  expected.MakePos = false;
  expected.Verify = false;
  ExpectConfigEq(config, expected);
}

TEST(ConfigTest, UpdatesReportFalseWithoutExactlyOneRow) {
  TStore store;
  store.Sql.Exec("INSERT INTO ConfigTable SELECT * FROM ConfigTable");
  // The statement still ran on both rows, as the count of two below shows. The false result comes
  // from the number of affected rows not being one.
  EXPECT_FALSE(store.Mod.UpdatePri(9));
  EXPECT_EQ(store.Sql.Value("SELECT count(*) AS V FROM ConfigTable WHERE Pri = 9").toInt(), 2);
  store.Sql.Exec("DELETE FROM ConfigTable");
  // With no row, nothing changes and each update reports false.
  EXPECT_FALSE(store.Mod.UpdateCOMPort("COM2"));
  EXPECT_FALSE(store.Mod.UpdateAutoRpt(true));
}

TEST(ConfigTest, UpdateWaveKindStoresNothing) {
  TStore store;
  const QVariantList before = store.ConfigRow();
  const long statements = store.Statements();
  // UpdateWaveKind returns false and runs no statement at all.
  EXPECT_FALSE(store.Mod.UpdateWaveKind(2));
  EXPECT_EQ(store.Statements(), statements);
  EXPECT_EQ(store.ConfigRow(), before);
}

TEST(ConfigTest, AValueThatDoesNotConvertRaisesNamingItsColumn) {
  struct TCase {
    const char* Column;
    const char* Value;
    const char* Message;
  };
  // 4294967296 is one past the unsigned 32-bit range, and 2.5 is not whole. NULL must be reported
  // as holding no value rather than as a failed conversion.
  const TCase cases[] = {
      {"COMPort", "NULL", "the column COMPort holds no value"},
      {"ViewFlag", "NULL", "the column ViewFlag holds no value"},
      {"ViewFlag", "'abc'", "the value 'abc' of column ViewFlag is not a 32-bit integer"},
      {"Pri", "4294967296", "the value '4294967296' of column Pri is not a 32-bit integer"},
      {"RS485Baud", "2.5", "the value '2.5' of column RS485Baud is not a 32-bit integer"},
      {"IsExtID", "'maybe'", "the value 'maybe' of column IsExtID is not a boolean"},
  };
  for (const TCase& c : cases) {
    TStore store;
    // A table made elsewhere, without the constraints of a new file.
    store.Sql.Exec("CREATE TABLE Loose AS SELECT * FROM ConfigTable");
    store.Sql.Exec("DROP TABLE ConfigTable");
    store.Sql.Exec("ALTER TABLE Loose RENAME TO ConfigTable");
    // The column and value are spliced in as SQL text, so `'abc'` is a string literal and NULL is
    // the null value.
    store.Sql.Exec(QStringLiteral("UPDATE ConfigTable SET %1 = %2").arg(c.Column, c.Value));
    TConfigStu config = SentinelConfig();
    EXPECT_EQ(MessageOf([&] { store.Mod.ReadConfig(config); }), c.Message);
    // The record keeps every sentinel value even when only a later column is bad, so nothing is
    // written before the raise.
    ExpectConfigEq(config, SentinelConfig());
  }
}

// ---------------------------------------------------------------------------
// Node table

TEST(NodeTest, NodesComeBackChannelThenAddrWithTheIdsTheInsertGave) {
  TStore store;
  // The nodes are inserted in the order (2, 1), (1, 5), (1, 3). Sorted by channel and then address
  // they come back as c, b, a, which is the order {2, 1, 0} below.
  std::vector<TNodeStu> inserted = {Node("a", 2, 1), Node("b", 1, 5), Node("c", 1, 3)};
  for (TNodeStu& node : inserted) {
    const long before = store.Statements();
    // InsertNode writes the new key into `node.ID`, which is why the loop takes each node by
    // reference.
    ASSERT_TRUE(store.Mod.InsertNode(node));
    EXPECT_EQ(store.Statements() - before, 2);  // the insert and the key read
  }
  EXPECT_NE(inserted[0].ID, inserted[1].ID);
  EXPECT_NE(inserted[1].ID, inserted[2].ID);

  // A second module on the same file stands for a later start, so the inserts must already be in
  // the file.
  TDataMod nextStart;
  nextStart.DataModuleCreate();
  const std::vector<TNodeStu> read = ReadAllNodes(nextStart);
  ASSERT_EQ(read.size(), 3u);
  const int order[] = {2, 1, 0};
  for (int i = 0; i < 3; ++i) {
    const TNodeStu& expected = inserted[order[i]];
    EXPECT_EQ(read[i].ID, expected.ID);
    EXPECT_EQ(read[i].NodeName, expected.NodeName);
    EXPECT_EQ(read[i].Channel, expected.Channel);
    EXPECT_EQ(read[i].Addr, expected.Addr);
    EXPECT_EQ(read[i].Angle, expected.Angle);
    EXPECT_EQ(read[i].Interv, expected.Interv);
  }
}

TEST(NodeTest, EmptyTableReadsTrueWithoutCallingBack) {
  TStore store;
  int calls = 0;
  EXPECT_TRUE(store.Mod.ReadNodes([&](TNodeStu* node) {
    ++calls;
    delete node;
  }));
  EXPECT_EQ(calls, 0);
}

TEST(NodeTest, ChangesReportWhetherARowWasAffected) {
  TStore store;
  TNodeStu node = Node("a", 1, 1);
  ASSERT_TRUE(store.Mod.InsertNode(node));
  node.NodeName = "renamed";
  node.Angle = -45;
  EXPECT_TRUE(store.Mod.UpdateNode(node));
  const std::vector<TNodeStu> read = ReadAllNodes(store.Mod);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].NodeName, "renamed");
  EXPECT_EQ(read[0].Angle, -45);

  TNodeStu unknown = node;
  // ID + 100 names no row, so the update and the delete report false instead of raising.
  unknown.ID = node.ID + 100;
  EXPECT_FALSE(store.Mod.UpdateNode(unknown));
  EXPECT_FALSE(store.Mod.DeleteNode(node.ID + 100));
  EXPECT_TRUE(store.Mod.DeleteNode(node.ID));
  EXPECT_EQ(store.NodeCount(), 0);
  // Unlike DeleteNode, DeleteAllNodes reports true on an empty table.
  EXPECT_TRUE(store.Mod.DeleteAllNodes());

  TNodeStu again = Node("b", 1, 2);
  ASSERT_TRUE(store.Mod.InsertNode(again));
  EXPECT_GT(again.ID, node.ID);  // keys are never reused
  EXPECT_TRUE(store.Mod.DeleteAllNodes());
  EXPECT_EQ(store.NodeCount(), 0);
}

TEST(NodeTest, ARowThatCannotBeReadEndsTheReadAfterTheRecordsBeforeIt) {
  TStore store;
  store.Sql.Exec("DROP TABLE NodeTable");
  // The table is rebuilt without constraints so that a NULL Angle can be stored.
  store.Sql.Exec("CREATE TABLE NodeTable (ID INTEGER PRIMARY KEY, NodeName, Channel, Addr, Angle, Interv)");
  store.Sql.Exec("INSERT INTO NodeTable VALUES (1, 'a', 1, 1, 0, 0), (2, 'b', 1, 2, NULL, 0), (3, 'c', 1, 3, 0, 0)");
  // The rows come in the order a, b, c. b raises, so only a was handed over and c is never read.
  // unique_ptr frees the nodes handed before the raise.
  std::vector<std::unique_ptr<TNodeStu>> handed;
  EXPECT_EQ(MessageOf([&] { store.Mod.ReadNodes([&](TNodeStu* n) { handed.emplace_back(n); }); }),
            "the column Angle holds no value");
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0]->NodeName, "a");
}

// ---------------------------------------------------------------------------
// Instruction table

TEST(InsTest, WriteInstsEditsInPlaceThenDeletesOrAppends) {
  struct TCase {
    int Existing;
    int Count;
    long Statements;  // the open, then one per row edited, deleted or appended
  };
  // {3, 5, 6} runs the open, three edits and two appends; {5, 3, 6} runs the open, three edits and
  // two deletes; {0, 0, 1} runs only the open.
  const TCase cases[] = {{3, 5, 6}, {5, 3, 6}, {4, 0, 5}, {0, 0, 1}, {0, 2, 3}};
  for (const TCase& c : cases) {
    TStore store;
    // The old and new programs use different bases, so every kept position holds a different word
    // and must be edited.
    const std::vector<TInsStu> old = Program(c.Existing, 0x11);
    ASSERT_TRUE(store.Mod.WriteInsts(old.data(), c.Existing));
    const QVector<QVariantList> before = store.InsRows();

    const std::vector<TInsStu> words = Program(c.Count, 0x80A3);
    const long statements = store.Statements();
    EXPECT_TRUE(store.Mod.WriteInsts(words.data(), c.Count));
    EXPECT_EQ(store.Statements() - statements, c.Statements) << c.Existing << " -> " << c.Count;

    const QVector<QVariantList> after = store.InsRows();
    ASSERT_EQ(after.size(), c.Count);
    for (int i = 0; i < c.Count; ++i) {
      // The Index column is renumbered from 0 whatever the table held before.
      EXPECT_EQ(after[i][1].toInt(), i);
      if (i < c.Existing) {
        EXPECT_EQ(after[i][0], before[i][0]) << "row " << i << " is edited in place";
      }
    }
    // ReadInsts takes no length, so the buffer is sized to the largest program.
    std::vector<TInsStu> read(MaxInsCount);
    EXPECT_EQ(store.Mod.ReadInsts(read.data()), c.Count);
    read.resize(c.Count);
    EXPECT_EQ(read, words);
  }
}

TEST(InsTest, WordsMapToColumnsAndReadBackUnchanged) {
  struct TCase {
    std::uint32_t Word;
    QVariantList Columns;  // InsType, Channel_CountIndex, Addr_InsIndex, PWM_Delay_Count
  };
  // A word splits into InsType in the low four bits, Channel_CountIndex in the next four,
  // Addr_InsIndex in the next byte, and a signed 16-bit PWM_Delay_Count on top. For example,
  // 0xFFFE0A21 gives 1, 2, 0x0A = 10 and 0xFFFE = -2.
  const TCase cases[] = {
      {0xFFFE0A21u, {1, 2, 10, -2}},
      {0xFFFF0000u, {0, 0, 0, -1}},
      {0x7FFFFFFFu, {15, 15, 255, 32767}},
      {0x80000000u, {0, 0, 0, -32768}},
  };
  TStore store;
  std::vector<TInsStu> words;
  for (const TCase& c : cases) words.push_back({c.Word});
  ASSERT_TRUE(store.Mod.WriteInsts(words.data(), static_cast<int>(words.size())));
  const QVector<QVariantList> rows = store.InsRows();
  ASSERT_EQ(rows.size(), static_cast<int>(words.size()));
  for (int i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].mid(2), cases[i].Columns) << std::hex << cases[i].Word;

  // The buffer is prefilled with a marker so that words past the count can be seen to stay
  // untouched.
  std::vector<TInsStu> read(MaxInsCount, TInsStu{0xDEADBEEFu});
  EXPECT_EQ(store.Mod.ReadInsts(read.data()), static_cast<int>(words.size()));
  EXPECT_EQ(std::vector<TInsStu>(read.begin(), read.begin() + static_cast<long>(words.size())), words);
  EXPECT_EQ(read[words.size()].Word, 0xDEADBEEFu);  // words past the count are not touched
}

TEST(InsTest, TheTypeColumnsGiveTheirLowFourBits) {
  TStore store;
  // The values are Index 0, InsType 35 and Channel 18. Only their low four bits, 3 and 2, reach
  // the word, which then holds address 7 and count 1: 0x00010723.
  store.Sql.Exec("INSERT INTO InsTable VALUES (0, 35, 18, 7, 1)");  // 0x23, 0x12
  TInsStu read[MaxInsCount] = {};
  ASSERT_EQ(store.Mod.ReadInsts(read), 1);
  EXPECT_EQ(read[0].Word, 0x00010723u);
}

// A single changed word still costs the open plus 100 updates, since the rewrite does not compare
// the words with what is stored.
TEST(InsTest, EditingOneWordRewritesEveryRow) {
  TStore store;
  std::vector<TInsStu> words = Program(100, 0x42);
  ASSERT_TRUE(store.Mod.WriteInsts(words.data(), 100));
  words[50].SetPWM_Delay_Count(1234);
  const long before = store.Statements();
  ASSERT_TRUE(store.Mod.WriteInsts(words.data(), 100));
  EXPECT_EQ(store.Statements() - before, 101);
}

TEST(InsTest, ARewriteRenumbersAForeignTableSoItReadsBackInTheOrderWritten) {
  TStore store;
  // The values set Index to 10, 30 and 20, so the rowid order is not the Index order.
  store.Sql.Exec("INSERT INTO InsTable VALUES (10, 1, 0, 0, 0), (30, 3, 0, 0, 0), (20, 2, 0, 0, 0)");
  const std::vector<TInsStu> words = Program(5, 0x0507);
  ASSERT_TRUE(store.Mod.WriteInsts(words.data(), 5));
  QVector<int> indexes;
  for (const QVariantList& row : store.InsRows()) indexes << row[1].toInt();
  EXPECT_EQ(indexes, QVector<int>({0, 1, 2, 3, 4}));
  std::vector<TInsStu> read(MaxInsCount);
  ASSERT_EQ(store.Mod.ReadInsts(read.data()), 5);
  read.resize(5);
  EXPECT_EQ(read, words);
}

TEST(InsTest, AnErrorInTheMiddleOfWriteInstsLeavesTheTableAsItWas) {
  struct TCase {
    const char* Trigger;
    int Existing;
    int Count;
  };
  const TCase cases[] = {
      {"BEFORE UPDATE ON InsTable WHEN NEW.InsType = 9", 5, 5},  // the third edit
      {"BEFORE INSERT ON InsTable WHEN NEW.[Index] = 4", 3, 5},  // the second append
      {"BEFORE DELETE ON InsTable WHEN OLD.[Index] = 4", 5, 3},  // the second delete
  };
  for (const TCase& c : cases) {
    TStore store;
    const std::vector<TInsStu> old = Program(c.Existing, 0x3);
    ASSERT_TRUE(store.Mod.WriteInsts(old.data(), c.Existing));
    store.Sql.Exec(QStringLiteral("CREATE TRIGGER Refuse %1 BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")
                       .arg(c.Trigger));
    const QVector<QVariantList> before = store.InsRows();

    std::vector<TInsStu> words = Program(c.Count, 0x1);
    // InsType 9 on the third word makes the update trigger fire only after two edits have already
    // run.
    words[2].SetInsType(9);
    EXPECT_EQ(MessageOf([&] { store.Mod.WriteInsts(words.data(), c.Count); }), "refused by the test") << c.Trigger;
    // The table matches its earlier rows after a failure part-way through, so the writes made
    // before the failure did not stay.
    EXPECT_EQ(store.InsRows(), before) << c.Trigger;
    // The shared query is left closed after the failure.
    EXPECT_FALSE(store.Mod.ADOQuery1.Active());

    store.Sql.Exec("DROP TRIGGER Refuse");
    EXPECT_TRUE(store.Mod.WriteInsts(words.data(), c.Count)) << "the failed rewrite left no transaction open";
    EXPECT_EQ(store.InsRows().size(), c.Count);
  }
}

TEST(InsTest, ReadInstsFillsAtMostTheBufferWhateverTheTableHolds) {
  TStore store;
  store.Sql.Exec(
      "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 299) "
      "INSERT INTO InsTable SELECT x, x % 16, 0, x % 256, x FROM n");
  std::vector<TInsStu> buf(300, TInsStu{0xDEADBEEFu});
  // Only MaxInsCount rows are read, although the table holds 300.
  EXPECT_EQ(store.Mod.ReadInsts(buf.data()), MaxInsCount);
  for (int k = 0; k < MaxInsCount; ++k) {
    // For k = 20 this gives 4 | 20 << 8 | 20 << 16 = 0x00141404.
    EXPECT_EQ(buf[k].Word, std::uint32_t(k % 16) | std::uint32_t(k % 256) << 8 | std::uint32_t(k) << 16) << k;
  }
  for (std::size_t k = MaxInsCount; k < buf.size(); ++k) EXPECT_EQ(buf[k].Word, 0xDEADBEEFu) << k;
}

TEST(InsTest, ACountOutsideTheBufferIsRefusedBeforeAnythingRuns) {
  TStore store;
  // The program is one word longer than the store allows; the message shows that limit as 256.
  const std::vector<TInsStu> words = Program(MaxInsCount + 1, 0x1);
  const long before = store.Statements();
  EXPECT_EQ(MessageOf([&] { store.Mod.WriteInsts(words.data(), MaxInsCount + 1); }),
            "the program has 257 instructions; at most 256 can be stored");
  EXPECT_EQ(MessageOf([&] { store.Mod.WriteInsts(words.data(), -1); }),
            "the program has -1 instructions; at most 256 can be stored");
  // Neither count runs any statement, a negative count included.
  EXPECT_EQ(store.Statements(), before);
}

// ---------------------------------------------------------------------------
// The shared query and the connection

TEST(StoreTest, TheNextOperationWorksWithTheReadsResultSetStillOpen) {
  TStore store;
  TConfigStu config;
  ASSERT_TRUE(store.Mod.ReadConfig(config));
  // ReadConfig leaves the shared query open on its result. The operations that follow must still
  // work, and so must the update after ReadNodes leaves it open again.
  ASSERT_TRUE(store.Mod.ADOQuery1.Active());
  EXPECT_TRUE(store.Mod.WriteInsts(Program(2, 1).data(), 2));
  TInsStu buf[MaxInsCount];
  EXPECT_EQ(store.Mod.ReadInsts(buf), 2);
  TNodeStu node = Node("n", 0, 7);
  EXPECT_TRUE(store.Mod.InsertNode(node));
  EXPECT_EQ(ReadAllNodes(store.Mod).size(), 1u);
  ASSERT_TRUE(store.Mod.ADOQuery1.Active());
  EXPECT_TRUE(store.Mod.UpdateCOMPort("COM3"));
  EXPECT_EQ(store.ConfigRow()[0].toString(), "COM3");
}

TEST(StoreTest, AMissingFileIsReportedAtCreationAndByEveryOperation) {
  TTempCwd cwd;
  TErrorRecorder errors;
  auto mod = std::make_unique<TDataMod>();
  // The test sets DataMod by hand, and destroying the module clears it, as the last check shows.
  DataMod = mod.get();
  EXPECT_EQ(MessageOf([&] { mod->DataModuleCreate(); }), "unable to open database file");
  EXPECT_TRUE(errors.Texts().isEmpty()) << "the store raises; showing is the caller's part";
  EXPECT_FALSE(mod->ADOConnection1.Connected());
  // The failed open does not create the file.
  EXPECT_FALSE(QFileInfo::exists(cwd.File("Korvane.mdb")));
  std::vector<TNamedOp> ops = WritingOps();
  for (TNamedOp& op : ReadingOps()) ops.push_back(op);
  // Once the open has failed, every operation raises the module's own "not open" text instead of
  // an engine error.
  for (const TNamedOp& op : ops)
    EXPECT_EQ(MessageOf([&] { op.Run(*mod); }), "the database Korvane.mdb is not open") << op.Name;
  EXPECT_FALSE(QFileInfo::exists(cwd.File("Korvane.mdb")));
  mod.reset();
  EXPECT_EQ(DataMod, nullptr);
}

TEST(StoreTest, AFileThatIsNotADatabaseIsReportedAtCreation) {
  TTempCwd cwd;
  QFile file(cwd.File("Korvane.mdb"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("this is no database, only some text that is long enough to hold a header and more of it\n");
  file.close();
  TErrorRecorder errors;
  TDataMod mod;
  // A text file is refused at creation with the engine's text.
  EXPECT_EQ(MessageOf([&] { mod.DataModuleCreate(); }), "file is not a database");
  EXPECT_TRUE(errors.Texts().isEmpty()) << "the store raises; showing is the caller's part";
  EXPECT_FALSE(mod.ADOConnection1.Connected());
}

TEST(StoreTest, AMissingTableRaisesTheEngineText) {
  TStore store;
  store.Sql.Exec("DROP TABLE ConfigTable");
  TConfigStu config;
  // The engine's text for a missing table is raised unchanged, by a read and by a write alike.
  EXPECT_EQ(MessageOf([&] { store.Mod.ReadConfig(config); }), "no such table: ConfigTable");
  EXPECT_EQ(MessageOf([&] { store.Mod.UpdatePri(1); }), "no such table: ConfigTable");
}

// Root writes through file modes, so as root the test runs again in a child
// process that gives up its privileges first.
const char* const UnprivilegedRun = "SERVO_DATA_TEST_UNPRIVILEGED";
const uid_t NobodyId = 65534;

// This test runs on one of three paths. A child with the variable set drops its group and then its
// user, since after giving up root it could no longer change group. A root parent runs this one
// test again in such a child. Any other user runs it directly.
TEST(StoreTest, AReadOnlyFileReadsAndEveryWriteRaisesTheEngineError) {
  if (qEnvironmentVariableIsSet(UnprivilegedRun)) {
    ASSERT_EQ(setgid(NobodyId), 0);
    ASSERT_EQ(setuid(NobodyId), 0);
  } else if (geteuid() == 0) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(UnprivilegedRun, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=StoreTest.AReadOnlyFileReadsAndEveryWriteRaisesTheEngineError"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The output must report exactly one passed test, so a filter that matched nothing cannot pass
    // unnoticed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return;
  }
  TTempCwd cwd;
  CreateDatabaseFile("Korvane.mdb");
  {
    // The writer is closed at the end of this block, before the file is made read-only.
    TDataMod writer;
    writer.DataModuleCreate();
    TNodeStu node = Node("n", 1, 1);
    ASSERT_TRUE(writer.InsertNode(node));
    ASSERT_TRUE(writer.WriteInsts(Program(3, 1).data(), 3));
  }
  // 0444 lets every user read the file and none write it.
  ASSERT_EQ(chmod("Korvane.mdb", 0444), 0);
  TErrorRecorder errors;
  TDataMod mod;
  mod.DataModuleCreate();
  // Opening a read-only file raises nothing and records no error.
  EXPECT_TRUE(errors.Texts().isEmpty()) << errors.Texts().join('\n').toStdString();
  TConfigStu config;
  EXPECT_TRUE(mod.ReadConfig(config));
  EXPECT_EQ(ReadAllNodes(mod).size(), 1u);
  TInsStu buf[MaxInsCount];
  EXPECT_EQ(mod.ReadInsts(buf), 3);
  for (const TNamedOp& op : WritingOps())
    EXPECT_EQ(MessageOf([&] { op.Run(mod); }), "attempt to write a readonly database") << op.Name;
}

}  // namespace
