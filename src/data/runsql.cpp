/*
 * Wraps one SQLite connection and its prepared statements, turning every failing result into
 * ERunFileError with ErrorText's message. A statement keeps a reference to its connection in order
 * to raise that connection's error, so it must be destroyed before the connection.
 */
#include "runsql.h"

#include <sqlite3.h>

#include <QFileInfo>
#include <QUrl>
#include <cstring>

namespace {

// Writes and reads of a run file wait this long for a lock another process
// holds before they fail.
constexpr int BusyTimeoutMs = 10000;

// Result codes for which the system's errno explains the failure.
bool IsSystemFailure(int code) { return code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN; }

QString ErrorText(sqlite3* db) {
  // sqlite3_open_v2 leaves no handle only when it could not allocate one.
  if (!db) return QStringLiteral("out of memory");
  QString text = QString::fromUtf8(sqlite3_errmsg(db));
  const int systemError = sqlite3_system_errno(db);
  if (IsSystemFailure(sqlite3_errcode(db)) && systemError != 0)
    text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(systemError)));
  return text;
}

// "file:///path?immutable=1", the path's special characters escaped.
QByteArray UnchangingUri(const QString& fileName) {
  // An absolute path makes a complete file URI; toEncoded escapes its special characters.
  return QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()).toEncoded() + "?immutable=1";
}

}  // namespace

TSqlConnection::TSqlConnection(const QString& fileName, TMode mode) {
  // ReadOnly and Unchanging both open read-only; SQLITE_OPEN_URI makes the immutable parameter
  // count, and NOMUTEX means a connection is used by one thread at a time.
  const int access = mode == ReadWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  const QByteArray name = mode == Unchanging ? UnchangingUri(fileName) : fileName.toUtf8();
  const int result = sqlite3_open_v2(name.constData(), &FDb, access | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (result != SQLITE_OK) {
    const QString text = ErrorText(FDb);
    // A handle is returned even when opening fails, and it must still be closed.
    sqlite3_close_v2(FDb);
    FDb = nullptr;
    throw ERunFileError(text);
  }
  // Primary codes only, so the comparisons in IsSystemFailure match.
  sqlite3_extended_result_codes(FDb, 0);
  sqlite3_busy_timeout(FDb, BusyTimeoutMs);
  // What a file's own schema says is never run as if trusted.
  sqlite3_db_config(FDb, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(FDb, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
}

TSqlConnection::~TSqlConnection() { sqlite3_close_v2(FDb); }

void TSqlConnection::Exec(const char* sql) {
  if (sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
}

std::int64_t TSqlConnection::IntValue(const char* sql) {
  TSqlStatement statement(*this, sql);
  // A statement that returns no row fails with its SQL in the message.
  if (!statement.Step()) throw ERunFileError(QStringLiteral("no result of %1").arg(QLatin1String(sql)));
  return statement.Int(0);
}

ERunFileError TSqlConnection::Error() const { return ERunFileError(ErrorText(FDb)); }

void TSqlConnection::Fail() const { throw Error(); }

TSqlStatement::TSqlStatement(TSqlConnection& db, const char* sql) : FDb(db) {
  // Prepared as persistent because these statements are kept and stepped many times.
  if (sqlite3_prepare_v3(db.Handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &FStatement, nullptr) != SQLITE_OK) db.Fail();
}

TSqlStatement::~TSqlStatement() { sqlite3_finalize(FStatement); }

void TSqlStatement::Bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(FStatement, index, value) != SQLITE_OK) FDb.Fail();
}

void TSqlStatement::Bind(int index, double value) {
  if (sqlite3_bind_double(FStatement, index, value) != SQLITE_OK) FDb.Fail();
}

void TSqlStatement::Bind(int index, const QString& value) {
  const QByteArray text = value.toUtf8();
  // SQLITE_TRANSIENT has SQLite copy the bytes, since text is destroyed when Bind returns.
  if (sqlite3_bind_text(FStatement, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    FDb.Fail();
}

bool TSqlStatement::Step() {
  const int result = sqlite3_step(FStatement);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  // The error is taken before the reset so it describes the failed step; the reset leaves the
  // statement ready to run again.
  const ERunFileError error = FDb.Error();
  sqlite3_reset(FStatement);
  throw error;
}

void TSqlStatement::Run() {
  while (Step()) {
  }
  // Reset after the last step so the statement can be stepped again.
  Reset();
}

void TSqlStatement::Reset() { sqlite3_reset(FStatement); }

bool TSqlStatement::IsNull(int column) const { return sqlite3_column_type(FStatement, column) == SQLITE_NULL; }

bool TSqlStatement::IsInteger(int column) const { return sqlite3_column_type(FStatement, column) == SQLITE_INTEGER; }

std::int64_t TSqlStatement::Int(int column) const { return sqlite3_column_int64(FStatement, column); }

double TSqlStatement::Real(int column) const { return sqlite3_column_double(FStatement, column); }

QString TSqlStatement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, column));
  // The byte count is taken after the text, as SQLite requires, and used so the text need not end
  // at a NUL; a NULL cell gives an empty string.
  return QString::fromUtf8(text, sqlite3_column_bytes(FStatement, column));
}
