// What servo-ctl writes: lines on standard output, errors on standard error
// in one line each, the progress of the long commands, the differences of
// verify, and the lines of monitor.
#pragma once

#include <QByteArray>
#include <QString>

#include "arguments.h"
#include "frame.h"
#include "reportvalues.h"
#include "transfer.h"

void PrintOut(const QString& line);
// "servo-ctl: " and the message on standard error.
void PrintError(const QString& message);

// Tells each transaction done on standard error ("program: 12/276") with
// --progress; nothing otherwise.
TProgressFn ProgressPrinter(TCtlVerbosity verbosity, const char* command);

// "Word 17: set-up holds 0x012C0311, board holds 0x012C0111".
QString DifferenceLine(const TBoardDifference& difference);

// The first line of the CSV form ("Time,Bus,Addr,Kind,Value"); none for
// JSON lines.
QByteArray MonitorHeader(TMonitorFormat format);
// One value of a report as a line with its line end: the local time
// ("2026-12-12T22:14:03.125"), the bus by its name (by its code when it has
// none), the address and the kind (PWM, Pos, Current, Temp) as decimal and
// text, and the value as the charts plot it:
//   2026-12-12T22:14:03.125,CAN,5,Temp,82
//   {"time":"2026-12-12T22:14:03.125","bus":"CAN","addr":5,"kind":"Temp","value":82}
QByteArray MonitorLine(TMonitorFormat format, const QByteArray& time, int bus, int addr, const TReportValue& value);
