// The command line of servo-ctl: one command and its options, which may stand
// before or after it, as "--name VALUE" or "--name=VALUE".
//
//   servo-ctl [--port NAME] [--db FILE] COMMAND [options]
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "exitcodes.h"

enum class TCtlCommand { Help, Ports, Program, Load, Verify, Start, Stop, Monitor };
enum class TMonitorFormat { Csv, Jsonl };
// What the long commands (program, load, verify) tell as they go: the
// outcome only, nothing but errors, or also each transaction done.
enum class TCtlVerbosity { Normal, Quiet, Progress };

// The longest monitoring with --seconds (some 23 days); without it monitor
// runs until it is stopped.
constexpr double MaxMonitorSeconds = 2000000;

struct TCtlArguments {
  TCtlCommand Command = TCtlCommand::Help;
  QString Port;      // empty: the port the set-up names (its COMPort)
  QString Database;  // empty: Korvane.mdb in the current directory
  QString From;      // program, verify: a set-up file in place of the database
  QString Into;      // load: the database file to load into; empty: Database
  bool Verify = true;
  TCtlVerbosity Verbosity = TCtlVerbosity::Normal;
  std::optional<double> Seconds;
  TMonitorFormat Format = TMonitorFormat::Csv;

  bool operator==(const TCtlArguments& o) const {
    return Command == o.Command && Port == o.Port && Database == o.Database && From == o.From && Into == o.Into &&
           Verify == o.Verify && Verbosity == o.Verbosity && Seconds == o.Seconds && Format == o.Format;
  }
};

// The arguments after the program's name. Raises ECtlError with ExitUsage
// and a one-line message naming what is wrong: no command or two, an unknown
// command or option, an option the command does not take or given twice, a
// missing or bad value, options that exclude each other.
TCtlArguments ParseCtlArguments(const QStringList& args);

// The text of --help.
extern const char* const CtlUsage;
