/*
 * Keeps the program's configuration, node list, instruction program and run limits in one database
 * file, reached through one connection and one reusable query object. Each method loads an SQL
 * statement into ADOQuery1, binds parameters, then executes it or opens it, so every call replaces
 * whatever statement or result set the previous call left there. Column values pass through strict
 * helpers that throw EDatabaseError instead of coercing bad data. The instruction and limit tables
 * are rewritten inside a transaction that is rolled back on any exception, which is then thrown
 * again. DataModuleCreate opens the connection and brings the schema up to date, so it comes
 * before the other calls.
 */
#include "data.h"

#include <QtGlobal>
#include <cmath>
#include <limits>
#include <memory>

#include "schema.h"

// The destructor clears this pointer only while it still points at the object being destroyed.
TDataMod* DataMod = nullptr;

namespace {

const char* const SelectConfig = "SELECT * FROM ConfigTable";
const char* const SelectNodes = "SELECT * FROM NodeTable ORDER BY Channel,Addr";
const char* const InsertNodeRow =
    "INSERT INTO NodeTable(NodeName, Channel, Addr, Angle, Interv) VALUES(:NodeName, :Channel, :Addr, :Angle, "
    ":Interv)";
const char* const UpdateNodeRow =
    "UPDATE NodeTable SET NodeName = :NodeName, Channel = :Channel, Addr = :Addr, Angle = :Angle, Interv = "
    ":Interv WHERE ID = :ID";
// last_insert_rowid() gives the rowid of the latest insert on this connection, which is why
// InsertNode runs it straight after its INSERT.
const char* const SelectIdentity = "SELECT last_insert_rowid() AS ID";
const char* const DeleteNodeRow = "DELETE FROM NodeTable WHERE ID = :ID";
const char* const DeleteNodeRows = "DELETE FROM NodeTable";
// Index is bracketed because it is an SQL keyword.
const char* const SelectInsts = "SELECT * FROM InsTable ORDER BY [Index]";
const char* const SelectLimits = "SELECT * FROM LimitTable ORDER BY Channel,Addr";
const char* const DeleteLimitRows = "DELETE FROM LimitTable";
const char* const InsertLimitRowText =
    "INSERT INTO LimitTable(Channel, Addr, MaxTemp, MaxCurrent, SilenceMs, Consecutive) VALUES(:Channel, :Addr, "
    ":MaxTemp, :MaxCurrent, :SilenceMs, :Consecutive)";

// Column values are converted strictly: a NULL, a text that is no number, a
// fraction or a value outside the field's range raises an error naming the
// column instead of turning into some other value.
[[noreturn]] void RaiseBadValue(const QString& column, const QVariant& value, const char* kind) {
  throw EDatabaseError(
      QStringLiteral("the value '%1' of column %2 is not a %3").arg(value.toString(), column, QLatin1String(kind)));
}

QVariant NonNullField(const TAdoQuery& query, const QString& column) {
  const QVariant value = query.FieldValue(column);
  if (value.isNull()) throw EDatabaseError(QStringLiteral("the column %1 holds no value").arg(column));
  return value;
}

bool IsFloatingPoint(const QVariant& value) {
  const int type = value.metaType().id();
  return type == QMetaType::Double || type == QMetaType::Float;
}

qint64 IntegerField(const TAdoQuery& query, const QString& column, qint64 min, qint64 max, const char* kind) {
  const QVariant value = NonNullField(query, column);
  bool ok = false;
  qint64 result = 0;
  if (IsFloatingPoint(value)) {
    const double d = value.toDouble();
    // A floating-point value is accepted only when it is finite, whole and within range: 3.0 gives
    // 3, while 3.5, infinity or 1e20 for a 32-bit column all fail.
    ok = std::isfinite(d) && std::trunc(d) == d && d >= double(min) && d <= double(max);
    result = ok ? static_cast<qint64>(d) : 0;
  } else {
    // Text and integer types go through toLongLong, whose ok flag is false for text that is not a
    // whole number.
    result = value.toLongLong(&ok);
  }
  // The range is checked again because toLongLong accepts any 64-bit value: for example, 300
  // converts fine but fails the 0 to 255 limit of an 8-bit unsigned column.
  if (!ok || result < min || result > max) RaiseBadValue(column, value, kind);
  return result;
}

std::int32_t Int32Field(const TAdoQuery& query, const QString& column) {
  return static_cast<std::int32_t>(IntegerField(query, column, std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max(), "32-bit integer"));
}

std::int16_t Int16Field(const TAdoQuery& query, const QString& column) {
  return static_cast<std::int16_t>(IntegerField(query, column, std::numeric_limits<std::int16_t>::min(),
                                                std::numeric_limits<std::int16_t>::max(), "16-bit integer"));
}

std::uint8_t UInt8Field(const TAdoQuery& query, const QString& column) {
  return static_cast<std::uint8_t>(IntegerField(query, column, 0, 255, "8-bit unsigned integer"));
}

bool BoolField(const TAdoQuery& query, const QString& column) {
  const QVariant value = NonNullField(query, column);
  const QString text = value.toString().trimmed();
  if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
  if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  // After true and false (any letter case, surrounding spaces ignored), the value must be an
  // integer, and any non-zero one, such as 2 or -1, reads as true.
  return IntegerField(query, column, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                      "boolean") != 0;
}

QString TextField(const TAdoQuery& query, const QString& column) { return NonNullField(query, column).toString(); }

// Takes the current record by value and returns a copy with every column overwritten, so a throw
// on any column leaves the caller's record untouched.
TConfigStu ConfigOfRow(const TAdoQuery& query, TConfigStu config) {
  config.COMPort = TextField(query, "COMPort");
  config.ViewFlag = Int32Field(query, "ViewFlag");
  config.RS485Baud = Int32Field(query, "RS485Baud");
  config.CANBaud = Int32Field(query, "CANBaud");
  config.IsExtID = BoolField(query, "IsExtID");
  config.Pri = Int32Field(query, "Pri");
  config.AutoStart = BoolField(query, "AutoStart");
  config.AutoRpt = BoolField(query, "AutoRpt");
  config.PWMRpt = BoolField(query, "PWMRpt");
  config.MakePos = BoolField(query, "MakePos");
  config.Verify = BoolField(query, "Verify");
  return config;
}

// The unique_ptr frees the node if a later column throws; only a completely read node is released
// to the caller.
std::unique_ptr<TNodeStu> NodeOfRow(const TAdoQuery& query) {
  auto node = std::make_unique<TNodeStu>();
  node->ID = Int32Field(query, "ID");
  node->NodeName = TextField(query, "NodeName");
  node->Channel = Int32Field(query, "Channel");
  node->Addr = Int32Field(query, "Addr");
  node->Angle = Int32Field(query, "Angle");
  node->Interv = Int32Field(query, "Interv");
  return node;
}

// Binds every column except ID, which UpdateNode binds separately for its WHERE clause.
void SetNodeParams(TAdoQuery& query, const TNodeStu& node) {
  query.SetParam("NodeName", node.NodeName);
  query.SetParam("Channel", node.Channel);
  query.SetParam("Addr", node.Addr);
  query.SetParam("Angle", node.Angle);
  query.SetParam("Interv", node.Interv);
}

// All four columns are read before the word changes, so a bad value leaves
// the word as it was.
TInsStu InsOfRow(const TAdoQuery& query, TInsStu word) {
  const std::int32_t insType = Int32Field(query, "InsType");
  const std::int32_t channel = Int32Field(query, "Channel_CountIndex");
  const std::uint8_t addr = UInt8Field(query, "Addr_InsIndex");
  const std::int16_t value = Int16Field(query, "PWM_Delay_Count");
  // The 16-bit value keeps its bit pattern when it is stored unsigned: -1 becomes 65535.
  word.SetInsType(static_cast<unsigned>(insType));
  word.SetChannel_CountIndex(static_cast<unsigned>(channel));
  word.SetAddr_InsIndex(addr);
  word.SetPWM_Delay_Count(static_cast<std::uint16_t>(value));
  return word;
}

// Writes the word's fields and its position into the row being edited or
// appended.
void SetInsFields(TAdoQuery& query, const TInsStu& word, std::int32_t index) {
  query.SetFieldValue("Index", index);
  query.SetFieldValue("InsType", static_cast<int>(word.InsType()));
  query.SetFieldValue("Channel_CountIndex", static_cast<int>(word.Channel_CountIndex()));
  query.SetFieldValue("Addr_InsIndex", static_cast<int>(word.Addr_InsIndex()));
  query.SetFieldValue("PWM_Delay_Count", static_cast<int>(word.SignedValue()));
}

// ---------------------------------------------------------------------------
// Run limits

constexpr qint64 AnyInteger = std::numeric_limits<qint64>::max();

double RealField(const TAdoQuery& query, const QString& column) {
  const QVariant value = NonNullField(query, column);
  bool ok = false;
  const double result = value.toDouble(&ok);
  // The ok flag rejects text that is not a number, and isfinite also rejects infinity and NaN.
  if (!ok || !std::isfinite(result)) RaiseBadValue(column, value, "number");
  return result;
}

// A setting of a limit row, checked against its range.
double SettingField(const TAdoQuery& query, TLimitField field) {
  const TLimitFieldInfo& info = LimitFieldInfo(field);
  const QString column = QString::fromLatin1(info.Column);
  // An integer setting goes through IntegerField, so 2.5 in such a column throws before the range
  // check runs.
  const double value = info.Integer ? static_cast<double>(IntegerField(query, column, -AnyInteger, AnyInteger,
                                                                       "whole number"))
                                    : RealField(query, column);
  // The message quotes the raw column text, not the converted number.
  if (!InLimitRange(field, value))
    throw EDatabaseError(QStringLiteral("the value '%1' of column %2 is out of range %3")
                             .arg(query.FieldValue(column).toString(), column, LimitRangeText(field)));
  return value;
}

// A limit, none when its column holds NULL (the limit is off).
std::optional<double> LimitField(const TAdoQuery& query, TLimitField field) {
  // NULL means the limit is off; any other value must pass SettingField's conversion and range
  // checks.
  if (query.FieldValue(QString::fromLatin1(LimitFieldInfo(field).Column)).isNull()) return std::nullopt;
  return SettingField(query, field);
}

std::optional<int> IntLimitField(const TAdoQuery& query, TLimitField field) {
  const std::optional<double> value = LimitField(query, field);
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

TLimitValues LimitValuesOfRow(const TAdoQuery& query) {
  TLimitValues values;
  values.MaxTemp = IntLimitField(query, TLimitField::MaxTemp);
  values.MaxCurrent = LimitField(query, TLimitField::MaxCurrent);
  values.SilenceMs = IntLimitField(query, TLimitField::SilenceMs);
  // Consecutive has no off state, so a NULL there throws through NonNullField.
  values.Consecutive = static_cast<int>(SettingField(query, TLimitField::Consecutive));
  return values;
}

// Adds the current row to the set: the default when Channel and Addr are
// both NULL, otherwise the override of that bus and address.
void AddLimitRow(const TAdoQuery& query, TLimitSet& limits, bool& haveDefault) {
  const bool noChannel = query.FieldValue("Channel").isNull();
  const bool noAddr = query.FieldValue("Addr").isNull();
  // Exactly one NULL of the two is rejected: Channel NULL with Addr 5 throws, while both NULL or
  // both set is allowed.
  if (noChannel != noAddr) {
    const QLatin1String empty(noChannel ? "Channel" : "Addr");
    const QLatin1String filled(noChannel ? "Addr" : "Channel");
    throw EDatabaseError(
        QStringLiteral("the column %1 holds no value while %2 holds one; both or neither must").arg(empty, filled));
  }
  const TLimitValues values = LimitValuesOfRow(query);
  if (noChannel) {
    // A second all-NULL row would replace the first default without notice, so it is refused.
    if (haveDefault) throw EDatabaseError(QStringLiteral("two rows hold NULL in the columns Channel and Addr"));
    haveDefault = true;
    limits.Default = values;
    return;
  }
  // Channel must be -128 to 127 and Addr 0 to 255; a row with Channel 200 throws.
  const int channel = static_cast<int>(IntegerField(query, "Channel", -128, 127, "bus code from -128 to 127"));
  const int addr = static_cast<int>(IntegerField(query, "Addr", 0, 255, "bus address from 0 to 255"));
  // A pair that is already present means two rows share the key, which would make the override
  // ambiguous.
  if (limits.OverrideOf(channel, addr))
    throw EDatabaseError(QStringLiteral("two rows hold Channel %1 and Addr %2").arg(channel).arg(addr));
  limits.Overrides.push_back({channel, addr, values});
}

// An empty optional becomes a null QVariant, which is written as SQL NULL and read back by
// LimitField as a limit that is off.
QVariant OptionalValue(const std::optional<int>& value) { return value ? QVariant(*value) : QVariant(); }
QVariant OptionalValue(const std::optional<double>& value) { return value ? QVariant(*value) : QVariant(); }

}  // namespace

TDataMod::TDataMod(QObject* owner, const QString& fileName) : QObject(owner), ADOQuery1(ADOConnection1) {
  // Only the file name is stored here; the connection opens in DataModuleCreate.
  ADOConnection1.SetFileName(fileName);
}

TDataMod::~TDataMod() {
  // The query is closed before the connection it runs on.
  ADOQuery1.Close();
  ADOConnection1.Close();
  if (DataMod == this) DataMod = nullptr;
}

QString TDataMod::DefaultFileName() { return QStringLiteral("Korvane.mdb"); }

void TDataMod::DataModuleCreate() {
  ADOConnection1.Open();
  BringUpToDate(ADOConnection1);
}

void TDataMod::OpenQuery(const char* statement) {
  ADOQuery1.SetSQL(QString::fromLatin1(statement));
  ADOQuery1.Open();
}

bool TDataMod::ExecConfigUpdate(const char* statement, const char* param, const QVariant& value) {
  ADOQuery1.SetSQL(QString::fromLatin1(statement));
  ADOQuery1.SetParam(QString::fromLatin1(param), value);
  // Exactly one row must change, so a ConfigTable with zero rows or with several rows makes every
  // update return false.
  return ADOQuery1.ExecSQL() == 1;
}

// ---------------------------------------------------------------------------
// Configuration row

bool TDataMod::ReadConfig(TConfigStu& config) {
  OpenQuery(SelectConfig);
  // Zero rows or several rows count as a missing configuration, and config keeps its values.
  if (ADOQuery1.RecordCount() != 1) return false;
  config = ConfigOfRow(ADOQuery1, config);
  return true;
}

bool TDataMod::UpdateCOMPort(const QString& port) {
  return ExecConfigUpdate("UPDATE ConfigTable SET COMPort = :COMPort", "COMPort", port);
}

bool TDataMod::UpdateViewFlag(std::int32_t flags) {
  return ExecConfigUpdate("UPDATE ConfigTable SET ViewFlag = :ViewFlag", "ViewFlag", flags);
}

bool TDataMod::UpdateRS485Baud(std::int32_t index) {
  return ExecConfigUpdate("UPDATE ConfigTable SET RS485Baud = :BaudIndex", "BaudIndex", index);
}

bool TDataMod::UpdateCANBaud(std::int32_t index) {
  return ExecConfigUpdate("UPDATE ConfigTable SET CANBaud = :BaudIndex", "BaudIndex", index);
}

bool TDataMod::UpdateIsExtID(bool on) {
  return ExecConfigUpdate("UPDATE ConfigTable SET IsExtID = :IsExtID", "IsExtID", on);
}

bool TDataMod::UpdatePri(std::int32_t pri) { return ExecConfigUpdate("UPDATE ConfigTable SET Pri = :Pri", "Pri", pri); }

bool TDataMod::UpdateAutoStart(bool on) {
  return ExecConfigUpdate("UPDATE ConfigTable SET AutoStart = :AutoStart", "AutoStart", on);
}

bool TDataMod::UpdateAutoRpt(bool on) {
  return ExecConfigUpdate("UPDATE ConfigTable SET AutoRpt = :AutoRpt", "AutoRpt", on);
}

bool TDataMod::UpdatePWMRpt(bool on) { return ExecConfigUpdate("UPDATE ConfigTable SET PWMRpt = :PWMRpt", "PWMRpt", on); }

// The wave shape has no column: the choice lasts for the run only, so
// nothing is stored.
bool TDataMod::UpdateWaveKind(std::int32_t kind) {
  Q_UNUSED(kind);
  return false;
}

bool TDataMod::UpdateMakePos(bool on) {
  return ExecConfigUpdate("UPDATE ConfigTable SET MakePos = :MakePos", "MakePos", on);
}

bool TDataMod::UpdateVerify(bool on) {
  return ExecConfigUpdate("UPDATE ConfigTable SET Verify = :Verify", "Verify", on);
}

// ---------------------------------------------------------------------------
// Node table

// The result set's count is always exact here, so the read fails only by
// raising. A record is handed over only once all its columns were read.
bool TDataMod::ReadNodes(const TNodeCallback& callback) {
  OpenQuery(SelectNodes);
  // Each record reaches the callback only after all its columns were read; a throw part-way
  // through leaves the earlier records already handed over.
  for (; !ADOQuery1.Eof(); ADOQuery1.Next()) callback(NodeOfRow(ADOQuery1).release());
  return true;
}

bool TDataMod::InsertNode(TNodeStu& node) {
  ADOQuery1.SetSQL(QString::fromLatin1(InsertNodeRow));
  SetNodeParams(ADOQuery1, node);
  // ExecSQL's result is the count of affected rows; fewer than one means nothing was inserted.
  if (ADOQuery1.ExecSQL() < 1) return false;
  OpenQuery(SelectIdentity);
  if (ADOQuery1.RecordCount() != 1) return false;
  // The new key goes into the caller's node only when the identity query returned exactly one row.
  node.ID = Int32Field(ADOQuery1, "ID");
  return true;
}

bool TDataMod::UpdateNode(const TNodeStu& node) {
  ADOQuery1.SetSQL(QString::fromLatin1(UpdateNodeRow));
  SetNodeParams(ADOQuery1, node);
  ADOQuery1.SetParam("ID", node.ID);
  return ADOQuery1.ExecSQL() >= 1;
}

bool TDataMod::DeleteNode(std::int32_t id) {
  ADOQuery1.SetSQL(QString::fromLatin1(DeleteNodeRow));
  ADOQuery1.SetParam("ID", id);
  return ADOQuery1.ExecSQL() >= 1;
}

bool TDataMod::DeleteAllNodes() {
  ADOQuery1.SetSQL(QString::fromLatin1(DeleteNodeRows));
  // The deleted-row count is ignored, so an empty table still counts as success.
  ADOQuery1.ExecSQL();
  return true;
}

// ---------------------------------------------------------------------------
// Instruction table

// Reads at most MaxInsCount rows, whatever the table holds, so the caller's
// buffer is never overrun; further rows are ignored.
std::int32_t TDataMod::ReadInsts(TInsStu* buf) {
  OpenQuery(SelectInsts);
  std::int32_t n = 0;
  // Each word starts from the caller's existing buf entry. A bad row throws after earlier entries
  // were already replaced, though the entry it was reading stays unchanged.
  for (; !ADOQuery1.Eof() && n < MaxInsCount; ADOQuery1.Next(), ++n) buf[n] = InsOfRow(ADOQuery1, buf[n]);
  return n;
}

// The rewrite runs as one transaction: an error anywhere leaves the table
// exactly as it was before the call, and the error goes on to the caller.
bool TDataMod::WriteInsts(const TInsStu* buf, std::int32_t count) {
  // The count is checked before the transaction starts, so an out-of-range count changes nothing.
  if (count < 0 || count > MaxInsCount)
    throw EDatabaseError(QStringLiteral("the program has %1 instructions; at most %2 can be stored")
                             .arg(count)
                             .arg(MaxInsCount));
  ADOConnection1.BeginTrans();
  try {
    RewriteInsTable(buf, count);
    ADOConnection1.CommitTrans();
  } catch (...) {
    ADOQuery1.Close();  // its rows may show changes that are being undone
    RollbackQuietly();
    throw;
  }
  return true;
}

// Rows are edited in Index order, surplus rows deleted, missing rows
// appended. Every row written gets its position as Index, so the table reads
// back in the order written even when its Index values were not 0 to n-1.
void TDataMod::RewriteInsTable(const TInsStu* buf, std::int32_t count) {
  OpenQuery(SelectInsts);
  // Next is called only after an edit; rows from position count onward are deleted. For example, 5
  // rows with count 3 rewrite positions 0 to 2 and delete the remaining two.
  for (std::int32_t i = 0; !ADOQuery1.Eof(); ++i) {
    if (i < count) {
      ADOQuery1.Edit();
      SetInsFields(ADOQuery1, buf[i], i);
      ADOQuery1.Post();
      ADOQuery1.Next();
    } else {
      ADOQuery1.Delete();
    }
  }
  // RecordCount after the deletions equals the number of rows kept, so appending starts at that
  // position: 2 rows with count 5 append positions 2, 3 and 4.
  for (std::int32_t j = ADOQuery1.RecordCount(); j < count; ++j) {
    ADOQuery1.Append();
    SetInsFields(ADOQuery1, buf[j], j);
    ADOQuery1.Post();
  }
}

// ---------------------------------------------------------------------------
// Run limits

// Every row is read and checked before the caller's set changes.
bool TDataMod::ReadLimits(TLimitSet& limits) {
  OpenQuery(SelectLimits);
  TLimitSet read;
  bool haveDefault = false;
  try {
    for (; !ADOQuery1.Eof(); ADOQuery1.Next()) AddLimitRow(ADOQuery1, read, haveDefault);
  } catch (const EDatabaseError& e) {
    // The table name is prefixed before the error is thrown again. Rows are collected in a local
    // set, so limits keeps its old contents on any error.
    throw EDatabaseError(QStringLiteral("LimitTable: ") + e.Message());
  }
  // The caller's set is replaced only after every row has passed all checks.
  limits = read;
  return true;
}

// A set that could not be read back is refused before anything is written.
bool TDataMod::WriteLimits(const TLimitSet& limits) {
  const QString problem = LimitSetProblem(limits);
  if (!problem.isEmpty()) throw EDatabaseError(QStringLiteral("the run limits are not stored: ") + problem);
  ADOConnection1.BeginTrans();
  try {
    RewriteLimitTable(limits);
    ADOConnection1.CommitTrans();
  } catch (...) {
    RollbackQuietly();
    throw;
  }
  return true;
}

void TDataMod::RewriteLimitTable(const TLimitSet& limits) {
  // Every row is deleted and the whole set is written again, which leaves no stale override row
  // behind.
  ADOQuery1.SetSQL(QString::fromLatin1(DeleteLimitRows));
  ADOQuery1.ExecSQL();
  // Two null QVariants make Channel and Addr NULL, the marker AddLimitRow reads back as the
  // default row.
  InsertLimitRow(QVariant(), QVariant(), limits.Default);
  for (const TNodeLimits& node : limits.Overrides) InsertLimitRow(node.Bus, node.Addr, node.Values);
}

void TDataMod::InsertLimitRow(const QVariant& channel, const QVariant& addr, const TLimitValues& values) {
  ADOQuery1.SetSQL(QString::fromLatin1(InsertLimitRowText));
  ADOQuery1.SetParam("Channel", channel);
  ADOQuery1.SetParam("Addr", addr);
  ADOQuery1.SetParam("MaxTemp", OptionalValue(values.MaxTemp));
  ADOQuery1.SetParam("MaxCurrent", OptionalValue(values.MaxCurrent));
  ADOQuery1.SetParam("SilenceMs", OptionalValue(values.SilenceMs));
  ADOQuery1.SetParam("Consecutive", values.Consecutive);
  ADOQuery1.ExecSQL();
}

// The error that made the rewrite fail is the one to report; a failing
// rollback (the engine may have ended the transaction itself) must not
// replace it.
void TDataMod::RollbackQuietly() {
  try {
    ADOConnection1.RollbackTrans();
  } catch (const EDatabaseError&) {
  }
}
