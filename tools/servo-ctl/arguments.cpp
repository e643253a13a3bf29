/*
 * Parses the servo-ctl command line into TCtlArguments, throwing ECtlError with ExitUsage on any
 * mistake. SplitLine first splits the line into one command word and the options given, in any
 * order; each option's value is not applied yet. ParseCtlArguments then checks every option
 * against the table of commands that accept it, refuses repeats, applies the values in line order
 * and finally checks the pairs that exclude each other. --help or -h anywhere skips all of this.
 */
#include "arguments.h"

#include <QSet>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

const char* const CtlUsage =
    "Usage: servo-ctl [--port NAME] [--db FILE] COMMAND [options]\n"
    "\n"
    "Commands:\n"
    "  ports                 the serial ports, one a line, as the program's port list shows them\n"
    "  program [--no-verify] [--from SETUP] [--quiet|--progress]\n"
    "                        bus settings, nodes and program to the board, then read back and compared\n"
    "  load [--into FILE] [--quiet|--progress]\n"
    "                        the board's bus settings, nodes and program into FILE (default the database;\n"
    "                        a new file is made when it does not exist)\n"
    "  verify [--from SETUP] [--quiet|--progress]\n"
    "                        compare the board with the database; every difference a line\n"
    "  start, stop           start or stop the board's program\n"
    "  monitor [--seconds N] [--format csv|jsonl]\n"
    "                        every reported value a line until N seconds have passed, or SIGINT or SIGTERM\n"
    "\n"
    "  --port NAME   COMn (dosdevices/comN in the current directory, else /dev/ttyS<N-1>) or a device path;\n"
    "                default the port the database names\n"
    "  --db FILE     the database, default Korvane.mdb in the current directory\n"
    "  --from SETUP  a set-up file (as korvane-db export writes) in place of the database\n"
    "\n"
    "Exit status: 0 done, 1 a difference, a refusal or a limit tripped, 2 usage, 3 no answer from the\n"
    "board, 4 port or database error.\n";

namespace {

using TCommands = std::vector<TCtlCommand>;

const std::pair<const char*, TCtlCommand> CommandNames[] = {
    {"ports", TCtlCommand::Ports},     {"program", TCtlCommand::Program}, {"load", TCtlCommand::Load},
    {"verify", TCtlCommand::Verify},   {"start", TCtlCommand::Start},     {"stop", TCtlCommand::Stop},
    {"monitor", TCtlCommand::Monitor},
};

// Every usage error leaves through this throw, so the parse never returns half-checked arguments.
[[noreturn]] void RaiseUsage(const QString& message) { throw ECtlError(ExitUsage, message); }

double SecondsOf(const QString& text) {
  bool ok = false;
  const double seconds = text.toDouble(&ok);
  if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > MaxMonitorSeconds)
    RaiseUsage(QStringLiteral("--seconds takes a number of seconds above 0, at most %1, not '%2'")
                   .arg(MaxMonitorSeconds, 0, 'f', 0)
                   .arg(text));
  return seconds;
}

TMonitorFormat FormatOf(const QString& text) {
  if (text == QLatin1String("csv")) return TMonitorFormat::Csv;
  if (text == QLatin1String("jsonl")) return TMonitorFormat::Jsonl;
  // RaiseUsage never returns, so control does not reach the end of this function without a value.
  RaiseUsage(QStringLiteral("--format takes csv or jsonl, not '%1'").arg(text));
}

struct TOption {
  const char* Name;
  bool TakesValue;
  // Using an option with any command outside this list is a usage error.
  TCommands Commands;  // the commands that take it
  std::function<void(TCtlArguments&, const QString&)> Apply;
};

// Every command except ports, which does not use the board's link.
const TCommands LinkCommands = {TCtlCommand::Program, TCtlCommand::Load, TCtlCommand::Verify,
                                TCtlCommand::Start,   TCtlCommand::Stop, TCtlCommand::Monitor};
const TCommands AllCommands = {TCtlCommand::Ports, TCtlCommand::Program, TCtlCommand::Load,   TCtlCommand::Verify,
                               TCtlCommand::Start, TCtlCommand::Stop,    TCtlCommand::Monitor};
// The commands that read or write the whole board and can report progress.
const TCommands LongCommands = {TCtlCommand::Program, TCtlCommand::Load, TCtlCommand::Verify};

const std::vector<TOption>& Options() {
  // The table is built once. Apply runs only after the command is known and the option is accepted
  // for it.
  static const std::vector<TOption> options = {
      {"--port", true, LinkCommands, [](TCtlArguments& a, const QString& v) { a.Port = v; }},
      {"--db", true, AllCommands, [](TCtlArguments& a, const QString& v) { a.Database = v; }},
      {"--from",
       true,
       {TCtlCommand::Program, TCtlCommand::Verify},
       [](TCtlArguments& a, const QString& v) { a.From = v; }},
      {"--into", true, {TCtlCommand::Load}, [](TCtlArguments& a, const QString& v) { a.Into = v; }},
      {"--no-verify", false, {TCtlCommand::Program}, [](TCtlArguments& a, const QString&) { a.Verify = false; }},
      {"--quiet", false, LongCommands, [](TCtlArguments& a, const QString&) { a.Verbosity = TCtlVerbosity::Quiet; }},
      {"--progress", false, LongCommands,
       [](TCtlArguments& a, const QString&) { a.Verbosity = TCtlVerbosity::Progress; }},
      {"--seconds", true, {TCtlCommand::Monitor}, [](TCtlArguments& a, const QString& v) { a.Seconds = SecondsOf(v); }},
      {"--format", true, {TCtlCommand::Monitor}, [](TCtlArguments& a, const QString& v) { a.Format = FormatOf(v); }},
  };
  return options;
}

const TOption* FindOption(const QString& name) {
  for (const TOption& option : Options())
    if (name == QLatin1String(option.Name)) return &option;
  return nullptr;
}

const char* CommandName(TCtlCommand command) {
  for (const auto& [name, value] : CommandNames)
    if (value == command) return name;
  // An empty name for a command outside CommandNames.
  return "";
}

// An option as it stands on the line, with its value.
struct TGivenOption {
  // Points into the static option table, so it stays valid after SplitLine returns.
  const TOption* Option;
  QString Value;
};

bool Takes(const TOption& option, TCtlCommand command) {
  for (TCtlCommand c : option.Commands)
    if (c == command) return true;
  return false;
}

// Splits the line into the command and the options given; "--name=VALUE"
// and "--name VALUE" are one.
std::optional<TCtlCommand> SplitLine(const QStringList& args, std::vector<TGivenOption>& given) {
  std::optional<TCtlCommand> command;
  for (int i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    // Every argument that starts with '-' is treated as an option, so "-" alone ends as an unknown
    // option.
    if (arg.startsWith(QLatin1Char('-'))) {
      const qsizetype equals = arg.indexOf(QLatin1Char('='));
      const QString name = equals < 0 ? arg : arg.left(equals);
      const TOption* option = FindOption(name);
      if (!option) RaiseUsage(QStringLiteral("unknown option '%1'").arg(name));
      QString value;
      if (option->TakesValue) {
        if (equals >= 0)
          value = arg.mid(equals + 1);
        else if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
          value = args[++i];
        // "--port=" and a value option at the end of the line both end here.
        if (value.isEmpty()) RaiseUsage(QStringLiteral("%1 needs a value").arg(name));
      } else if (equals >= 0) {
        RaiseUsage(QStringLiteral("%1 takes no value").arg(name));
      }
      given.push_back({option, value});
      continue;
    }
    // Only one command word is allowed, and any later word that is not an option is refused.
    if (command) RaiseUsage(QStringLiteral("unexpected argument '%1'").arg(arg));
    for (const auto& [name, value] : CommandNames)
      if (arg == QLatin1String(name)) command = value;
    if (!command) RaiseUsage(QStringLiteral("unknown command '%1'").arg(arg));
  }
  return command;
}

void CheckExclusive(const QSet<QString>& names) {
  const std::pair<const char*, const char*> exclusive[] = {{"--quiet", "--progress"}, {"--from", "--db"}};
  for (const auto& [a, b] : exclusive)
    if (names.contains(QLatin1String(a)) && names.contains(QLatin1String(b)))
      RaiseUsage(QStringLiteral("%1 and %2 exclude each other").arg(QLatin1String(a), QLatin1String(b)));
}

}  // namespace

TCtlArguments ParseCtlArguments(const QStringList& args) {
  TCtlArguments arguments;
  // Help wins over every other word, even a bad one. The arguments come back at their defaults for
  // the caller to read.
  if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) return arguments;
  std::vector<TGivenOption> given;
  const std::optional<TCtlCommand> command = SplitLine(args, given);
  // A line that holds only options has no command.
  if (!command) RaiseUsage(QStringLiteral("no command given"));
  arguments.Command = *command;
  QSet<QString> names;
  for (const TGivenOption& option : given) {
    const QString name = QLatin1String(option.Option->Name);
    // The check uses the command found anywhere on the line, so options may come before it.
    if (!Takes(*option.Option, *command))
      RaiseUsage(QStringLiteral("%1 does not take %2").arg(QLatin1String(CommandName(*command)), name));
    // Repeats are refused even when both values are the same.
    if (names.contains(name)) RaiseUsage(QStringLiteral("%1 given twice").arg(name));
    names.insert(name);
    // Apply can throw for a bad value, as SecondsOf and FormatOf do, so options are applied and
    // checked in line order.
    option.Option->Apply(arguments, option.Value);
  }
  // The pairs are checked only after all options are applied, so either order on the line gives
  // the same error.
  CheckExclusive(names);
  return arguments;
}
