// The tables of the database file, as SQL, and what is done with a file as a
// whole: creating a new one with a starting configuration row, bringing an
// older one up to date when the program opens it, and checking that one has
// every table and column the program reads and writes.
//
// The schema grows by additions: a table or a column marked AddedLater is one
// that files made before it lack. Opening such a file creates what it lacks
// (an added table empty, an added column with its default), so the file keeps
// working; the three original tables keep their original shape otherwise.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include "records.h"

class TAdoConnection;

struct TSchemaColumn {
  QString Name;
  QString Definition;  // SQLite type and constraints; an added column needs a default
  bool AddedLater = false;
};

struct TSchemaTable {
  QString Name;
  QVector<TSchemaColumn> Columns;
  bool AddedLater = false;
};

// ConfigTable, NodeTable and InsTable with the columns the program uses, and
// the tables and columns added since (LimitTable, the run limits;
// ConfigTable.Verify, the read-back after Program).
const QVector<TSchemaTable>& SchemaTables();

// The CREATE TABLE statement of one table.
QString CreateTableStatement(const TSchemaTable& table);

// The configuration a new file starts with: the main window's designed
// initial control states.
TConfigStu DefaultConfig();

// Creates a new database file with every table and one configuration row
// equal to DefaultConfig() (LimitTable stays empty: every limit off). Refuses to touch an existing file. Raises
// EDatabaseError on failure and leaves no half-made file behind.
void CreateDatabaseFile(const QString& fileName);

// Creates the added tables and columns the open file lacks, in one
// transaction, touching no existing row; does nothing (and takes no lock)
// when nothing is missing. Parts that are not additions are never created.
// Raises EDatabaseError when the file cannot be changed; it is then left as
// it was.
void BringUpToDate(TAdoConnection& connection, const QVector<TSchemaTable>& tables = SchemaTables());

// Lists what the file lacks that the program cannot add itself: "missing
// table T", "missing column T.C", and a ConfigTable that does not hold
// exactly one row. An empty list means the file is usable. Raises
// EDatabaseError when the file is missing or cannot be opened as a database.
QStringList CheckDatabaseFile(const QString& fileName);

// Lists the added tables and columns the file lacks ("table T", "column
// T.C"): the program adds them when it opens the file.
QStringList PendingAdditions(const QString& fileName);
