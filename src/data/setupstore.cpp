#include "setupstore.h"

#include <QStringList>
#include <array>
#include <memory>

namespace {

const char* const ConfigTableName = "ConfigTable";

[[noreturn]] void RaiseConfigRows(int rows) {
  throw EDatabaseError(
      QStringLiteral("%1 holds %2 rows; a set-up needs exactly one").arg(QLatin1String(ConfigTableName)).arg(rows));
}

// One UPDATE of every setting column; there is no key, so it changes every
// row, and exactly one must be there.
void UpdateConfigRow(TAdoQuery& query, const TConfigStu& config) {
  const QVector<QPair<QString, QVariant>> values = SetupSettingValues(config);
  QStringList assignments;
  for (const auto& [column, value] : values) assignments << QStringLiteral("%1 = :%1").arg(column);
  query.SetSQL(
      QStringLiteral("UPDATE %1 SET %2").arg(QLatin1String(ConfigTableName), assignments.join(QStringLiteral(", "))));
  for (const auto& [column, value] : values) query.SetParam(column, value);
  const int rows = query.ExecSQL();
  if (rows != 1) RaiseConfigRows(rows);
}

void ReplaceNodes(TDataMod& store, const std::vector<TNodeStu>& nodes) {
  store.DeleteAllNodes();
  for (TNodeStu node : nodes) {
    if (!store.InsertNode(node)) throw EDatabaseError(QStringLiteral("cannot add the node ") + node.NodeName);
  }
}

std::vector<TNodeStu> ReadAllNodes(TDataMod& store) {
  std::vector<TNodeStu> nodes;
  store.ReadNodes([&](TNodeStu* node) {
    const std::unique_ptr<TNodeStu> owned(node);
    nodes.push_back(*owned);
  });
  return nodes;
}

std::vector<TInsStu> ReadProgram(TDataMod& store) {
  std::array<TInsStu, MaxInsCount> words{};
  const std::int32_t count = store.ReadInsts(words.data());
  const int rows = store.ADOQuery1.RecordCount();  // the read's result set is still open
  if (rows > MaxInsCount)
    throw EDatabaseError(
        QStringLiteral("InsTable holds %1 rows; a program has at most %2 words").arg(rows).arg(MaxInsCount));
  return std::vector<TInsStu>(words.begin(), words.begin() + count);
}

// Runs `work` in a transaction of the store's connection. On any error the
// transaction is rolled back and the error goes on; a failing rollback (the
// engine may have ended the transaction itself) does not replace it.
template <class F>
void InTransaction(TDataMod& store, const F& work) {
  store.ADOConnection1.BeginTrans();
  try {
    work();
    store.ADOConnection1.CommitTrans();
  } catch (...) {
    store.ADOQuery1.Close();  // its rows may show changes that are being undone
    try {
      store.ADOConnection1.RollbackTrans();
    } catch (const EDatabaseError&) {
    }
    throw;
  }
}

}  // namespace

TSetup ReadSetup(TDataMod& store) {
  TSetup setup;
  InTransaction(store, [&] {
    if (!store.ReadConfig(setup.Config)) RaiseConfigRows(store.ADOQuery1.RecordCount());
    setup.Nodes = ReadAllNodes(store);
    setup.Words = ReadProgram(store);
  });
  return setup;
}

void ReplaceSetup(TDataMod& store, const TSetup& setup) {
  InTransaction(store, [&] {
    UpdateConfigRow(store.ADOQuery1, setup.Config);
    ReplaceNodes(store, setup.Nodes);
    if (!store.WriteInsts(setup.Words.data(), static_cast<std::int32_t>(setup.Words.size())))
      throw EDatabaseError(QStringLiteral("cannot write the program"));
  });
}
