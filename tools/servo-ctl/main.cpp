// servo-ctl: the servo demo's set-up, transfers and run control without the
// window, for scripts and production lines: the serial ports, Program (with
// its read-back), Load, a comparison of board and database, Start, Stop, and
// the reports of a run as lines of CSV or JSON. `servo-ctl --help` lists the
// commands; the exit code tells how a command ended (exitcodes.h).
#include <QCoreApplication>
#include <QStringList>

#include "arguments.h"
#include "commands.h"
#include "ctloutput.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  try {
    return RunCtlCommand(ParseCtlArguments(QCoreApplication::arguments().mid(1)));
  } catch (const ECtlError& e) {
    PrintError(e.Code() == ExitUsage ? e.Message() + QStringLiteral(" (servo-ctl --help lists the commands)")
                                     : e.Message());
    return e.Code();
  } catch (const Exception& e) {
    // What the link and the store raise beyond the errors the commands name.
    PrintError(e.Message());
    return ExitPortOrDatabase;
  }
}
