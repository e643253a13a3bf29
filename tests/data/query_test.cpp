// The query and result-set layer against real SQLite files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "query.h"
#include "schema.h"
#include "sqlfile.h"
#include "testsupport.h"

namespace {


// Fixture for the query tests. Each test gets a fresh Korvane.mdb in its own temporary working
// folder. The TSqlFile handle inserts three NodeTable rows first: a, b and c, with Addr 1 to 3,
// Angle 10 to 30 and Interv 100 to 300. Tests then compare what Query changed against what Sql
// reads back.
class QueryTest : public ::testing::Test {
 protected:
  // Connection is opened only after every member initializer has run, so the file made through
  // Created already exists when Open looks for it. The rows are inserted through Sql, not Query.
  void SetUp() override {
    Connection.SetFileName(QStringLiteral("Korvane.mdb"));
    Connection.Open();
    Sql.Exec("INSERT INTO NodeTable(NodeName, Channel, Addr, Angle, Interv) VALUES('a', 1, 1, 10, 100)");
    Sql.Exec("INSERT INTO NodeTable(NodeName, Channel, Addr, Angle, Interv) VALUES('b', 1, 2, 20, 200)");
    Sql.Exec("INSERT INTO NodeTable(NodeName, Channel, Addr, Angle, Interv) VALUES('c', 1, 3, 30, 300)");
  }

  // Reads the names through Sql rather than Query, ordered by ID, which is insertion order. The
  // checks therefore see what the file holds, not what the query's result set buffers.
  QStringList NodeNames() {
    QStringList names;
    for (const QVariantList& row : Sql.Rows("SELECT NodeName FROM NodeTable ORDER BY ID", {"NodeName"}))
      names << row[0].toString();
    return names;
  }

  // Members are built in declaration order. Cwd must come first so that the relative name
  // Korvane.mdb, used by Created, Connection and Sql, refers to the file in its folder.
  TTempCwd Cwd;
  // The comma expression runs CreateDatabaseFile for its side effect during member initialization,
  // before Connection and Sql are built. The bool itself is always true.
  const bool Created = (CreateDatabaseFile(QStringLiteral("Korvane.mdb")), true);
  TAdoConnection Connection;
  // Query is bound to Connection, so Connection has to be declared before it.
  TAdoQuery Query{Connection};
  TSqlFile Sql{QStringLiteral("Korvane.mdb")};
};

// Opening a missing file must fail with the engine's message and must not leave an empty database
// behind. Queries on the unopened connection fail before any statement is prepared, so
// StatementCount stays 0.
TEST(ConnectionTest, MissingFileFailsToOpenAndIsNotCreated) {
  TTempCwd cwd;
  TAdoConnection connection;
  connection.SetFileName(QStringLiteral("Korvane.mdb"));
  EXPECT_EQ(MessageOf([&] { connection.Open(); }), "unable to open database file");
  EXPECT_FALSE(connection.Connected());
  EXPECT_FALSE(QFileInfo::exists(cwd.File("Korvane.mdb")));

  TAdoQuery query(connection);
  query.SetSQL(QStringLiteral("SELECT * FROM ConfigTable"));
  EXPECT_EQ(MessageOf([&] { query.Open(); }), "the database Korvane.mdb is not open");
  EXPECT_EQ(MessageOf([&] { query.ExecSQL(); }), "the database Korvane.mdb is not open");
  EXPECT_EQ(connection.StatementCount(), 0);
}

// 4096 bytes of 'x' make a file that exists but has no database header. Open must report the
// engine's text and leave the connection disconnected.
TEST(ConnectionTest, FileThatIsNotADatabaseFailsToOpen) {
  TTempCwd cwd;
  QFile file(cwd.File("Korvane.mdb"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(4096, 'x'));
  file.close();
  TAdoConnection connection;
  connection.SetFileName(QStringLiteral("Korvane.mdb"));
  EXPECT_EQ(MessageOf([&] { connection.Open(); }), "file is not a database");
  EXPECT_FALSE(connection.Connected());
}

// The name holds ?, #, %20, & and mode=rwc, which would carry meaning in an SQLite URI. The checks
// show they are taken as a plain file name: the made file opens with its one ConfigTable row, and
// the folder still holds exactly one file.
TEST(ConnectionTest, PathWithUriSpecialCharactersOpensThatFile) {
  TTempCwd cwd;
  ASSERT_TRUE(QDir(cwd.Path()).mkpath("dir with space"));
  const QString name = cwd.File("dir with space/a?b#c%20d&mode=rwc.mdb");
  CreateDatabaseFile(name);
  TAdoConnection connection;
  connection.SetFileName(name);
  connection.Open();
  EXPECT_TRUE(connection.Connected());
  TAdoQuery query(connection);
  query.SetSQL(QStringLiteral("SELECT * FROM ConfigTable"));
  query.Open();
  EXPECT_EQ(query.RecordCount(), 1);
  EXPECT_EQ(QDir(cwd.Path() + "/dir with space").entryList(QDir::Files).size(), 1);
}

// Distinct connection names let both connections stay open on one file. The UPDATE changes 1 row
// because the created database has one ConfigTable row, and the value written through first is
// read through second.
TEST(ConnectionTest, ConnectionsOnTheSameFileLiveSideBySide) {
  TTempCwd cwd;
  CreateDatabaseFile(QStringLiteral("Korvane.mdb"));
  TAdoConnection first;
  TAdoConnection second;
  EXPECT_NE(first.ConnectionName(), second.ConnectionName());
  for (TAdoConnection* connection : {&first, &second}) {
    connection->SetFileName(QStringLiteral("Korvane.mdb"));
    connection->Open();
  }
  TAdoQuery writer(first);
  writer.SetSQL(QStringLiteral("UPDATE ConfigTable SET Pri = 9"));
  EXPECT_EQ(writer.ExecSQL(), 1);
  TAdoQuery reader(second);
  reader.SetSQL(QStringLiteral("SELECT * FROM ConfigTable"));
  reader.Open();
  EXPECT_EQ(reader.FieldValue("Pri").toInt(), 9);
}

// Each case pairs SQL text with the parameter names expected from it. A name repeated in another
// case counts once and keeps its first spelling, so :X and :x give only X. Colons inside '...',
// "..." or [...] are not parameters, so '12:30' adds nothing.
TEST(ParameterTest, NamesAreTheColonMarkedWordsOutsideQuotes) {
  struct TCase {
    const char* Text;
    QStringList Names;
  };
  const TCase cases[] = {
      {"SELECT * FROM ConfigTable", {}},
      {"UPDATE ConfigTable SET RS485Baud = :BaudIndex", {"BaudIndex"}},
      {"INSERT INTO T(a, b) VALUES(:A, :B_2)", {"A", "B_2"}},
      {"UPDATE T SET a = :X, b = :x WHERE c = :Y", {"X", "Y"}},
      {"UPDATE T SET a = ':no', \"b:no\" = 1, [c:no] = :Yes", {"Yes"}},
      {"SELECT a FROM T WHERE t = '12:30' AND b = :B", {"B"}},
  };
  TTempCwd cwd;
  // ParamNames needs no open database; this connection is never given a file.
  TAdoConnection connection;
  TAdoQuery query(connection);
  for (const TCase& c : cases) {
    query.SetSQL(QString::fromLatin1(c.Text));
    EXPECT_EQ(query.ParamNames(), c.Names) << c.Text;
  }
}

// An unknown name raises at SetParam. A parameter left without a value raises at ExecSQL. Once all
// three are set, only row b changes, to Angle 5 and Interv 7.
TEST_F(QueryTest, ParametersAreBoundByNameAndMustAllHaveValues) {
  Query.SetSQL("UPDATE NodeTable SET Angle = :Angle, Interv = :Interv WHERE NodeName = :NodeName");
  EXPECT_EQ(MessageOf([&] { Query.SetParam("Nope", 1); }), "Parameter 'Nope' not found");
  Query.SetParam("NodeName", "b");
  Query.SetParam("Interv", 7);
  EXPECT_EQ(MessageOf([&] { Query.ExecSQL(); }), "No value given for parameter 'Angle'");
  Query.SetParam("angle", 5);  // names are not case-sensitive
  EXPECT_EQ(Query.ExecSQL(), 1);
  EXPECT_EQ(Sql.Rows("SELECT Angle, Interv FROM NodeTable WHERE NodeName = 'b'", {"Angle", "Interv"}),
            QVector<QVariantList>({{5, 7}}));
}

// The messages are the engine's own, for a missing table, a missing column and a NOT NULL
// violation. A failed Open leaves the query inactive.
TEST_F(QueryTest, EngineErrorsCarryTheEngineText) {
  Query.SetSQL("SELECT * FROM NoSuchTable");
  EXPECT_EQ(MessageOf([&] { Query.Open(); }), "no such table: NoSuchTable");
  EXPECT_FALSE(Query.Active());
  Query.SetSQL("UPDATE NodeTable SET Nope = 1");
  EXPECT_EQ(MessageOf([&] { Query.ExecSQL(); }), "no such column: Nope");
  Query.SetSQL("INSERT INTO NodeTable(NodeName) VALUES(NULL)");
  EXPECT_EQ(MessageOf([&] { Query.ExecSQL(); }), "NOT NULL constraint failed: NodeTable.NodeName");
}

// Ordered by Addr descending, the rows come back c, b, a, and field names match regardless of
// case. Past the last row, reading a field raises instead of repeating that row. An empty table
// gives a count of 0 and Eof at once.
TEST_F(QueryTest, OpenFetchesEveryRowSoTheCountIsExact) {
  Query.SetSQL("SELECT * FROM NodeTable ORDER BY Addr DESC");
  Query.Open();
  EXPECT_TRUE(Query.Active());
  EXPECT_EQ(Query.RecordCount(), 3);
  QStringList names;
  for (; !Query.Eof(); Query.Next()) names << Query.FieldValue("nodename").toString();
  EXPECT_EQ(names, QStringList({"c", "b", "a"}));
  EXPECT_EQ(MessageOf([&] { Query.FieldValue("NodeName"); }), "the result set has no current row");
  EXPECT_EQ(MessageOf([&] { Query.FieldValue("__nothing"); }), "Field '__nothing' not found");

  Query.SetSQL("SELECT * FROM InsTable");
  Query.Open();
  EXPECT_EQ(Query.RecordCount(), 0);
  EXPECT_TRUE(Query.Eof());
}

// Next moves the cursor from a to b. The edited value is visible before Post, Post costs exactly
// one statement, and rows a and c keep their names.
TEST_F(QueryTest, EditPostUpdatesOnlyTheCurrentRow) {
  Query.SetSQL("SELECT * FROM NodeTable ORDER BY ID");
  Query.Open();
  Query.Next();
  const long before = Connection.StatementCount();
  Query.Edit();
  Query.SetFieldValue("NodeName", "B");
  Query.SetFieldValue("Angle", 21);
  EXPECT_EQ(Query.FieldValue("NodeName").toString(), "B");
  Query.Post();
  EXPECT_EQ(Connection.StatementCount() - before, 1);
  EXPECT_EQ(Query.FieldValue("Angle").toInt(), 21);
  EXPECT_EQ(NodeNames(), QStringList({"a", "B", "c"}));
  EXPECT_EQ(Sql.Value("SELECT Angle AS V FROM NodeTable WHERE NodeName = 'B'").toInt(), 21);
}

// With rows 1 to 3 present, Post inserts with one statement. The new row becomes the current
// fourth row of the result set and carries the ID 4 that the engine assigned.
TEST_F(QueryTest, AppendPostInsertsAndTheRowJoinsTheResultSetAtItsEnd) {
  Query.SetSQL("SELECT * FROM NodeTable ORDER BY ID");
  Query.Open();
  const long before = Connection.StatementCount();
  Query.Append();
  for (const char* column : {"Channel", "Addr", "Angle", "Interv"}) Query.SetFieldValue(column, 4);
  Query.SetFieldValue("NodeName", "d");
  Query.Post();
  EXPECT_EQ(Connection.StatementCount() - before, 1);
  EXPECT_EQ(Query.RecordCount(), 4);
  EXPECT_EQ(Query.FieldValue("NodeName").toString(), "d");
  EXPECT_EQ(Query.FieldValue("ID").toInt(), 4);  // the engine's key is in the result set too
  EXPECT_EQ(NodeNames(), QStringList({"a", "b", "c", "d"}));
}

// Deleting a leaves the cursor on b with two rows. After Next to c, deleting the last row leaves
// no following row, so Eof holds and only b remains in the file.
TEST_F(QueryTest, DeleteRemovesTheRowAndTheCursorStandsOnTheFollowingOne) {
  Query.SetSQL("SELECT * FROM NodeTable ORDER BY ID");
  Query.Open();
  Query.Delete();
  EXPECT_EQ(Query.RecordCount(), 2);
  EXPECT_EQ(Query.FieldValue("NodeName").toString(), "b");
  Query.Next();
  Query.Delete();
  EXPECT_TRUE(Query.Eof());
  EXPECT_EQ(NodeNames(), QStringList({"b"}));
}

// The result set still holds row a after Sql deleted it, so Post raises instead of changing
// nothing. Reopening reads the rows afresh, which leaves b current; b is then deleted behind the
// query, so Delete raises.
TEST_F(QueryTest, ChangesToARowThatIsGoneRaise) {
  Query.SetSQL("SELECT * FROM NodeTable ORDER BY ID");
  Query.Open();
  Sql.Exec("DELETE FROM NodeTable WHERE NodeName = 'a'");
  Query.Edit();
  Query.SetFieldValue("Angle", 1);
  EXPECT_EQ(MessageOf([&] { Query.Post(); }), "the row to be updated is no longer in the table");
  Query.SetSQL("SELECT * FROM NodeTable ORDER BY ID");
  Query.Open();
  Sql.Exec("DELETE FROM NodeTable WHERE NodeName = 'b'");
  EXPECT_EQ(MessageOf([&] { Query.Delete(); }), "the row to be deleted is no longer in the table");
}

// RecordCount before Open raises. A result set with no table behind it refuses Edit, and the
// message quotes its SQL. SetFieldValue outside Edit or Append raises, and Next refuses to leave a
// row with unposted changes.
TEST_F(QueryTest, MisusedResultSetsRaiseInsteadOfGuessing) {
  Query.SetSQL("SELECT last_insert_rowid() AS ID");
  EXPECT_EQ(MessageOf([&] { Query.RecordCount(); }), "the query has no open result set");
  Query.Open();
  EXPECT_EQ(Query.RecordCount(), 1);
  EXPECT_EQ(MessageOf([&] { Query.Edit(); }), "the result set of \"SELECT last_insert_rowid() AS ID\" cannot be changed");

  Query.SetSQL("SELECT * FROM NodeTable");
  Query.Open();
  EXPECT_EQ(MessageOf([&] { Query.SetFieldValue("Angle", 1); }),
            "the result set is not being edited; call Edit or Append first");
  Query.Edit();
  EXPECT_EQ(MessageOf([&] { Query.Next(); }), "the current row has changes that are not posted");
}

// For true and then false, a bool parameter is stored as integer 1 or 0, which typeof confirms,
// and reading it back with toBool gives the same value.
TEST_F(QueryTest, BooleansAreStoredAsOneAndZeroAndReadBackAsBooleans) {
  for (const bool value : {true, false}) {
    Query.SetSQL("UPDATE ConfigTable SET AutoRpt = :AutoRpt");
    Query.SetParam("AutoRpt", value);
    EXPECT_EQ(Query.ExecSQL(), 1);
    EXPECT_EQ(Sql.Rows("SELECT typeof(AutoRpt) AS T, AutoRpt AS V FROM ConfigTable", {"T", "V"}),
              QVector<QVariantList>({{"integer", value ? 1 : 0}}));
    Query.SetSQL("SELECT * FROM ConfigTable");
    Query.Open();
    EXPECT_EQ(Query.FieldValue("AutoRpt").toBool(), value);
  }
}

// The first pass deletes all three rows and rolls back, so the names return. The second pass runs
// the same DELETE, still set on Query, and commits, which empties the table.
TEST_F(QueryTest, RollbackUndoesEveryChangeOfTheTransaction) {
  Connection.BeginTrans();
  Query.SetSQL("DELETE FROM NodeTable");
  EXPECT_EQ(Query.ExecSQL(), 3);
  Connection.RollbackTrans();
  EXPECT_EQ(NodeNames(), QStringList({"a", "b", "c"}));
  Connection.BeginTrans();
  EXPECT_EQ(Query.ExecSQL(), 3);
  Connection.CommitTrans();
  EXPECT_TRUE(NodeNames().isEmpty());
}

// With nested BeginTrans calls, an inner commit does not make changes permanent; the outer
// rollback undoes both deletions.
TEST_F(QueryTest, ATransactionInsideAnotherBelongsToTheOuterOne) {
  Connection.BeginTrans();
  Query.SetSQL("DELETE FROM NodeTable WHERE NodeName = 'a'");
  EXPECT_EQ(Query.ExecSQL(), 1);
  Connection.BeginTrans();
  Query.SetSQL("DELETE FROM NodeTable WHERE NodeName = 'b'");
  EXPECT_EQ(Query.ExecSQL(), 1);
  Connection.CommitTrans();
  Connection.RollbackTrans();
  EXPECT_EQ(NodeNames(), QStringList({"a", "b", "c"})) << "the outer rollback undoes the inner commit too";

  // Here the inner rollback undoes only the deletion of b, and the outer commit keeps the deletion
  // of a, leaving b and c.
  Connection.BeginTrans();
  Query.SetSQL("DELETE FROM NodeTable WHERE NodeName = 'a'");
  Query.ExecSQL();
  Connection.BeginTrans();
  Query.SetSQL("DELETE FROM NodeTable WHERE NodeName = 'b'");
  Query.ExecSQL();
  Connection.RollbackTrans();
  Connection.CommitTrans();
  EXPECT_EQ(NodeNames(), QStringList({"b", "c"})) << "the inner rollback undoes only its own changes";

  // After a balanced Begin/Commit pair, an extra CommitTrans has nothing to commit and raises.
  Connection.BeginTrans();
  Connection.CommitTrans();
  EXPECT_EQ(MessageOf([&] { Connection.CommitTrans(); }), "cannot commit - no transaction is active");
}

}  // namespace
