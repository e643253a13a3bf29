// The run limits in the database file, against real SQLite files in a
// temporary directory: an older file gets LimitTable when the program opens
// it and keeps its data, the limits go in and come back whole, a failed
// replace leaves the table as it was, and hostile values raise an error that
// names the column.
#include <gtest/gtest.h>

#include <functional>

#include "data.h"
#include "hostiledatabase.h"
#include "schema.h"
#include "sqlfile.h"
#include "testsupport.h"

namespace {

// The three tables as the first files had them, with one configuration row,
// two nodes and two instruction words.
const QStringList OriginalFile = {
    "CREATE TABLE ConfigTable (COMPort TEXT NOT NULL, ViewFlag INTEGER NOT NULL, RS485Baud INTEGER NOT NULL, "
    "CANBaud INTEGER NOT NULL, IsExtID BOOLEAN NOT NULL, Pri INTEGER NOT NULL, AutoStart BOOLEAN NOT NULL, "
    "AutoRpt BOOLEAN NOT NULL, PWMRpt BOOLEAN NOT NULL, MakePos BOOLEAN NOT NULL)",
    "CREATE TABLE NodeTable (ID INTEGER PRIMARY KEY AUTOINCREMENT, NodeName TEXT NOT NULL, Channel INTEGER NOT "
    "NULL, Addr INTEGER NOT NULL, Angle INTEGER NOT NULL, Interv INTEGER NOT NULL)",
    "CREATE TABLE InsTable (\"Index\" INTEGER NOT NULL, InsType INTEGER NOT NULL, Channel_CountIndex INTEGER NOT "
    "NULL, Addr_InsIndex INTEGER NOT NULL, PWM_Delay_Count INTEGER NOT NULL)",
    "INSERT INTO ConfigTable VALUES ('COM3', 7, 2, 3, 1, 4, 0, 1, 1, 0)",
    "INSERT INTO NodeTable (NodeName, Channel, Addr, Angle, Interv) VALUES ('Grip', 1, 5, 90, 500)",
    "INSERT INTO NodeTable (NodeName, Channel, Addr, Angle, Interv) VALUES ('Wrist', 2, 6, 45, 300)",
    "INSERT INTO InsTable VALUES (0, 1, 1, 5, 900)",
    "INSERT INTO InsTable VALUES (1, 15, 0, 0, 0)",
};

// The LimitTable columns, in the order that the hostile rows' VALUES lists give them.
const QStringList LimitColumns = {"Channel", "Addr", "MaxTemp", "MaxCurrent", "SilenceMs", "Consecutive"};

// Makes the file with an empty-file-then-SQL sequence, as a tool of the time
// did.
void MakeOriginalFile(const QString& fileName) {
  // NewOnly makes the open fail if the file already exists. SQLite takes the empty file as a new
  // database, and the statements make the three tables and their rows.
  QFile file(fileName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
  file.close();
  TSqlFile sql(fileName);
  for (const QString& statement : OriginalFile) sql.Exec(statement);
}

// A statement that gives every row of the table as one text R: its rowid
// and each column quoted as SQL would write it.
QString QuotedRows(TSqlFile& sql, const QString& table, const QString& order = "rowid") {
  QStringList parts = {"quote(rowid)"};
  for (const QVariantList& column :
       sql.Rows(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table), {"name"}))
    parts << QStringLiteral("quote(\"%1\")").arg(column[0].toString());
  // order defaults to rowid. LimitRows passes "Channel, Addr", and an ascending sort puts NULLs
  // first, so the default row leads.
  return QStringLiteral("SELECT %1 AS R FROM %2 ORDER BY %3").arg(parts.join(" || ' ' || "), table, order);
}

QStringList Texts(const QVector<QVariantList>& rows) {
  QStringList texts;
  // Takes the first column of each row as text; a row with no columns gives an empty text.
  for (const QVariantList& row : rows) texts << row.value(0).toString();
  return texts;
}

// Every table's columns with their declared types and defaults, then every
// row of every table: what must not change when the file is brought up to
// date.
QStringList Contents(const QString& fileName, const QStringList& tables) {
  // For each table: one line per column as "table: name type default", then one line per row. A
  // column without a default ends in a space, as in "LimitTable: Channel INTEGER ", while
  // "LimitTable: Consecutive INTEGER 1" shows the default 1.
  TSqlFile sql(fileName);
  QStringList lines;
  for (const QString& table : tables) {
    for (const QVariantList& column :
         sql.Rows(QStringLiteral("SELECT name, type, dflt_value FROM pragma_table_info('%1')").arg(table),
                  {"name", "type", "dflt_value"}))
      lines << table + ": " + column[0].toString() + " " + column[1].toString() + " " + column[2].toString();
    for (const QString& row : Texts(sql.Rows(QuotedRows(sql, table), {"R"}))) lines << table + " row " + row;
  }
  return lines;
}

QStringList OriginalTables() { return {"ConfigTable", "NodeTable", "InsTable"}; }

// std::nullopt is a limit that is off, which the table stores as NULL.
TLimitValues Values(std::optional<int> temp, std::optional<double> current, std::optional<int> silence,
                    int consecutive) {
  TLimitValues v;
  v.MaxTemp = temp;
  v.MaxCurrent = current;
  v.SilenceMs = silence;
  v.Consecutive = consecutive;
  return v;
}

// A default set and two overrides, for channel 1 address 5 and channel 2 address 6, mixing limits
// on and off.
TLimitSet SampleLimits() {
  return {Values(80, 3.25, 2000, 3),
          {{1, 5, Values(95, std::nullopt, std::nullopt, 1)}, {2, 6, Values(std::nullopt, 0.5, 100, 10)}}};
}

// Values at the ends of the ranges that WriteLimits accepts: -40 and 127 for temperature, 0.01 and
// 327.67 for current, 100 and 3600000 for silence. The one override is at address 0x7F, the row
// the trigger in the replace test refuses.
TLimitSet OtherLimits() { return {Values(-40, 327.67, 3600000, 1), {{2, 0x7F, Values(127, 0.01, 100, 2)}}}; }

// Members start in declaration order, and the order matters. Cwd moves into the temporary
// directory, the comma expression in Created makes Korvane.mdb there, Sql opens it, and Opened
// opens the store on it last. Reordered, Sql or Mod would open a file not yet made.
struct TOpenedStore {
  TTempCwd Cwd;
  const bool Created = (CreateDatabaseFile(QStringLiteral("Korvane.mdb")), true);
  TSqlFile Sql{QStringLiteral("Korvane.mdb")};
  TDataMod Mod;
  const bool Opened = (Mod.DataModuleCreate(), true);

  // Each row as "Channel Addr MaxTemp MaxCurrent SilenceMs Consecutive", NULL for no value.
  QStringList LimitRows() {
    QStringList rows;
    // section(' ', 1) drops the leading rowid, so rows compare by their values whatever rowids the
    // writes gave them.
    for (const QString& row : Texts(Sql.Rows(QuotedRows(Sql, "LimitTable", "Channel, Addr"), {"R"})))
      rows << row.section(' ', 1);
    return rows;
  }
};

// ---------------------------------------------------------------------------
// Bringing an older file up to date

// What the original tables hold once the file is up to date: ConfigTable
// has the Verify column, on in its row; everything else is as it was.
QStringList WithVerifyOn(QStringList contents) {
  // The Verify line goes right after MakePos's, because the added column follows MakePos, the last
  // of ConfigTable's first columns, and its default is 1.
  const int makePos = static_cast<int>(contents.indexOf("ConfigTable: MakePos BOOLEAN "));
  contents.insert(makePos + 1, "ConfigTable: Verify BOOLEAN 1");
  for (QString& line : contents) {
    // Each ConfigTable row gains the Verify value 1 at its end.
    if (line.startsWith("ConfigTable row ")) line += " 1";
  }
  return contents;
}

TEST(LimitSchema, AnOlderFileGetsAnEmptyLimitTableOnOpenAndKeepsEverythingElse) {
  TTempCwd cwd;
  MakeOriginalFile("Korvane.mdb");
  const QStringList before = Contents("Korvane.mdb", OriginalTables());
  // check takes an older file as usable, while PendingAdditions lists the two parts the program
  // would add.
  EXPECT_TRUE(CheckDatabaseFile("Korvane.mdb").isEmpty()) << "an older file is usable as it is";
  EXPECT_EQ(PendingAdditions("Korvane.mdb"), QStringList({"column ConfigTable.Verify", "table LimitTable"}));

  TDataMod mod;
  // Opening the file through the store is what adds them.
  mod.DataModuleCreate();
  // The first tables keep every column and row; only the Verify column and its value are new.
  EXPECT_EQ(Contents("Korvane.mdb", OriginalTables()), WithVerifyOn(before));
  EXPECT_EQ(Contents("Korvane.mdb", {"LimitTable"}),
            QStringList({"LimitTable: Channel INTEGER ", "LimitTable: Addr INTEGER ", "LimitTable: MaxTemp INTEGER ",
                         "LimitTable: MaxCurrent REAL ", "LimitTable: SilenceMs INTEGER ",
                         "LimitTable: Consecutive INTEGER 1"}));
  EXPECT_TRUE(PendingAdditions("Korvane.mdb").isEmpty());
  TLimitSet limits = SampleLimits();
  // limits starts filled with SampleLimits, so an empty result shows that ReadLimits replaced the
  // whole set.
  ASSERT_TRUE(mod.ReadLimits(limits));
  EXPECT_EQ(limits, TLimitSet{}) << "every limit off";
  TConfigStu config;
  // Verify starts false, so reading true shows the value came from the file.
  config.Verify = false;
  ASSERT_TRUE(mod.ReadConfig(config));
  EXPECT_EQ(config.COMPort, "COM3");
  EXPECT_TRUE(config.Verify) << "Program verifies, as the box is on by design";

  const QStringList upToDate = Contents("Korvane.mdb", OriginalTables() + QStringList{"LimitTable"});
  TDataMod again;
  // Counted after construction and before DataModuleCreate. The difference is the statements that
  // opening takes: four, one per table, for a file already up to date.
  const long statements = again.ADOConnection1.StatementCount();
  again.DataModuleCreate();
  EXPECT_EQ(Contents("Korvane.mdb", OriginalTables() + QStringList{"LimitTable"}), upToDate);
  EXPECT_EQ(again.ADOConnection1.StatementCount() - statements, 4) << "one look at each table, nothing written";
}

// The schema as a later version might have it: a column added to
// ConfigTable is one more entry.
QVector<TSchemaTable> WithALaterColumn() {
  QVector<TSchemaTable> tables = SchemaTables();
  // Entry 0 is ConfigTable, as the Shade column read back from ConfigTable below shows.
  tables[0].Columns.push_back({"Shade", "INTEGER NOT NULL DEFAULT 3", true});
  return tables;
}

TEST(LimitSchema, AnAddedColumnIsOneEntryAndExistingRowsGetItsDefault) {
  TTempCwd cwd;
  MakeOriginalFile("Korvane.mdb");
  const QStringList nodesAndProgram = Contents("Korvane.mdb", {"NodeTable", "InsTable"});
  TAdoConnection connection;
  connection.SetFileName("Korvane.mdb");
  connection.Open();
  BringUpToDate(connection, WithALaterColumn());
  TSqlFile sql("Korvane.mdb");
  // The existing row takes Shade's default 3 and Verify's 1, and its other values stay.
  EXPECT_EQ(sql.Rows("SELECT COMPort, Pri, Verify, Shade FROM ConfigTable", {"COMPort", "Pri", "Verify", "Shade"}),
            (QVector<QVariantList>{{"COM3", 4, 1, 3}}));
  // LimitTable is added in the same pass, empty.
  EXPECT_EQ(sql.Value("SELECT count(*) AS V FROM LimitTable").toInt(), 0);
  EXPECT_EQ(Contents("Korvane.mdb", {"NodeTable", "InsTable"}), nodesAndProgram);
}

TEST(LimitSchema, TheAdditionsAreMadeInOneTransaction) {
  TTempCwd cwd;
  MakeOriginalFile("Korvane.mdb");
  const QStringList before = Contents("Korvane.mdb", OriginalTables());
  TAdoConnection connection;
  connection.SetFileName("Korvane.mdb");
  connection.Open();
  // A table added after LimitTable whose statement the engine refuses: it
  // fails once LimitTable has been made.
  QVector<TSchemaTable> tables = SchemaTables();
  tables.push_back({"Later", {{"Broken", "NOT A TYPE (((", false}}, true});
  // MessageOf gives the text of the error the call raises.
  const QString error = MessageOf([&] { BringUpToDate(connection, tables); });
  EXPECT_TRUE(error.startsWith("cannot add the newer tables and columns to Korvane.mdb: ")) << error.toStdString();
  // Both additions are still pending, so the LimitTable made before the failure was undone with
  // the rest.
  EXPECT_EQ(PendingAdditions("Korvane.mdb"), QStringList({"column ConfigTable.Verify", "table LimitTable"}));
  EXPECT_EQ(Contents("Korvane.mdb", OriginalTables()), before);
  // With the default schema, the same connection then brings the file up to date.
  EXPECT_NO_THROW(BringUpToDate(connection)) << "the connection is usable afterwards";
  EXPECT_TRUE(PendingAdditions("Korvane.mdb").isEmpty());
}

TEST(LimitSchema, OriginalPartsThatAreMissingAreNeverMade) {
  TTempCwd cwd;
  MakeOriginalFile("Korvane.mdb");
  // InsTable is one of the first tables, so opening does not remake it. check reports it, and it
  // is not counted among the pending additions.
  TSqlFile("Korvane.mdb").Exec("DROP TABLE InsTable");
  TDataMod mod;
  mod.DataModuleCreate();
  EXPECT_EQ(CheckDatabaseFile("Korvane.mdb"), QStringList{"missing table InsTable"});
  EXPECT_TRUE(PendingAdditions("Korvane.mdb").isEmpty());
}

TEST(LimitSchema, ANewFileHasAnEmptyLimitTable) {
  TOpenedStore store;
  EXPECT_TRUE(store.LimitRows().isEmpty());
  EXPECT_TRUE(CheckDatabaseFile("Korvane.mdb").isEmpty());
  EXPECT_TRUE(PendingAdditions("Korvane.mdb").isEmpty());
}

// ---------------------------------------------------------------------------
// Store operations

TEST(LimitStore, TheLimitsComeBackAsWrittenWithNullForEveryLimitOff) {
  TOpenedStore store;
  ASSERT_TRUE(store.Mod.WriteLimits(SampleLimits()));
  // The default row has NULL Channel and Addr and sorts first; each limit that is off is NULL.
  EXPECT_EQ(store.LimitRows(), QStringList({"NULL NULL 80 3.25 2000 3", "1 5 95 NULL NULL 1", "2 6 NULL 0.5 100 10"}));
  TLimitSet read;
  ASSERT_TRUE(store.Mod.ReadLimits(read));
  EXPECT_EQ(read, SampleLimits());

  ASSERT_TRUE(store.Mod.WriteLimits(OtherLimits()));
  ASSERT_TRUE(store.Mod.ReadLimits(read));
  EXPECT_EQ(read, OtherLimits());

  // An empty set empties the table and reads back as TLimitSet{}.
  ASSERT_TRUE(store.Mod.WriteLimits({}));
  ASSERT_TRUE(store.Mod.ReadLimits(read));
  EXPECT_EQ(read, TLimitSet{});
}

TEST(LimitStore, AReplaceThatFailsMidwayLeavesTheTableAsItWas) {
  TOpenedStore store;
  ASSERT_TRUE(store.Mod.WriteLimits(SampleLimits()));
  const QStringList before = store.LimitRows();
  // The trigger refuses the insert with Addr 127, the only override in OtherLimits, so the replace
  // fails partway.
  store.Sql.Exec(
      "CREATE TRIGGER refuse_last BEFORE INSERT ON LimitTable WHEN NEW.Addr = 127 "
      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  EXPECT_EQ(MessageOf([&] { store.Mod.WriteLimits(OtherLimits()); }), "refused by the test");
  // The rows are those of SampleLimits again, so the whole replace was undone.
  EXPECT_EQ(store.LimitRows(), before);
  TLimitSet read;
  ASSERT_TRUE(store.Mod.ReadLimits(read));
  EXPECT_EQ(read, SampleLimits());
  store.Sql.Exec("DROP TRIGGER refuse_last");
  // Once the trigger is gone, the same store writes the set that was refused before.
  EXPECT_TRUE(store.Mod.WriteLimits(OtherLimits())) << "the store works on after the failure";
}

TEST(LimitStore, ASetThatCouldNotBeReadBackIsRefusedBeforeAnythingIsWritten) {
  struct TCase {
    std::function<void(TLimitSet&)> Spoil;
    const char* Error;
  };
  // Addresses print in hexadecimal, so address 256 shows as 100. Channel 1 shows as CAN and
  // channel 2 as RS485. Each case spoils a fresh copy of SampleLimits, where Overrides[0] is node
  // CAN 5 and Overrides[1] is RS485 6.
  const TCase cases[] = {
      {[](TLimitSet& s) { s.Default.MaxTemp = 128; },
       "the run limits are not stored: Max temperature of the default: 128 is out of range -40 to 127"},
      {[](TLimitSet& s) { s.Overrides[1].Values.MaxCurrent = 400; },
       "the run limits are not stored: Max current of node (RS485 6): 400 is out of range 0.01 to 327.67"},
      {[](TLimitSet& s) { s.Overrides[0].Values.Consecutive = 0; },
       "the run limits are not stored: Consecutive reports of node (CAN 5): 0 is out of range 1 to 10"},
      {[](TLimitSet& s) { s.Overrides.push_back(s.Overrides[0]); },
       "the run limits are not stored: two overrides for node (CAN 5)"},
      {[](TLimitSet& s) { s.Overrides[0].Addr = 256; },
       "the run limits are not stored: no report comes from node (CAN 100)"},
  };
  TOpenedStore store;
  ASSERT_TRUE(store.Mod.WriteLimits(SampleLimits()));
  const QStringList before = store.LimitRows();
  for (const TCase& c : cases) {
    TLimitSet spoiled = SampleLimits();
    c.Spoil(spoiled);
    // Every refusal comes before any write, so the rows stay as SampleLimits left them.
    EXPECT_EQ(MessageOf([&] { store.Mod.WriteLimits(spoiled); }), c.Error);
    EXPECT_EQ(store.LimitRows(), before) << c.Error;
  }
}

// ---------------------------------------------------------------------------
// Hostile files

TEST(LimitStore, HostileValuesRaiseAnErrorNamingTheColumnAndLeaveTheSetAlone) {
  struct TCase {
    const char* Rows;  // VALUES of rows (Channel, Addr, MaxTemp, MaxCurrent, SilenceMs, Consecutive)
    const char* Error;
  };
  // Some cases check only part of the message and leave the printed value out.
  const TCase cases[] = {
      {"(NULL, NULL, 'hot', NULL, NULL, 1)", "the value 'hot' of column MaxTemp is not a whole number"},
      {"(NULL, NULL, 80.5, NULL, NULL, 1)", "the value '80.5' of column MaxTemp is not a whole number"},
      {"(NULL, NULL, 500, NULL, NULL, 1)", "the value '500' of column MaxTemp is out of range -40 to 127"},
      {"(NULL, NULL, -41, NULL, NULL, 1)", "the value '-41' of column MaxTemp is out of range -40 to 127"},
      {"(NULL, NULL, 99999999999999999999999, NULL, NULL, 1)", "column MaxTemp is not a whole number"},
      {"(NULL, NULL, NULL, 'lots', NULL, 1)", "the value 'lots' of column MaxCurrent is not a number"},
      {"(NULL, NULL, NULL, x'00ff', NULL, 1)", "column MaxCurrent is not a number"},
      {"(NULL, NULL, NULL, 9e999, NULL, 1)", "column MaxCurrent is not a number"},
      {"(NULL, NULL, NULL, 0, NULL, 1)", "the value '0' of column MaxCurrent is out of range 0.01 to 327.67"},
      {"(NULL, NULL, NULL, 327.68, NULL, 1)", "the value '327.68' of column MaxCurrent is out of range 0.01 to 327.67"},
      {"(NULL, NULL, NULL, NULL, 99, 1)", "the value '99' of column SilenceMs is out of range 100 to 3600000"},
      {"(NULL, NULL, NULL, NULL, 3600001, 1)", "of column SilenceMs is out of range 100 to 3600000"},
      {"(NULL, NULL, NULL, NULL, NULL, NULL)", "the column Consecutive holds no value"},
      {"(NULL, NULL, NULL, NULL, NULL, 11)", "the value '11' of column Consecutive is out of range 1 to 10"},
      {"(NULL, NULL, NULL, NULL, NULL, 'twice')", "the value 'twice' of column Consecutive is not a whole number"},
      {"(NULL, 5, 80, NULL, NULL, 1)", "the column Channel holds no value while Addr holds one"},
      {"(1, NULL, 80, NULL, NULL, 1)", "the column Addr holds no value while Channel holds one"},
      {"(300, 5, 80, NULL, NULL, 1)", "the value '300' of column Channel is not a bus code from -128 to 127"},
      {"(1, -1, 80, NULL, NULL, 1)", "the value '-1' of column Addr is not a bus address from 0 to 255"},
      {"('CAN', 5, 80, NULL, NULL, 1)", "the value 'CAN' of column Channel is not a bus code"},
      {"(NULL, NULL, 80, NULL, NULL, 1), (NULL, NULL, 90, NULL, NULL, 1)",
       "two rows hold NULL in the columns Channel and Addr"},
      {"(1, 5, 80, NULL, NULL, 1), (1, 5, 90, NULL, NULL, 1)", "two rows hold Channel 1 and Addr 5"},
  };
  // Each case gets a store of its own in a new directory, so one case's rows never meet the
  // next's.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rows);
    TOpenedStore store;
    // LimitTable is rebuilt by the statements from hostile::LooseTable, with the LimitColumns in
    // that order, and the case's rows go in as written.
    for (const QString& s : hostile::LooseTable("LimitTable", LimitColumns.join(", "))) store.Sql.Exec(s);
    store.Sql.Exec(QStringLiteral("INSERT INTO LimitTable VALUES %1").arg(c.Rows));
    TLimitSet limits = SampleLimits();
    const QString error = MessageOf([&] { store.Mod.ReadLimits(limits); });
    EXPECT_TRUE(error.startsWith("LimitTable: ")) << error.toStdString();
    EXPECT_TRUE(error.contains(c.Error)) << error.toStdString();
    // A failed read leaves the set as it was, with no part of the bad table in it.
    EXPECT_EQ(limits, SampleLimits());
  }
}

TEST(LimitStore, ValuesOfAnotherTypeThatMeanTheSameAreTaken) {
  TOpenedStore store;
  for (const QString& s : hostile::LooseTable("LimitTable", LimitColumns.join(", "))) store.Sql.Exec(s);
  // Values of another type that mean the same number: 80.0 and 5.0 as reals, '2000', '3', '1' and
  // '2.5' as text, and 3 as a whole number in the current column.
  store.Sql.Exec("INSERT INTO LimitTable VALUES (NULL, NULL, 80.0, 3, '2000', '3'), ('1', 5.0, NULL, '2.5', NULL, 1)");
  TLimitSet limits;
  ASSERT_TRUE(store.Mod.ReadLimits(limits));
  // Each is read as the number it means, and the NULL columns as limits that are off.
  EXPECT_EQ(limits, (TLimitSet{Values(80, 3.0, 2000, 3), {{1, 5, Values(std::nullopt, 2.5, std::nullopt, 1)}}}));
}

// ---------------------------------------------------------------------------
// The database tool

class LimitTool : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(qEnvironmentVariable("KORVANE_DB").isEmpty()) << "KORVANE_DB is not set"; }
  TProcessRun Run(const QStringList& args) { return RunProcess(qEnvironmentVariable("KORVANE_DB"), args, Cwd.Path()); }
  TTempCwd Cwd;
};

TEST_F(LimitTool, InitMakesTheLimitTableEmpty) {
  // init already makes LimitTable, empty, and leaves nothing pending.
  ASSERT_EQ(Run({"init"}).ExitCode, 0);
  EXPECT_EQ(TSqlFile("Korvane.mdb").Value("SELECT count(*) AS V FROM LimitTable").toInt(), 0);
  EXPECT_TRUE(PendingAdditions("Korvane.mdb").isEmpty());
}

TEST_F(LimitTool, CheckCallsAnOlderFileUsableAndSaysWhatTheProgramWillAdd) {
  MakeOriginalFile("Korvane.mdb");
  const TProcessRun check = Run({"check"});
  // check exits 0 on the older file and lists each addition on standard output, not as an error.
  EXPECT_EQ(check.ExitCode, 0) << check.Err.toStdString();
  EXPECT_EQ(check.Out,
            "Korvane.mdb: ok\n"
            "Korvane.mdb: the program adds column ConfigTable.Verify when it opens the file\n"
            "Korvane.mdb: the program adds table LimitTable when it opens the file\n");
  EXPECT_EQ(check.Err, "");
  // Both additions are still pending after check has run.
  EXPECT_EQ(PendingAdditions("Korvane.mdb"), QStringList({"column ConfigTable.Verify", "table LimitTable"}))
      << "check changes nothing";

  // A LimitTable with only two columns is not an addition but a table with columns missing. check
  // then exits 1 and names each of the four.
  TSqlFile("Korvane.mdb").Exec("CREATE TABLE LimitTable (Channel INTEGER, Addr INTEGER)");
  const TProcessRun partial = Run({"check"});
  EXPECT_EQ(partial.ExitCode, 1);
  EXPECT_EQ(partial.Err,
            "korvane-db: Korvane.mdb: missing column LimitTable.MaxTemp\n"
            "korvane-db: Korvane.mdb: missing column LimitTable.MaxCurrent\n"
            "korvane-db: Korvane.mdb: missing column LimitTable.SilenceMs\n"
            "korvane-db: Korvane.mdb: missing column LimitTable.Consecutive\n");
}

}  // namespace
