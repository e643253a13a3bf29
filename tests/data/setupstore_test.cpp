// A whole set-up read from and written to real SQLite files: what is stored,
// and that a failure anywhere changes nothing.
#include "setupstore.h"

#include <gtest/gtest.h>

#include <vector>

#include "data.h"
#include "schema.h"
#include "sqlfile.h"
#include "tablecontents.h"
#include "testsupport.h"

namespace {

// Reads and writes set-ups through the store under test on a real SQLite file that each test
// creates fresh, while a second plain SQL connection to the same file lets the tests look at the
// tables or tamper with them directly. Every test starts from FirstSetup stored. The tests check
// what a replacement stores and reads back, that new node rows get IDs from the engine, that a
// refused insert, update or delete anywhere in a replacement leaves every table as it was, and
// that a wrong count of configuration rows or program words is refused with its message.
const char* const DbName = "Korvane.mdb";

// Starts from DefaultConfig and changes only the port, Pri and AutoRpt, so comparing a read-back
// set-up with one built here also checks that these three fields survive the round trip.
TSetup SetupOf(const QString& port, const std::vector<TNodeStu>& nodes, const std::vector<TInsStu>& words) {
  TSetup setup;
  setup.Config = DefaultConfig();
  setup.Config.COMPort = port;
  setup.Config.Pri = 17;
  setup.Config.AutoRpt = true;
  setup.Nodes = nodes;
  setup.Words = words;
  return setup;
}

TSetup FirstSetup() {
  return SetupOf("COM2", {MakeNode("one", 1, 1, 10, 100), MakeNode("two", 2, 7, 20, 200)},
                 {TInsStu{0x012C0511}, TInsStu{0x02580008}, TInsStu{0xFFFFFFFF}, TInsStu{0x0000000F}});
}

// Has one more node and two fewer words than FirstSetup, so replacing one with the other inserts
// nodes, rewrites the first words and deletes the rest of the program; the odd names and numbers
// must come back unchanged.
TSetup SecondSetup() {
  return SetupOf("COM7", {MakeNode("Ærø", 0, 0xFF, -1, 0), MakeNode("b", 1, 0, 0, 0), MakeNode("c  d", 2, 2, 5, 5)},
                 {TInsStu{0x00000004}, TInsStu{0x0000000F}});
}

class SetupStoreTest : public ::testing::Test {
 protected:
  // Runs after every member is built, so the database file already exists and both connections are
  // open.
  void SetUp() override {
    Store.DataModuleCreate();
    ReplaceSetup(Store, FirstSetup());
  }

  // Declared first so that it is in place before the next member creates the database file.
  TTempCwd Cwd;
  // Uses the comma operator so the file is created during member initialization; members
  // initialize in declaration order, so this one must stay above Store and Sql, which open the
  // file.
  const bool Created = (CreateDatabaseFile(DbName), true);
  TDataMod Store{nullptr, DbName};
  TSqlFile Sql{DbName};
};

TEST_F(SetupStoreTest, ReplacesSettingsNodesAndProgramAndReadsThemBack) {
  EXPECT_TRUE(ReadSetup(Store) == FirstSetup());
  ReplaceSetup(Store, SecondSetup());
  EXPECT_TRUE(ReadSetup(Store) == SecondSetup()) << "its nodes are in the table's order, by bus and address";
  // Words become InsTable rows indexed from 0: 0x00000004 and 0x0000000F give InsType 4 and 15,
  // with the other columns 0.
  EXPECT_EQ(TableContentsOf(Sql).Ins, QVector<QVariantList>({{0, 4, 0, 0, 0}, {1, 15, 0, 0, 0}}));
  EXPECT_EQ(Sql.Value("SELECT count(*) AS V FROM NodeTable").toInt(), 3);

  // An empty set-up empties both the node and the program tables.
  ReplaceSetup(Store, SetupOf("COM1", {}, {}));
  EXPECT_TRUE(ReadSetup(Store) == SetupOf("COM1", {}, {}));
  EXPECT_EQ(Sql.Value("SELECT count(*) AS V FROM InsTable").toInt(), 0);
}

TEST_F(SetupStoreTest, NodesGetTheirIDsFromTheEngine) {
  const int before = Sql.Value("SELECT max(ID) AS V FROM NodeTable").toInt();
  ReplaceSetup(Store, SecondSetup());
  // Only new rows remain, numbered on from the previous highest ID, so the old node rows are gone
  // rather than reused.
  EXPECT_EQ(Sql.Rows("SELECT ID FROM NodeTable ORDER BY ID", {"ID"}),
            QVector<QVariantList>({{before + 1}, {before + 2}, {before + 3}}));
}

// Trigger is SQL that aborts one step of a replacement, and Message is the text the replacement
// must fail with.
struct TFailure {
  const char* Name;
  const char* Trigger;
  const char* Message;
};

// A failure at each step of the replacement leaves every table as it was,
// and the connection takes the next change as its own transaction again.
TEST_F(SetupStoreTest, AFailureAnywhereChangesNothing) {
  const TFailure failures[] = {
      {"second node",
       "CREATE TRIGGER t BEFORE INSERT ON NodeTable WHEN NEW.NodeName = 'b' BEGIN "
       "SELECT RAISE(ABORT, 'node refused'); END",
       "node refused"},
      {"program rewrite",
       "CREATE TRIGGER t BEFORE UPDATE ON InsTable WHEN NEW.InsType = 15 BEGIN "
       "SELECT RAISE(ABORT, 'word refused'); END",
       "word refused"},
      {"program shortening",
       "CREATE TRIGGER t BEFORE DELETE ON InsTable BEGIN "
       "SELECT RAISE(ABORT, 'delete refused'); END",
       "delete refused"},
  };
  for (const TFailure& failure : failures) {
    SCOPED_TRACE(failure.Name);
    Sql.Exec(failure.Trigger);
    const TTableContents before = TableContentsOf(Sql);
    EXPECT_EQ(MessageOf([&] { ReplaceSetup(Store, SecondSetup()); }), failure.Message);
    EXPECT_EQ(TableContentsOf(Sql), before);
    Sql.Exec("DROP TRIGGER t");
  }
  // A change through the store, seen from a separate connection, is visible only if no replacement
  // left a transaction open.
  ASSERT_TRUE(Store.UpdatePri(5));
  TSqlFile other(DbName);
  EXPECT_EQ(other.Value("SELECT Pri AS V FROM ConfigTable").toInt(), 5) << "no transaction was left open";
}

TEST_F(SetupStoreTest, NeedsExactlyOneConfigurationRow) {
  // Copies the single configuration row, which leaves two.
  Sql.Exec("INSERT INTO ConfigTable SELECT * FROM ConfigTable");
  const TTableContents before = TableContentsOf(Sql);
  EXPECT_EQ(MessageOf([&] { ReplaceSetup(Store, SecondSetup()); }),
            "ConfigTable holds 2 rows; a set-up needs exactly one");
  EXPECT_EQ(MessageOf([&] { ReadSetup(Store); }), "ConfigTable holds 2 rows; a set-up needs exactly one");
  Sql.Exec("DELETE FROM ConfigTable");
  EXPECT_EQ(MessageOf([&] { ReplaceSetup(Store, SecondSetup()); }),
            "ConfigTable holds 0 rows; a set-up needs exactly one");
  // Only nodes and words are compared, because the configuration rows were deleted after before
  // was taken.
  EXPECT_EQ(TableContentsOf(Sql).Nodes, before.Nodes);
  EXPECT_EQ(TableContentsOf(Sql).Ins, before.Ins);
}

TEST_F(SetupStoreTest, ReadingRefusesAProgramLongerThanTheBoardHolds) {
  // Inserts indexes 4 to 256, which is 253 rows, after FirstSetup's four words at 0 to 3, giving
  // 257 rows.
  Sql.Exec(
      "WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < 256) "
      "INSERT INTO InsTable([Index], InsType, Channel_CountIndex, Addr_InsIndex, PWM_Delay_Count) "
      "SELECT i, 15, 0, 0, 0 FROM n");
  EXPECT_EQ(MessageOf([&] { ReadSetup(Store); }), "InsTable holds 257 rows; a program has at most 256 words");
  // Leaves exactly 256 words, which is the most a program may hold, so reading succeeds.
  Sql.Exec("DELETE FROM InsTable WHERE [Index] = 256");
  EXPECT_EQ(ReadSetup(Store).Words.size(), std::size_t(MaxInsCount));
}

}  // namespace
