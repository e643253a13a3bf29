// The few SQLite calls the run files need, as two small owning wrappers: a
// connection and a prepared statement. The run files use SQLite's own
// interface rather than Qt SQL: a run holds hundreds of millions of rows, and
// a row read or written this way costs a fraction of what a QVariant per
// column would. Every failure raises ERunFileError with the engine's text,
// and the system's when the engine has one ("disk I/O error (File too
// large)").
#pragma once

#include <QString>
#include <cstdint>

#include "exception.h"

struct sqlite3;
struct sqlite3_stmt;

class ERunFileError : public Exception {
 public:
  using Exception::Exception;
};

class TSqlConnection {
 public:
  // Unchanging: read-only, for a file nothing writes any more; SQLite then
  // takes no locks and makes no files beside it.
  enum TMode { ReadOnly, Unchanging, ReadWrite };

  // Opens an existing database file. Raises ERunFileError when it cannot.
  TSqlConnection(const QString& fileName, TMode mode);
  ~TSqlConnection();
  TSqlConnection(const TSqlConnection&) = delete;
  TSqlConnection& operator=(const TSqlConnection&) = delete;

  sqlite3* Handle() const { return FDb; }
  // Runs statements that return no rows.
  void Exec(const char* sql);
  // The first column of the first row of a statement that returns one.
  std::int64_t IntValue(const char* sql);
  // The connection's last error, and raising it.
  ERunFileError Error() const;
  [[noreturn]] void Fail() const;

 private:
  sqlite3* FDb = nullptr;
};

class TSqlStatement {
 public:
  TSqlStatement(TSqlConnection& db, const char* sql);
  ~TSqlStatement();
  TSqlStatement(const TSqlStatement&) = delete;
  TSqlStatement& operator=(const TSqlStatement&) = delete;

  // Parameters count from 1, as in SQL ("?1").
  void Bind(int index, std::int64_t value);
  void Bind(int index, double value);
  void Bind(int index, const QString& value);
  // Steps once: true when a row is there to read, false when done.
  bool Step();
  // Steps through a statement that returns no rows, and resets it.
  void Run();
  // Ready to run again, with the parameters kept.
  void Reset();

  // Columns count from 0.
  bool IsNull(int column) const;
  bool IsInteger(int column) const;
  std::int64_t Int(int column) const;
  double Real(int column) const;
  QString Text(int column) const;

 private:
  TSqlConnection& FDb;
  sqlite3_stmt* FStatement = nullptr;
};
