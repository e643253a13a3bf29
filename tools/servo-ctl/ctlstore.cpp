/*
 * Reaches the database through WithStore. WithStore checks that the file exists, opens a TDataMod
 * on it and turns EDatabaseError into exit 4 with the file's name. Reading the set-up, reading
 * monitor limits and replacing the set-up all run inside it. ReadSetupFromFile maps parse errors
 * the same way, and PortOf chooses between --port and the set-up's port.
 */
#include "ctlstore.h"

#include <QFile>
#include <QFileInfo>

#include "data.h"
#include "schema.h"
#include "setupstore.h"

namespace {

[[noreturn]] void RaiseFileError(const QString& fileName, const QString& message) {
  throw ECtlError(ExitPortOrDatabase, QStringLiteral("%1: %2").arg(fileName, message));
}

// Runs `work` on the open store of the file; the store's errors become the
// command's.
template <class F>
auto WithStore(const QString& fileName, const F& work) {
  // The existence check comes before the store is opened, so no read ever makes a file.
  if (!QFileInfo::exists(fileName))
    RaiseFileError(fileName, QStringLiteral("no such database file (korvane-db init makes one)"));
  try {
    TDataMod store(nullptr, fileName);
    // DataModuleCreate must run before work touches the store.
    store.DataModuleCreate();
    return work(store);
  } catch (const EDatabaseError& e) {
    // RaiseFileError never returns, so no value is needed after the catch.
    RaiseFileError(fileName, e.Message());
  }
}

}  // namespace

QString DatabaseFileOf(const TCtlArguments& arguments) {
  return arguments.Database.isEmpty() ? TDataMod::DefaultFileName() : arguments.Database;
}

TSetup ReadDatabaseSetup(const QString& fileName) {
  return WithStore(fileName, [](TDataMod& store) { return ReadSetup(store); });
}

TSetup ReadSetupFromFile(const QString& fileName) {
  try {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) RaiseFileError(fileName, QStringLiteral("cannot read: ") + file.errorString());
    return ParseSetupFile(ReadSetupText(file));
  } catch (const ECtlError&) {
    throw;
  } catch (const Exception& e) {
    RaiseFileError(fileName, e.Message());
  }
}

TSetup SourceSetup(const TCtlArguments& arguments) {
  return arguments.From.isEmpty() ? ReadDatabaseSetup(DatabaseFileOf(arguments)) : ReadSetupFromFile(arguments.From);
}

TMonitorStore ReadMonitorStore(const QString& fileName) {
  return WithStore(fileName, [](TDataMod& store) {
    TMonitorStore read;
    read.Setup = ReadSetup(store);
    store.ReadLimits(read.Limits);
    return read;
  });
}

void ReplaceDatabaseSetup(const QString& fileName, const std::function<TSetup(const TSetup&)>& merge) {
  // This is recorded before the file is created, so only a file made by this call is ever removed.
  const bool made = !QFileInfo::exists(fileName);
  try {
    if (made) CreateDatabaseFile(fileName);
    WithStore(fileName, [&](TDataMod& store) { ReplaceSetup(store, merge(ReadSetup(store))); });
  } catch (const EDatabaseError& e) {
    RaiseFileError(fileName, e.Message());
  } catch (const ECtlError&) {
    // Errors from WithStore arrive here as ECtlError; a file made by this call is removed, and an
    // existing file is left alone.
    if (made) QFile::remove(fileName);
    throw;
  }
}

QString PortOf(const TCtlArguments& arguments, const TConfigStu& config) {
  // --port takes precedence over the set-up's port.
  if (!arguments.Port.isEmpty()) return arguments.Port;
  if (config.COMPort.isEmpty())
    throw ECtlError(ExitPortOrDatabase, QStringLiteral("the set-up names no port; give one with --port"));
  return config.COMPort;
}
