// The argument parser of servo-ctl as a table: what each good line gives,
// and the message of each bad one.
#include <gtest/gtest.h>

#include "arguments.h"

namespace {

// Builds the expected arguments of a line that names only this command. Every other field keeps
// the value of a default-constructed TCtlArguments, so each case below states only what its
// options change.
TCtlArguments Command(TCtlCommand command) {
  TCtlArguments a;
  a.Command = command;
  return a;
}

// Takes the arguments by value, lets the lambda change that copy and returns it. A case then reads
// as a command plus the fields its options set, and the Command(...) passed in is left as it was.
TCtlArguments With(TCtlArguments a, const std::function<void(TCtlArguments&)>& change) {
  change(a);
  return a;
}

// Each good line must parse to a TCtlArguments that EXPECT_EQ finds equal to the expected one,
// compared as a whole value.
TEST(CtlArgumentsTest, GoodLinesGiveTheCommandAndItsOptions) {
  struct TCase {
    QStringList Args;
    TCtlArguments Expected;
  };
  // Options may come before or after the command, written as --name value or --name=value. The
  // --format=csv case sets no Format, so it expects csv to be the default. --seconds=2000000 shows
  // that the upper bound itself is accepted. A -h anywhere makes the line Help, even when it also
  // holds an unknown option such as --bogus.
  const TCase cases[] = {
      {{"ports"}, Command(TCtlCommand::Ports)},
      {{"ports", "--db", "lab.mdb"}, With(Command(TCtlCommand::Ports), [](auto& a) { a.Database = "lab.mdb"; })},
      {{"program"}, Command(TCtlCommand::Program)},
      {{"--port", "COM3", "--db=lab.mdb", "program", "--no-verify", "--quiet"},
       With(Command(TCtlCommand::Program),
            [](auto& a) {
              a.Port = "COM3";
              a.Database = "lab.mdb";
              a.Verify = false;
              a.Verbosity = TCtlVerbosity::Quiet;
            })},
      {{"program", "--from", "setup.txt", "--port=/dev/ttyUSB0"},
       With(Command(TCtlCommand::Program),
            [](auto& a) {
              a.From = "setup.txt";
              a.Port = "/dev/ttyUSB0";
            })},
      {{"load", "--into", "new.mdb", "--progress"},
       With(Command(TCtlCommand::Load),
            [](auto& a) {
              a.Into = "new.mdb";
              a.Verbosity = TCtlVerbosity::Progress;
            })},
      {{"--progress", "verify"},
       With(Command(TCtlCommand::Verify), [](auto& a) { a.Verbosity = TCtlVerbosity::Progress; })},
      {{"verify", "--from", "s.txt"}, With(Command(TCtlCommand::Verify), [](auto& a) { a.From = "s.txt"; })},
      {{"start", "--port", "COM1"}, With(Command(TCtlCommand::Start), [](auto& a) { a.Port = "COM1"; })},
      {{"stop"}, Command(TCtlCommand::Stop)},
      {{"monitor"}, Command(TCtlCommand::Monitor)},
      {{"monitor", "--seconds", "2.5", "--format", "jsonl"},
       With(Command(TCtlCommand::Monitor),
            [](auto& a) {
              a.Seconds = 2.5;
              a.Format = TMonitorFormat::Jsonl;
            })},
      {{"monitor", "--format=csv", "--seconds=2000000"},
       With(Command(TCtlCommand::Monitor), [](auto& a) { a.Seconds = 2000000; })},
      {{"--help"}, Command(TCtlCommand::Help)},
      {{"program", "-h", "--bogus"}, Command(TCtlCommand::Help)},
  };
  // SCOPED_TRACE names the failing line, because all cases run within one test.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    EXPECT_EQ(ParseCtlArguments(c.Args), c.Expected);
  }
}

// Every bad line must throw ECtlError carrying the usage exit code and exactly the message shown.
TEST(CtlArgumentsTest, BadLinesAreUsageErrorsNamingWhatIsWrong) {
  struct TCase {
    QStringList Args;
    const char* Says;
  };
  // Command names and format values are matched case-sensitively, as 'Program' and 'CSV' show. A
  // token starting with -- is not taken as an option's value, and --port= counts as no value. An
  // option given twice is refused whichever form is used.
  const TCase cases[] = {
      {{}, "no command given"},
      {{"--db", "x.mdb"}, "no command given"},
      {{"Program"}, "unknown command 'Program'"},
      {{"start", "stop"}, "unexpected argument 'stop'"},
      {{"load", "x.mdb"}, "unexpected argument 'x.mdb'"},
      {{"program", "-v"}, "unknown option '-v'"},
      {{"program", "--verify"}, "unknown option '--verify'"},
      {{"load", "--no-verify"}, "load does not take --no-verify"},
      {{"load", "--from", "s.txt"}, "load does not take --from"},
      {{"program", "--into", "x.mdb"}, "program does not take --into"},
      {{"stop", "--progress"}, "stop does not take --progress"},
      {{"program", "--seconds", "3"}, "program does not take --seconds"},
      {{"ports", "--port", "COM1"}, "ports does not take --port"},
      {{"monitor", "--seconds", "-1"}, "--seconds takes a number of seconds above 0, at most 2000000, not '-1'"},
      {{"monitor", "--seconds", "--format", "csv"}, "--seconds needs a value"},
      {{"monitor", "--seconds=-1"}, "--seconds takes a number of seconds above 0, at most 2000000, not '-1'"},
      {{"monitor", "--seconds", "2000001"},
       "--seconds takes a number of seconds above 0, at most 2000000, not '2000001'"},
      {{"monitor", "--seconds", "nan"}, "--seconds takes a number of seconds above 0, at most 2000000, not 'nan'"},
      {{"monitor", "--seconds", "inf"}, "--seconds takes a number of seconds above 0, at most 2000000, not 'inf'"},
      {{"monitor", "--format", "CSV"}, "--format takes csv or jsonl, not 'CSV'"},
      {{"program", "--port"}, "--port needs a value"},
      {{"program", "--port="}, "--port needs a value"},
      {{"program", "--quiet=1"}, "--quiet takes no value"},
      {{"verify", "--progress", "--quiet"}, "--quiet and --progress exclude each other"},
      {{"verify", "--db", "a.mdb", "--from", "s.txt"}, "--from and --db exclude each other"},
      {{"program", "--quiet", "--quiet"}, "--quiet given twice"},
      {{"monitor", "--format", "csv", "--format=jsonl"}, "--format given twice"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    // A line that parses without throwing is recorded as a failure. An exception of any other type
    // is not caught here and ends the test.
    try {
      ParseCtlArguments(c.Args);
      ADD_FAILURE() << "accepted";
    } catch (const ECtlError& e) {
      EXPECT_EQ(e.Code(), ExitUsage);
      EXPECT_EQ(e.Message(), c.Says);
    }
  }
}

}  // namespace
