// The database file and the set-up files of servo-ctl: what a command reads
// and writes, with every error of the store turned into exit code 4 and a
// one-line message naming the file.
#pragma once

#include <QString>
#include <functional>

#include "arguments.h"
#include "runlimits.h"
#include "setupfile.h"

// The database the command names: --db, or Korvane.mdb in the current
// directory.
QString DatabaseFileOf(const TCtlArguments& arguments);

// The set-up of an existing database file.
TSetup ReadDatabaseSetup(const QString& fileName);
// The set-up of a set-up file; a file that is wrong is named with its line.
TSetup ReadSetupFromFile(const QString& fileName);
// What program and verify take to the board: the set-up file of --from, or
// the database's set-up.
TSetup SourceSetup(const TCtlArguments& arguments);

// The set-up and the run limits of an existing database file, for monitor.
struct TMonitorStore {
  TSetup Setup;
  TLimitSet Limits;
};
TMonitorStore ReadMonitorStore(const QString& fileName);

// Replaces the set-up of the database file in one transaction with what
// `merge` makes of the set-up the file holds. A file that does not exist is
// made first (as korvane-db init makes it), and removed again when the
// set-up cannot be stored in it.
void ReplaceDatabaseSetup(const QString& fileName, const std::function<TSetup(const TSetup&)>& merge);

// The port the command talks to: --port, else the set-up's COMPort; raises
// ECtlError (ExitPortOrDatabase) when neither names one.
QString PortOf(const TCtlArguments& arguments, const TConfigStu& config);
