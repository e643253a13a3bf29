#include "schema.h"

#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QSet>

#include "query.h"

namespace {

const char* const ConfigTableName = "ConfigTable";

using TColumnValues = QVector<QPair<QString, QVariant>>;

// The configuration row as column/value pairs, in the table's column order.
TColumnValues ConfigRowValues(const TConfigStu& config) {
  // The names serve both as columns and as parameter names in InsertStatement, so each must be a
  // plain identifier. Verify is listed, so a new file stores it explicitly rather than taking the
  // column default.
  return {{QStringLiteral("COMPort"), config.COMPort},     {QStringLiteral("ViewFlag"), config.ViewFlag},
          {QStringLiteral("RS485Baud"), config.RS485Baud}, {QStringLiteral("CANBaud"), config.CANBaud},
          {QStringLiteral("IsExtID"), config.IsExtID},     {QStringLiteral("Pri"), config.Pri},
          {QStringLiteral("AutoStart"), config.AutoStart}, {QStringLiteral("AutoRpt"), config.AutoRpt},
          {QStringLiteral("PWMRpt"), config.PWMRpt},       {QStringLiteral("MakePos"), config.MakePos},
          {QStringLiteral("Verify"), config.Verify}};
}

// For two pairs this gives "INSERT INTO ConfigTable (COMPort, ViewFlag) VALUES (:COMPort,
// :ViewFlag)". The names are not quoted here, unlike in CreateTableStatement.
QString InsertStatement(const QString& table, const TColumnValues& values) {
  QStringList columns;
  QStringList params;
  for (const auto& [column, value] : values) {
    columns << column;
    params << ':' + column;
  }
  return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
      .arg(table, columns.join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
}

void InsertRow(TAdoQuery& query, const QString& table, const TColumnValues& values) {
  query.SetSQL(InsertStatement(table, values));
  for (const auto& [column, value] : values) query.SetParam(column, value);
  query.ExecSQL();
}

// Every schema table is created, AddedLater ones included, so a new file has nothing pending. Only
// the configuration row is inserted; LimitTable stays empty.
void CreateTables(TAdoConnection& connection) {
  TAdoQuery query(connection);
  for (const TSchemaTable& table : SchemaTables()) {
    query.SetSQL(CreateTableStatement(table));
    query.ExecSQL();
  }
  InsertRow(query, QString::fromLatin1(ConfigTableName), ConfigRowValues(DefaultConfig()));
}

// Makes an empty file, failing when the name is taken: SQLite treats an
// empty file as an empty database, and creating it exclusively means an
// existing file is never opened for writing.
void CreateEmptyFile(const QString& fileName) {
  // The symlink test is needed because exists() follows links and reports false for a link whose
  // target is missing. NewOnly still guards against a file appearing between the check and the
  // open.
  const QFileInfo info(fileName);
  if (info.exists() || info.isSymLink())
    throw EDatabaseError(QStringLiteral("%1 already exists; it is not overwritten").arg(fileName));
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    throw EDatabaseError(QStringLiteral("cannot create %1: %2").arg(fileName, file.errorString()));
}

// On any failure the transaction is rolled back and the error goes on. CreateDatabaseFile then
// removes the file.
void FillNewFile(const QString& fileName) {
  TAdoConnection connection;
  connection.SetFileName(fileName);
  connection.Open();
  connection.BeginTrans();
  try {
    CreateTables(connection);
    connection.CommitTrans();
  } catch (...) {
    connection.RollbackTrans();
    throw;
  }
}

// Names are lowered so the comparison ignores case, as SQLite does for column names. A table that
// does not exist yields no rows, and so an empty set.
QSet<QString> ColumnsOf(TAdoQuery& query, const QString& table) {
  query.SetSQL(QStringLiteral("SELECT name FROM pragma_table_info(:Table)"));
  query.SetParam(QStringLiteral("Table"), table);
  query.Open();
  QSet<QString> columns;
  for (; !query.Eof(); query.Next()) columns << query.FieldValue(QStringLiteral("name")).toString().toLower();
  return columns;
}

// What a file lacks compared with the schema.
struct TSchemaGaps {
  QStringList Missing;        // parts the program cannot add: "missing table T", "missing column T.C"
  QStringList Additions;      // added parts: "table T", "column T.C"
  QStringList AddStatements;  // the statements that create the added parts
};

QString AddColumnStatement(const TSchemaTable& table, const TSchemaColumn& column) {
  return QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN \"%2\" %3").arg(table.Name, column.Name, column.Definition);
}

// Only columns absent from the file are considered. An AddedLater one becomes an ALTER TABLE
// statement; any other is reported as missing.
void FindColumnGaps(const TSchemaTable& table, const QSet<QString>& present, TSchemaGaps& gaps) {
  for (const TSchemaColumn& column : table.Columns) {
    if (present.contains(column.Name.toLower())) continue;
    if (column.AddedLater) {
      gaps.Additions << QStringLiteral("column %1.%2").arg(table.Name, column.Name);
      gaps.AddStatements << AddColumnStatement(table, column);
    } else {
      gaps.Missing << QStringLiteral("missing column %1.%2").arg(table.Name, column.Name);
    }
  }
}

// An empty column set is read as "no such table", since a SQLite table always has at least one
// column. A table that is added gets its full CREATE statement, so its columns never also show up
// as ALTER statements.
void FindTableGaps(TAdoQuery& query, const TSchemaTable& table, TSchemaGaps& gaps) {
  const QSet<QString> present = ColumnsOf(query, table.Name);
  if (!present.isEmpty()) {
    FindColumnGaps(table, present, gaps);
  } else if (table.AddedLater) {
    gaps.Additions << QStringLiteral("table %1").arg(table.Name);
    gaps.AddStatements << CreateTableStatement(table);
  } else {
    gaps.Missing << QStringLiteral("missing table %1").arg(table.Name);
  }
}

TSchemaGaps FindGaps(TAdoQuery& query, const QVector<TSchemaTable>& tables) {
  TSchemaGaps gaps;
  for (const TSchemaTable& table : tables) FindTableGaps(query, table, gaps);
  return gaps;
}

void AddMissingParts(TAdoConnection& connection, const QVector<TSchemaTable>& tables) {
  TAdoQuery query(connection);
  // Looked at again under the write lock: another process may have added
  // them since the first look.
  for (const QString& statement : FindGaps(query, tables).AddStatements) {
    query.SetSQL(statement);
    query.ExecSQL();
  }
}

// Swallows a failing rollback so that the error which caused it is the one that reaches the
// caller.
void RollbackQuietly(TAdoConnection& connection) {
  try {
    connection.RollbackTrans();
  } catch (const EDatabaseError&) {
  }
}

// An empty table gives "ConfigTable holds 0 rows; the program needs exactly one". A table with
// exactly one row gives no entry.
QStringList ConfigRowProblems(TAdoQuery& query) {
  query.SetSQL(QStringLiteral("SELECT count(*) AS N FROM %1").arg(QString::fromLatin1(ConfigTableName)));
  query.Open();
  const qlonglong rows = query.FieldValue(QStringLiteral("N")).toLongLong();
  if (rows == 1) return {};
  return {QStringLiteral("%1 holds %2 rows; the program needs exactly one")
              .arg(QString::fromLatin1(ConfigTableName))
              .arg(rows)};
}

// The checks come before Open, so a missing path or a folder gets its own message instead of
// whatever the connection would do with it.
void OpenExistingFile(TAdoConnection& connection, const QString& fileName) {
  const QFileInfo info(fileName);
  if (!info.exists()) throw EDatabaseError(QStringLiteral("no such file"));
  if (!info.isFile()) throw EDatabaseError(QStringLiteral("not a file"));
  connection.SetFileName(fileName);
  connection.Open();
}

}  // namespace

// Built once, on the first call. The vector's order sets the order of table creation and of the
// gap reports.
const QVector<TSchemaTable>& SchemaTables() {
  static const QVector<TSchemaTable> tables = {
      {QString::fromLatin1(ConfigTableName),
       {{"COMPort", "TEXT NOT NULL"},
        {"ViewFlag", "INTEGER NOT NULL"},
        {"RS485Baud", "INTEGER NOT NULL"},
        {"CANBaud", "INTEGER NOT NULL"},
        {"IsExtID", "BOOLEAN NOT NULL"},
        {"Pri", "INTEGER NOT NULL"},
        {"AutoStart", "BOOLEAN NOT NULL"},
        {"AutoRpt", "BOOLEAN NOT NULL"},
        {"PWMRpt", "BOOLEAN NOT NULL"},
        {"MakePos", "BOOLEAN NOT NULL"},
        // Whether Program reads back what the board took and compares.
        {"Verify", "BOOLEAN NOT NULL DEFAULT 1", true}}},
      {"NodeTable",
       {{"ID", "INTEGER PRIMARY KEY AUTOINCREMENT"},
        {"NodeName", "TEXT NOT NULL"},
        {"Channel", "INTEGER NOT NULL"},
        {"Addr", "INTEGER NOT NULL"},
        {"Angle", "INTEGER NOT NULL"},
        {"Interv", "INTEGER NOT NULL"}}},
      {"InsTable",
       {{"Index", "INTEGER NOT NULL"},
        {"InsType", "INTEGER NOT NULL"},
        {"Channel_CountIndex", "INTEGER NOT NULL"},
        {"Addr_InsIndex", "INTEGER NOT NULL"},
        {"PWM_Delay_Count", "INTEGER NOT NULL"}}},
      // The run limits: one row per scope, Channel and Addr both NULL for the
      // default, a limit NULL when it is off.
      {"LimitTable",
       {{"Channel", "INTEGER"},
        {"Addr", "INTEGER"},
        {"MaxTemp", "INTEGER"},
        {"MaxCurrent", "REAL"},
        {"SilenceMs", "INTEGER"},
        {"Consecutive", "INTEGER NOT NULL DEFAULT 1"}},
       true},
  };
  return tables;
}

// Every name is quoted: "Index" is an SQL keyword.
QString CreateTableStatement(const TSchemaTable& table) {
  QStringList columns;
  // For example, {"Index", "INTEGER NOT NULL"} becomes "\"Index\" INTEGER NOT NULL".
  for (const TSchemaColumn& column : table.Columns)
    columns << QStringLiteral("\"%1\" %2").arg(column.Name, column.Definition);
  return QStringLiteral("CREATE TABLE \"%1\" (%2)").arg(table.Name, columns.join(QStringLiteral(", ")));
}

TConfigStu DefaultConfig() {
  TConfigStu config;
  config.COMPort = QStringLiteral("COM1");
  config.ViewFlag = 15;
  config.RS485Baud = 4;
  config.CANBaud = 4;
  config.IsExtID = false;
  config.Pri = 0;
  config.AutoStart = true;
  config.AutoRpt = false;
  config.PWMRpt = false;
  config.MakePos = true;
  config.Verify = true;
  return config;
}

void CreateDatabaseFile(const QString& fileName) {
  // The file was created by this call and did not exist before, so removing it on failure cannot
  // delete someone else's file.
  CreateEmptyFile(fileName);
  try {
    FillNewFile(fileName);
  } catch (...) {
    QFile::remove(fileName);
    throw;
  }
}

void BringUpToDate(TAdoConnection& connection, const QVector<TSchemaTable>& tables) {
  {
    TAdoQuery query(connection);
    if (FindGaps(query, tables).AddStatements.isEmpty()) return;
  }
  try {
    connection.BeginTrans();
    try {
      AddMissingParts(connection, tables);
      connection.CommitTrans();
    } catch (...) {
      RollbackQuietly(connection);
      throw;
    }
  } catch (const EDatabaseError& e) {
    throw EDatabaseError(QStringLiteral("cannot add the newer tables and columns to %1: %2")
                             .arg(QFileInfo(connection.FileName()).fileName(), e.Message()));
  }
}

QStringList CheckDatabaseFile(const QString& fileName) {
  TAdoConnection connection;
  OpenExistingFile(connection, fileName);
  TAdoQuery query(connection);
  TSchemaGaps gaps;
  bool configComplete = true;
  for (const TSchemaTable& table : SchemaTables()) {
    // The row count is queried only when ConfigTable lacks none of its non-addition columns;
    // otherwise the query could fail on a broken table. A missing Verify column goes to Additions,
    // not Missing, so it does not stop the count.
    const int before = gaps.Missing.size();
    FindTableGaps(query, table, gaps);
    if (table.Name == QLatin1String(ConfigTableName)) configComplete = gaps.Missing.size() == before;
  }
  if (configComplete) gaps.Missing << ConfigRowProblems(query);
  return gaps.Missing;
}

QStringList PendingAdditions(const QString& fileName) {
  TAdoConnection connection;
  OpenExistingFile(connection, fileName);
  TAdoQuery query(connection);
  // Only the additions list is returned. What the program cannot add is left to CheckDatabaseFile.
  return FindGaps(query, SchemaTables()).Additions;
}
