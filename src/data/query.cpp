/*
 * Wraps Qt's SQLite driver in a connection and a query object that raise EDatabaseError for every
 * engine failure. TAdoConnection owns one uniquely named Qt connection and tracks how deep its
 * transactions are nested. TAdoQuery takes statement text, finds its colon-marked parameters and
 * passes text and values to RunStatement, which prepares, binds, executes and counts each
 * statement. A caller sets the text, then a value for every parameter, then calls ExecSQL or Open.
 * Open caches every row with its rowid. Edit or Append with SetFieldValue and Post, or Delete,
 * then send one-row statements keyed by rowid and refresh the cache from the engine's RETURNING
 * result.
 */
#include "query.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <atomic>

namespace {

// Opens read-write and never creates: with "mode=rw" a missing file is an
// error instead of a new empty database. The busy time-out lets other
// processes share the file.
const char* const ConnectOptions = "QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000";
// Alias under which Open and the RETURNING clause fetch each row's rowid; ResultColumns hides it
// from the visible columns and RowOf reads it into TRow::RowId.
const char* const RowIdColumn = "__rowid";

[[noreturn]] void RaiseEngineError(const QSqlError& error) {
  // Prefers the engine's own message and falls back to Qt's combined text when the driver gave
  // none.
  const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
  throw EDatabaseError(text);
}

// Qt keys connections by name, and addDatabase replaces a connection of the same name, so each
// TAdoConnection gets its own: servo_data_1, servo_data_2 and so on. The atomic counter keeps the
// names distinct even when connections are made on several threads.
QString UniqueConnectionName() {
  static std::atomic<unsigned> counter{0};
  return QStringLiteral("servo_data_%1").arg(++counter);
}

QString ReadWriteUri(const QString& fileName) {
  // The path is made absolute and percent-encoded except for slashes, so a space, '?' or '#' in it
  // cannot end the file part of the URI; "/data/a b.db" becomes "file:/data/a%20b.db?mode=rw".
  const QString path = QFileInfo(fileName).absoluteFilePath();
  return QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/")) +
         QStringLiteral("?mode=rw");
}

QString QuoteIdentifier(QString name) {
  // Strips one layer of matching double quotes, brackets or backticks, then doubles any inner
  // double quote and wraps the name in double quotes: [Node] and Node both give "Node", and a"b
  // gives "a""b". This lets Open's captured table name, however it was quoted, be reused in
  // generated statements.
  if (name.size() >= 2 && ((name.startsWith('"') && name.endsWith('"')) ||
                           (name.startsWith('[') && name.endsWith(']')) ||
                           (name.startsWith('`') && name.endsWith('`')))) {
    name = name.mid(1, name.size() - 2);
  }
  return '"' + name.replace('"', QStringLiteral("\"\"")) + '"';
}

bool IsNameStart(QChar c) { return c.isLetter() || c == '_'; }
bool IsNameChar(QChar c) { return c.isLetterOrNumber() || c == '_'; }

// Index just past a quoted section that starts at `from` (a string literal,
// a quoted identifier or a bracketed name), or `from` itself when none starts there.
int SkipQuoted(const QString& text, int from) {
  const QChar open = text[from];
  QChar close;
  if (open == '\'' || open == '"' || open == '`') {
    close = open;
  } else if (open == '[') {
    close = ']';
  } else {
    return from;
  }
  // An unclosed quote swallows the rest of the text, so no colon after it is taken for a
  // parameter.
  const int end = text.indexOf(close, from + 1);
  return end < 0 ? text.size() : end + 1;
}

// The colon-marked parameter names of a statement, in order of first use,
// ignoring colons inside literals and quoted names.
QStringList ParameterNames(const QString& text) {
  QStringList names;
  int i = 0;
  while (i < text.size()) {
    const int skipped = SkipQuoted(text, i);
    if (skipped != i) {
      i = skipped;
      continue;
    }
    // A colon counts only when a letter or underscore follows, so "::" and ":1" are not names. For
    // "UPDATE Config SET Pri = :pri WHERE x <> ':y' OR z = :Pri" the result is just "pri": ':y' is
    // inside a literal, and :Pri repeats pri when case is ignored.
    if (text[i] == ':' && i + 1 < text.size() && IsNameStart(text[i + 1])) {
      int end = i + 1;
      while (end < text.size() && IsNameChar(text[end])) ++end;
      const QString name = text.mid(i + 1, end - i - 1);
      if (!names.contains(name, Qt::CaseInsensitive)) names << name;
      i = end;
      continue;
    }
    ++i;
  }
  return names;
}

const QRegularExpression& SelectAllPattern() {
  // Capture 1 is the table name with whatever quotes it was written in; only statements this
  // pattern matches give Open an updatable result set.
  static const QRegularExpression pattern(
      QStringLiteral(R"(^\s*SELECT\s+\*\s+FROM\s+("[^"]+"|\[[^\]]+\]|`[^`]+`|\w+))"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

void RequireConnected(const TAdoConnection& connection) {
  if (!connection.Connected())
    throw EDatabaseError(QStringLiteral("the database %1 is not open").arg(connection.FileName()));
}

// Runs one statement on the engine and returns the query positioned before
// its first result row. The values are bound by the given parameter names,
// or by position when no names are given.
QSqlQuery RunStatement(TAdoConnection& connection, const QString& text, const QVariantList& values,
                       const QStringList& names = {}) {
  RequireConnected(connection);
  // Counted before preparing, so a statement that fails to prepare or execute still adds to
  // StatementCount.
  connection.CountStatement();
  QSqlQuery query(connection.Database());
  // Forward-only lets the driver stream rows; each caller reads a result once, from the start.
  query.setForwardOnly(true);
  if (!query.prepare(text)) RaiseEngineError(query.lastError());
  // With names, values[i] belongs to names[i], the order ParamValuesInOrder builds. Without names,
  // each value fills the next '?' in turn, as the Post and Delete statements need.
  for (int i = 0; i < values.size(); ++i) {
    if (names.isEmpty()) {
      query.addBindValue(values[i]);
    } else {
      query.bindValue(':' + names[i], values[i]);
    }
  }
  if (!query.exec()) RaiseEngineError(query.lastError());
  return query;
}

// Runs a transaction control statement; these are not counted as statements
// of the program.
void RunControlStatement(TAdoConnection& connection, const char* text) {
  RequireConnected(connection);
  QSqlQuery query(connection.Database());
  // Executed directly, with no prepare, no binding and no CountStatement.
  if (!query.exec(QString::fromLatin1(text))) RaiseEngineError(query.lastError());
}

}  // namespace

// ---------------------------------------------------------------------------
// TAdoConnection

TAdoConnection::TAdoConnection() : FName(UniqueConnectionName()) {
  // The handle starts closed. It is invalid only when the QSQLITE driver is missing, which Open
  // reports.
  FDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FName);
}

TAdoConnection::~TAdoConnection() {
  Close();
  // This object's handle is dropped first, because Qt warns and keeps the connection while any
  // QSqlDatabase copy of it still exists.
  FDb = QSqlDatabase();
  QSqlDatabase::removeDatabase(FName);
}

void TAdoConnection::Open() {
  // Opening an open connection does nothing, so the file name and options are read only on the
  // first Open after a Close.
  if (Connected()) return;
  if (!FDb.isValid()) throw EDatabaseError(QStringLiteral("the SQLite driver of Qt SQL is not available"));
  FDb.setConnectOptions(QString::fromLatin1(ConnectOptions));
  FDb.setDatabaseName(ReadWriteUri(FFileName));
  if (!FDb.open()) RaiseEngineError(FDb.lastError());
  // SQLite reads the file lazily; reading the schema now makes a file that
  // is not a database fail here rather than at the first statement.
  QSqlQuery probe(FDb);
  if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
    const QSqlError error = probe.lastError();
    // The probe's statement is released before closing, so the handle closes with no query
    // attached and Connected() is false when the error propagates.
    probe = QSqlQuery();
    FDb.close();
    RaiseEngineError(error);
  }
}

void TAdoConnection::Close() {
  if (FDb.isOpen()) FDb.close();
  // Closing the file ends any transaction the engine had open, so the depth restarts at zero.
  FTransDepth = 0;
}

bool TAdoConnection::Connected() const { return FDb.isOpen(); }

// IMMEDIATE takes the write lock at once, so a rewrite never fails half-way
// because another process started writing after its first read.
void TAdoConnection::BeginTrans() {
  // Every inner level uses the same savepoint name. SQLite applies RELEASE and ROLLBACK TO to the
  // most recent savepoint of that name, so the levels unwind innermost first. The depth rises only
  // after the statement succeeds, since a failure throws first.
  RunControlStatement(*this, FTransDepth == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT nested");
  ++FTransDepth;
}

// A failed commit leaves the transaction open for the caller to roll back.
void TAdoConnection::CommitTrans() {
  // At depth 2 the savepoint is released, leaving depth 1; at depth 1 the transaction is
  // committed, leaving 0.
  RunControlStatement(*this, FTransDepth > 1 ? "RELEASE nested" : "COMMIT");
  if (FTransDepth > 0) --FTransDepth;
}

// The depth goes down even when the engine has already ended the
// transaction by itself and the statement fails.
void TAdoConnection::RollbackTrans() {
  const bool nested = FTransDepth > 1;
  if (FTransDepth > 0) --FTransDepth;
  if (!nested) return RunControlStatement(*this, "ROLLBACK");
  // ROLLBACK TO undoes the inner level's changes but keeps its savepoint open, so RELEASE removes
  // it and the outer transaction goes on.
  RunControlStatement(*this, "ROLLBACK TO nested");
  RunControlStatement(*this, "RELEASE nested");
}

// ---------------------------------------------------------------------------
// TAdoQuery

TAdoQuery::TAdoQuery(TAdoConnection& connection) : FConnection(connection) {}

void TAdoQuery::SetSQL(const QString& text) {
  Close();
  FSQL = text;
  FParamNames = ParameterNames(text);
  // Values are cleared along with the text, so every parameter must be set again after each
  // SetSQL.
  FParams.clear();
}

void TAdoQuery::SetParam(const QString& name, const QVariant& value) {
  for (const QString& declared : FParamNames) {
    if (declared.compare(name, Qt::CaseInsensitive) == 0) {
      // Stored under the declared spelling, not the caller's, so the exact-key lookup in
      // ParamValuesInOrder finds it whatever case was passed.
      FParams[declared] = value;
      return;
    }
  }
  throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

QVariantList TAdoQuery::ParamValuesInOrder() const {
  QVariantList values;
  for (const QString& name : FParamNames) {
    // A declared name with no value raises before any statement reaches the engine.
    const auto found = FParams.find(name);
    if (found == FParams.end())
      throw EDatabaseError(QStringLiteral("No value given for parameter '%1'").arg(name));
    values << found->second;
  }
  return values;
}

int TAdoQuery::ExecSQL() {
  Close();
  QSqlQuery query = RunStatement(FConnection, FSQL, ParamValuesInOrder(), FParamNames);
  return query.numRowsAffected();
}

void TAdoQuery::Open() {
  // Closing first means that a statement which fails leaves the query inactive rather than still
  // showing the previous result.
  Close();
  const QRegularExpressionMatch select = SelectAllPattern().match(FSQL);
  QString text = FSQL;
  QString table;
  if (select.hasMatch()) {
    table = select.captured(1);
    // The pattern ensures the first '*' belongs to the select list, so "SELECT * FROM Node" runs
    // as "SELECT rowid AS __rowid, * FROM Node". A statement of any other form runs as written,
    // with an empty FTable and no rowids.
    const int star = FSQL.indexOf('*');
    text = FSQL.left(star) + QStringLiteral("rowid AS %1, ").arg(QString::fromLatin1(RowIdColumn)) +
           FSQL.mid(star);
  }
  QSqlQuery query = RunStatement(FConnection, text, ParamValuesInOrder(), FParamNames);
  FColumns = ResultColumns(query.record());
  FTable = table;
  while (query.next()) FRows.push_back(RowOf(query));
  FActive = true;
  FCursor = 0;
}

void TAdoQuery::Close() {
  FActive = false;
  FTable.clear();
  FColumns.clear();
  FRows.clear();
  FCursor = 0;
  FState = TState::Browse;
  FPending.clear();
}

QStringList TAdoQuery::ResultColumns(const QSqlRecord& record) {
  QStringList columns;
  for (int i = 0; i < record.count(); ++i) {
    // The rowid alias is left out, so FieldValue and ColumnIndex never see it.
    if (record.fieldName(i) != QLatin1String(RowIdColumn)) columns << record.fieldName(i);
  }
  return columns;
}

TAdoQuery::TRow TAdoQuery::RowOf(const QSqlQuery& query) const {
  const QSqlRecord record = query.record();
  TRow row;
  const int rowIdAt = record.indexOf(QString::fromLatin1(RowIdColumn));
  // RowId stays 0 when the result has no rowid alias, as with statements that Open did not
  // rewrite.
  if (rowIdAt >= 0) row.RowId = query.value(rowIdAt).toLongLong();
  row.Values.reserve(FColumns.size());
  // Values are matched to FColumns by name, so a row returned by RETURNING fills the same
  // positions as the rows Open fetched.
  for (const QString& column : FColumns) row.Values.push_back(query.value(record.indexOf(column)));
  return row;
}

int TAdoQuery::RecordCount() const {
  RequireActive();
  return static_cast<int>(FRows.size());
}

bool TAdoQuery::Eof() const {
  RequireActive();
  // An empty result is at Eof at once.
  return FCursor >= FRows.size();
}

void TAdoQuery::Next() {
  RequireBrowse();
  // Moving is refused while an edit or append is pending. At the end the cursor stays at
  // RecordCount.
  if (FCursor < FRows.size()) ++FCursor;
}

QVariant TAdoQuery::FieldValue(const QString& column) const {
  RequireActive();
  const int index = ColumnIndex(column);
  // While editing, a column set with SetFieldValue shows its new value and any other column shows
  // its stored one. While appending, an unset column reads as a null QVariant, since the new row
  // has no stored values yet.
  if (FState != TState::Browse) {
    const auto pending = FPending.find(index);
    if (pending != FPending.end()) return pending->second;
    if (FState == TState::Insert) return QVariant();
  }
  RequireRow();
  return FRows[FCursor].Values[index];
}

void TAdoQuery::SetFieldValue(const QString& column, const QVariant& value) {
  RequireActive();
  if (FState == TState::Browse)
    throw EDatabaseError(QStringLiteral("the result set is not being edited; call Edit or Append first"));
  // Keyed by column index, so setting the same column under a name of different case replaces the
  // earlier pending value.
  FPending[ColumnIndex(column)] = value;
}

void TAdoQuery::Edit() {
  RequireBrowse();
  RequireUpdatable();
  // Editing needs a current row; Append does not.
  RequireRow();
  FState = TState::Edit;
  FPending.clear();
}

void TAdoQuery::Append() {
  RequireBrowse();
  RequireUpdatable();
  FState = TState::Insert;
  FPending.clear();
}

void TAdoQuery::Post() {
  RequireActive();
  if (FState == TState::Edit) {
    // If posting throws, the state and pending values stay as they were, so the caller can change
    // them and post again, or call Close to discard them.
    PostEdit();
  } else if (FState == TState::Insert) {
    PostInsert();
  }
  // Also reached when nothing was being edited, and then Post changes nothing.
  FState = TState::Browse;
  FPending.clear();
}

QString TAdoQuery::ReturningClause() {
  // Makes UPDATE and INSERT return the stored row with its rowid, so the cache holds what the
  // engine actually stored, defaults and type conversions included.
  return QStringLiteral(" RETURNING rowid AS %1, *").arg(QString::fromLatin1(RowIdColumn));
}

void TAdoQuery::PostEdit() {
  // No pending value means no statement at all, and the row is left untouched.
  if (FPending.empty()) return;
  QStringList assignments;
  QVariantList values;
  for (const auto& [index, value] : FPending) {
    // Assignments follow the map's ascending column-index order, and the rowid is appended last
    // for the WHERE mark.
    assignments << QuoteIdentifier(FColumns[index]) + QStringLiteral(" = ?");
    values << value;
  }
  values << FRows[FCursor].RowId;
  const QString text = QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                           .arg(QuoteIdentifier(FTable), assignments.join(QStringLiteral(", "))) +
                       ReturningClause();
  QSqlQuery query = RunStatement(FConnection, text, values);
  // No returned row means that no row had that rowid any more.
  if (!query.next()) throw EDatabaseError(QStringLiteral("the row to be updated is no longer in the table"));
  FRows[FCursor] = RowOf(query);
}

void TAdoQuery::PostInsert() {
  QStringList columns;
  QStringList marks;
  QVariantList values;
  for (const auto& [index, value] : FPending) {
    columns << QuoteIdentifier(FColumns[index]);
    marks << QStringLiteral("?");
    values << value;
  }
  const QString target = QuoteIdentifier(FTable);
  // With no value set, every column gets its default.
  const QString text =
      (columns.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(target)
                         : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(target, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))) +
      ReturningClause();
  QSqlQuery query = RunStatement(FConnection, text, values);
  if (!query.next()) throw EDatabaseError(QStringLiteral("the new row was not stored"));
  FRows.push_back(RowOf(query));
  // The new row joins the cache at the end and becomes current, whatever order the original
  // statement sorted by.
  FCursor = static_cast<int>(FRows.size()) - 1;
}

void TAdoQuery::Delete() {
  RequireActive();
  RequireUpdatable();
  // A pending edit or append is dropped before deleting.
  FState = TState::Browse;
  FPending.clear();
  RequireRow();
  QSqlQuery query = RunStatement(FConnection, QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(QuoteIdentifier(FTable)),
                                 {FRows[FCursor].RowId});
  // No affected row means that no row had that rowid any more.
  if (query.numRowsAffected() < 1)
    throw EDatabaseError(QStringLiteral("the row to be deleted is no longer in the table"));
  // The cursor keeps its index, so it now points at the following row, or at Eof when the last row
  // was deleted.
  FRows.remove(FCursor);
}

int TAdoQuery::ColumnIndex(const QString& column) const {
  for (int i = 0; i < FColumns.size(); ++i) {
    // Case is ignored, and the first matching column wins.
    if (FColumns[i].compare(column, Qt::CaseInsensitive) == 0) return i;
  }
  throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(column));
}

void TAdoQuery::RequireActive() const {
  if (!FActive) throw EDatabaseError(QStringLiteral("the query has no open result set"));
}

void TAdoQuery::RequireBrowse() const {
  RequireActive();
  if (FState != TState::Browse)
    throw EDatabaseError(QStringLiteral("the current row has changes that are not posted"));
}

void TAdoQuery::RequireRow() const {
  if (FCursor >= FRows.size()) throw EDatabaseError(QStringLiteral("the result set has no current row"));
}

void TAdoQuery::RequireUpdatable() const {
  // FTable is empty for any result not opened from a SELECT * FROM statement.
  if (FTable.isEmpty()) throw EDatabaseError(QStringLiteral("the result set of \"%1\" cannot be changed").arg(FSQL));
}
