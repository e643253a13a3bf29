// korvane-db: makes and checks the database file the servo demo keeps its
// configuration, nodes and instruction program in, moves that set-up to and
// from a text file, and reads the run files it records.
//
//   korvane-db init [--demo] [FILE]
//                             create FILE (default ./Korvane.mdb); never overwrites;
//                             --demo adds four sample nodes and their swing program
//   korvane-db check [FILE]   report every table, column or row the program needs and FILE lacks,
//                             and the newer tables and columns the program adds when it opens FILE
//   korvane-db export [DB] [FILE|-]
//                             write the set-up of DB as a set-up file (standard output by default)
//   korvane-db import FILE [DB]
//                             check every line of the set-up file FILE (- for standard input), then
//                             replace the settings, nodes and program of DB with it in one transaction
//   korvane-db runs [FOLDER]  list the run files of FOLDER (default ./runs)
//   korvane-db export-run RUNFILE [CSV|-]
//                             write every point of a run file as CSV (standard output by default)
//   korvane-db --help
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data.h"
#include "query.h"
#include "runcommands.h"
#include "schema.h"
#include "setupfile.h"
#include "setupstore.h"
#include "swingplan.h"
#include "wholefile.h"

namespace {

enum ExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

const char* const Usage =
    "Usage: korvane-db init [--demo] [FILE]\n"
    "       korvane-db check [FILE]\n"
    "       korvane-db export [DB] [FILE|-]\n"
    "       korvane-db import FILE [DB]\n"
    "       korvane-db runs [FOLDER]\n"
    "       korvane-db export-run RUNFILE [CSV|-]\n"
    "       korvane-db --help\n"
    "\n"
    "init   creates FILE with the tables ConfigTable, NodeTable, InsTable and\n"
    "       LimitTable (empty: every run limit off) and one configuration row with\n"
    "       the program's initial settings; an existing file is never\n"
    "       overwritten. With --demo the file also gets four sample\n"
    "       nodes (two on CAN, two on RS485), the swing program made for them, and\n"
    "       the board set to report by itself, PWM values included.\n"
    "check  tells whether FILE has every table and column the program uses and\n"
    "       exactly one configuration row; lists what is missing otherwise. Newer\n"
    "       tables and columns that an older FILE lacks are listed too: the program\n"
    "       adds them when it opens FILE.\n"
    "export writes the settings, the nodes and the program of DB as a set-up file,\n"
    "       a text with one setting, node or instruction a line, to FILE (replaced\n"
    "       whole) or, when FILE is - or not given, to standard output.\n"
    "import checks every line of the set-up file FILE (- reads standard input) and\n"
    "       names the first line that is wrong, changing nothing; a good file\n"
    "       replaces the settings, the nodes and the program of DB in one\n"
    "       transaction.\n"
    "runs   lists the run files (*.sqlite) of FOLDER, by default runs in the\n"
    "       current directory: start time, duration, point count and size.\n"
    "export-run writes every point of RUNFILE as CSV (Series,Time,Value, as the\n"
    "       charts export theirs) to CSV, which appears only once written whole,\n"
    "       or to standard output when CSV is - or not given.\n"
    "FILE of init and check, and DB, default to Korvane.mdb in the current directory.\n";

const char* const StandardStream = "-";

void PrintLine(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fputc('\n', stream);
}

void PrintError(const QString& fileName, const QString& message) {
  PrintLine(stderr, QStringLiteral("korvane-db: %1: %2").arg(fileName, message));
}

// Four nodes with different angles, and the swing program the generator
// makes for them (one swing per node, position reads included). The board
// reports by itself (PWM values too), so the charts move as soon as the
// program runs.
void AddDemoContent(const QString& fileName) {
  const std::vector<TNodeStu> nodes = {MakeNode("Shoulder", 1, 0x01, 30, 600), MakeNode("Elbow", 1, 0x02, 45, 400),
                                       MakeNode("Wrist", 2, 0x05, 20, 500), MakeNode("Gripper", 2, 0x06, 60, 300)};
  TDataMod store(nullptr, fileName);
  store.DataModuleCreate();
  if (!store.UpdateAutoRpt(true) || !store.UpdatePWMRpt(true))
    throw EDatabaseError(QStringLiteral("cannot set the sample settings"));
  for (TNodeStu node : nodes) {
    if (!store.InsertNode(node)) throw EDatabaseError(QStringLiteral("cannot add the sample node ") + node.NodeName);
  }
  const std::vector<TSwingStep> plan = SwingPlan(nodes, DefaultConfig().MakePos);
  std::array<TInsStu, MaxInsCount> words{};
  for (std::size_t i = 0; i < plan.size(); ++i) ApplySwingStep(plan[i], words[i]);
  if (!store.WriteInsts(words.data(), static_cast<std::int32_t>(plan.size())))
    throw EDatabaseError(QStringLiteral("cannot write the sample program"));
}

int Init(const QString& fileName, bool demo) {
  try {
    CreateDatabaseFile(fileName);
  } catch (const EDatabaseError& e) {
    PrintLine(stderr, QStringLiteral("korvane-db: ") + e.Message());
    return ExitFailed;
  }
  if (demo) {
    try {
      AddDemoContent(fileName);
    } catch (const EDatabaseError& e) {
      // A half-filled demo file is no use to anyone.
      QFile::remove(fileName);
      PrintError(fileName, e.Message());
      return ExitFailed;
    }
  }
  PrintLine(stdout, QStringLiteral("%1: created").arg(fileName));
  return ExitOk;
}

// Prints what the database file lacks for the program; true when it lacks
// nothing.
bool ReportProblems(const QString& fileName) {
  QStringList problems;
  try {
    problems = CheckDatabaseFile(fileName);
  } catch (const EDatabaseError& e) {
    problems << e.Message();
  }
  for (const QString& problem : problems) PrintError(fileName, problem);
  return problems.isEmpty();
}

// Also says which newer tables and columns an older file lacks: the program
// adds them when it opens the file.
int Check(const QString& fileName) {
  if (!ReportProblems(fileName)) return ExitFailed;
  PrintLine(stdout, QStringLiteral("%1: ok").arg(fileName));
  QStringList additions;
  try {
    additions = PendingAdditions(fileName);
  } catch (const EDatabaseError& e) {
    PrintError(fileName, e.Message());
    return ExitFailed;
  }
  for (const QString& addition : additions)
    PrintLine(stdout, QStringLiteral("%1: the program adds %2 when it opens the file").arg(fileName, addition));
  return ExitOk;
}

QString StreamName(const QString& name, const char* standardName) {
  return name == QLatin1String(StandardStream) ? QLatin1String(standardName) : name;
}

void WriteStandardOutput(const QByteArray& text) {
  const bool written = std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout) ==
                           static_cast<std::size_t>(text.size()) &&
                       std::fflush(stdout) == 0;
  if (!written) throw Exception(QStringLiteral("cannot write: ") + QString::fromLocal8Bit(std::strerror(errno)));
}

void WriteSetupText(const QString& target, const QByteArray& text) {
  if (target == QLatin1String(StandardStream)) return WriteStandardOutput(text);
  WriteFileBytes(target, text);
}

// Every file export writes reads back, unless the database holds what a
// set-up file refuses (a node twice, a value out of range): say so now rather
// than at the import.
void WarnWhenUnreadable(const QString& targetName, const QByteArray& text) {
  try {
    ParseSetupFile(text);
  } catch (const ESetupFileError& e) {
    PrintLine(stderr, QStringLiteral("korvane-db: warning: %1: %2; import refuses the file until that is changed")
                          .arg(targetName, e.Message()));
  }
}

int Export(const QString& dbName, const QString& target) {
  if (!ReportProblems(dbName)) return ExitFailed;
  QByteArray text;
  try {
    TDataMod store(nullptr, dbName);
    store.DataModuleCreate();
    text = SetupFileText(ReadSetup(store));
  } catch (const EDatabaseError& e) {
    PrintError(dbName, e.Message());
    return ExitFailed;
  }
  const QString targetName = StreamName(target, "standard output");
  try {
    WriteSetupText(target, text);
  } catch (const Exception& e) {
    PrintError(targetName, e.Message());
    return ExitFailed;
  }
  WarnWhenUnreadable(targetName, text);
  if (target != QLatin1String(StandardStream)) PrintLine(stdout, QStringLiteral("%1: written").arg(target));
  return ExitOk;
}

bool OpenSource(QFile& file, const QString& source) {
  if (source == QLatin1String(StandardStream)) return file.open(stdin, QIODevice::ReadOnly);
  file.setFileName(source);
  return file.open(QIODevice::ReadOnly);
}

// The whole file; a file larger than any set-up file is refused unread.
QByteArray ReadSetupSource(const QString& source) {
  QFile file;
  if (!OpenSource(file, source)) throw Exception(QStringLiteral("cannot read: ") + file.errorString());
  return ReadSetupText(file);
}

int Import(const QString& source, const QString& dbName) {
  const QString sourceName = StreamName(source, "standard input");
  TSetup setup;
  try {
    setup = ParseSetupFile(ReadSetupSource(source));
  } catch (const Exception& e) {
    PrintError(sourceName, e.Message());
    return ExitFailed;
  }
  if (!ReportProblems(dbName)) return ExitFailed;
  try {
    TDataMod store(nullptr, dbName);
    store.DataModuleCreate();
    ReplaceSetup(store, setup);
  } catch (const EDatabaseError& e) {
    PrintError(dbName, e.Message());
    return ExitFailed;
  }
  PrintLine(stdout, QStringLiteral("%1: set-up of %2 imported: %3 nodes, %4 instructions")
                        .arg(dbName, sourceName, QString::number(setup.Nodes.size()),
                             QString::number(setup.Words.size())));
  return ExitOk;
}

int UsageError(const QString& message) {
  PrintLine(stderr, QStringLiteral("korvane-db: ") + message);
  std::fputs(Usage, stderr);
  return ExitUsage;
}

QString ArgumentOr(const QStringList& args, int index, const QString& fallback) {
  return index < args.size() ? args[index] : fallback;
}

int RunCommand(const QString& command, QStringList args) {
  const QString defaultDb = TDataMod::DefaultFileName();
  const QString tooMany = QStringLiteral("too many arguments");
  if (command == QLatin1String("init")) {
    const bool demo = args.removeAll(QStringLiteral("--demo")) > 0;
    if (args.size() > 1) return UsageError(tooMany);
    return Init(ArgumentOr(args, 0, defaultDb), demo);
  }
  if (command == QLatin1String("check")) {
    if (args.size() > 1) return UsageError(tooMany);
    return Check(ArgumentOr(args, 0, defaultDb));
  }
  if (command == QLatin1String("export")) {
    if (args.size() > 2) return UsageError(tooMany);
    return Export(ArgumentOr(args, 0, defaultDb), ArgumentOr(args, 1, QLatin1String(StandardStream)));
  }
  if (command == QLatin1String("import")) {
    if (args.isEmpty()) return UsageError(QStringLiteral("import needs the set-up file to read"));
    if (args.size() > 2) return UsageError(tooMany);
    return Import(args[0], ArgumentOr(args, 1, defaultDb));
  }
  if (command == QLatin1String("runs")) {
    if (args.size() > 1) return UsageError(tooMany);
    return ListRuns(ArgumentOr(args, 0, QStringLiteral("runs")));
  }
  if (command == QLatin1String("export-run")) {
    if (args.isEmpty()) return UsageError(QStringLiteral("export-run needs the run file to read"));
    if (args.size() > 2) return UsageError(tooMany);
    return ExportRun(args[0], ArgumentOr(args, 1, QLatin1String(StandardStream)));
  }
  return UsageError(QStringLiteral("unknown command '%1'").arg(command));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments().mid(1);
  if (args.isEmpty()) return UsageError(QStringLiteral("no command given"));
  const QString command = args.takeFirst();
  if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
    std::fputs(Usage, stdout);
    return ExitOk;
  }
  return RunCommand(command, args);
}
