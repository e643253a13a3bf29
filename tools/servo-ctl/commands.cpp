/*
 * Carries out each command chosen by RunCtlCommand. The board commands read a set-up from the
 * database or a --from file and open a TBoardLink on the port from --port or the set-up. They then
 * run a transfer sequence through the link's Transact and turn a sequence that stopped into
 * ECtlError through RaiseFailure. A success prints one line unless --quiet is given. Differences
 * and refusals raise exit 1. Load reads the whole board before it writes the database.
 */
#include "commands.h"

#include <QFileInfo>
#include <cstdio>

#include "boardlink.h"
#include "ctloutput.h"
#include "ctlstore.h"
#include "loadedsetup.h"
#include "monitor.h"
#include "portlist.h"
#include "portname.h"

namespace {

// The stored port of an existing database keeps an entry of its own when
// the machine does not have it now, as in the window.
int Ports(const TCtlArguments& arguments) {
  // The database is read only when --db names it or the default file exists; a named file that is
  // missing raises exit 4.
  const QString databaseFile = DatabaseFileOf(arguments);
  const bool named = !arguments.Database.isEmpty();
  QString stored;
  if (named || QFileInfo::exists(databaseFile)) stored = ReadDatabaseSetup(databaseFile).Config.COMPort;
  TPortList ports;
  // The last argument is true only when a stored port is set and exists as a path now.
  ports.Update(MakeSerialDeviceSource()->Devices(), stored, !stored.isEmpty() && QFileInfo::exists(stored));
  for (const TPortEntry& entry : ports.Entries()) PrintOut(entry.Text);
  return ExitDone;
}

std::vector<TTransferStep> StepsOf(const TSetup& setup) {
  return ProgramSteps(setup.Config, setup.Nodes, setup.Words.data(), static_cast<int>(setup.Words.size()));
}

QString CountsText(const TSetup& setup) {
  return QStringLiteral("%1 nodes, %2 words").arg(setup.Nodes.size()).arg(setup.Words.size());
}

// Only --quiet silences the success line; failures are still raised.
void SayDone(const TCtlArguments& arguments, const QString& text) {
  if (arguments.Verbosity != TCtlVerbosity::Quiet) PrintOut(text);
}

int Program(const TCtlArguments& arguments) {
  const TSetup setup = SourceSetup(arguments);
  TBoardLink board(setup.Config);
  board.Open(PortOf(arguments, setup.Config));
  const TProgressFn progress = ProgressPrinter(arguments.Verbosity, "program");
  // Without read-back, a sequence that returns false raises the transaction failure recorded for
  // it.
  if (!arguments.Verify) {
    if (!RunProgram(StepsOf(setup), board.Transact(), progress)) board.RaiseFailure();
    SayDone(arguments, QStringLiteral("Programmed: %1").arg(CountsText(setup)));
    return ExitDone;
  }
  // Verified prints the outcome's text. Different raises exit 1 with that text. NotStored and both
  // kinds of Stopped fall through to RaiseFailure.
  const TVerifyOutcome outcome = RunProgramAndVerify(StepsOf(setup), board.Transact(), progress);
  switch (outcome.Result) {
    case TVerifyResult::Verified:
      SayDone(arguments, outcome.Text);
      return ExitDone;
    case TVerifyResult::Different:
      throw ECtlError(ExitDifferent, outcome.Text);
    case TVerifyResult::NotStored:
    case TVerifyResult::Stopped:
    case TVerifyResult::ReadBackStopped:
      break;
  }
  // RaiseFailure never returns, so the function needs no return after it.
  board.RaiseFailure();
}

// What Load reads, kept until it is complete.
struct TLoadedBoard : TLoadSink {
  // The bus settings and words are replaced on each call, while nodes are appended in the order
  // the board gives them.
  void BusConfigRead(const TBusConfigBlock& block) override { Config = block; }
  void NodeRead(const TNodeStu& node) override { Nodes.push_back(node); }
  void ProgramRead(const std::vector<TInsStu>& words) override { Words = words; }

  TBusConfigBlock Config;
  std::vector<TNodeStu> Nodes;
  std::vector<TInsStu> Words;
};

// The port comes from --port, else from the database the command names,
// which need not exist when --into names the target or --port is given.
TConfigStu PortSetupForLoad(const TCtlArguments& arguments) {
  // With --port the database is not opened at all, so it need not exist; the empty set-up only
  // serves the session.
  if (!arguments.Port.isEmpty()) return {};
  return ReadDatabaseSetup(DatabaseFileOf(arguments)).Config;
}

// The board is read whole before the file is touched: a load that stops
// changes nothing.
int Load(const TCtlArguments& arguments) {
  const QString target = arguments.Into.isEmpty() ? DatabaseFileOf(arguments) : arguments.Into;
  const TConfigStu config = PortSetupForLoad(arguments);
  TBoardLink board(config);
  board.Open(PortOf(arguments, config));
  TLoadedBoard loaded;
  const TLoadOutcome outcome = RunLoad(board.Transact(), loaded, ProgressPrinter(arguments.Verbosity, "load"));
  // Too many words is exit 1 with the count. Any other incomplete result raises the recorded
  // transaction failure, before the file is touched.
  if (outcome.Result == TLoadResult::TooManyWords)
    throw ECtlError(ExitDifferent, TooManyWordsText(outcome.Counts.Words));
  if (outcome.Result != TLoadResult::Complete) board.RaiseFailure();
  TSetup stored;
  // The merge gets the set-up the file holds now, inside the store's replacement. Its result is
  // kept in stored so that the success line counts what was written.
  ReplaceDatabaseSetup(target, [&](const TSetup& file) {
    stored = LoadedSetup(file, loaded.Config, loaded.Nodes, loaded.Words);
    return stored;
  });
  SayDone(arguments, QStringLiteral("Loaded into %1: %2").arg(target, CountsText(stored)));
  return ExitDone;
}

int Verify(const TCtlArguments& arguments) {
  const TSetup setup = SourceSetup(arguments);
  TBoardLink board(setup.Config);
  board.Open(PortOf(arguments, setup.Config));
  const TCompareOutcome outcome =
      CompareBoard(ProgrammedImage(StepsOf(setup)), board.Transact(), ProgressPrinter(arguments.Verbosity, "verify"));
  // An incomplete comparison ends before any difference is printed.
  if (!outcome.Complete) board.RaiseFailure();
  // Every difference goes to standard output before the error; three differences give three lines,
  // then "the board differs from the set-up in 3 places".
  for (const TBoardDifference& difference : outcome.Differences) PrintOut(DifferenceLine(difference));
  if (!outcome.Differences.empty())
    throw ECtlError(ExitDifferent,
                    QStringLiteral("the board differs from the set-up in %1 places").arg(outcome.Differences.size()));
  SayDone(arguments, QStringLiteral("The board holds the set-up: %1").arg(CountsText(setup)));
  return ExitDone;
}

// Start and Stop need the database only for the port.
int StartOrStop(const TCtlArguments& arguments, bool start) {
  const TConfigStu config =
      arguments.Port.isEmpty() ? ReadDatabaseSetup(DatabaseFileOf(arguments)).Config : TConfigStu();
  TBoardLink board(config);
  board.Open(PortOf(arguments, config));
  TRunSession& session = board.Session();
  QString status;
  // The session's last status text becomes the refusal text, so a refused Start reads "the board
  // refused Start: <status>".
  session.ShowStatus = [&status](const QString& text) { status = text; };
  if (!(start ? session.Start() : session.Stop()))
    throw TransactError(session.LastTransactEnd(), start ? CmdStart : CmdStop, TRunSession::RunCommandTimeoutMs, status,
                        board.PortName());
  PrintOut(start ? QStringLiteral("Started") : QStringLiteral("Stopped"));
  return ExitDone;
}

}  // namespace

// Every command has a case; ExitUsage is returned only for a value outside the enum.
int RunCtlCommand(const TCtlArguments& arguments) {
  switch (arguments.Command) {
    case TCtlCommand::Help:
      std::fputs(CtlUsage, stdout);
      return ExitDone;
    case TCtlCommand::Ports:
      return Ports(arguments);
    case TCtlCommand::Program:
      return Program(arguments);
    case TCtlCommand::Load:
      return Load(arguments);
    case TCtlCommand::Verify:
      return Verify(arguments);
    case TCtlCommand::Start:
      return StartOrStop(arguments, true);
    case TCtlCommand::Stop:
      return StartOrStop(arguments, false);
    case TCtlCommand::Monitor:
      return RunMonitor(arguments);
  }
  return ExitUsage;
}
