/*
 * Formats everything servo-ctl writes. Plain lines go to standard output, and errors go to
 * standard error with the program prefix. Progress counts go to standard error only under
 * --progress. Monitor lines are built as bytes in CSV or JSON-lines form from the report value,
 * bus name and address.
 */
#include "ctloutput.h"

#include <cstdio>

#include "bustext.h"
#include "seriestag.h"

void PrintOut(const QString& line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
}

void PrintError(const QString& message) {
  // Standard output is flushed first, so when both streams go to one place the error follows the
  // lines printed before it.
  std::fflush(stdout);
  std::fputs(QStringLiteral("servo-ctl: %1\n").arg(message).toUtf8().constData(), stderr);
}

TProgressFn ProgressPrinter(TCtlVerbosity verbosity, const char* command) {
  // An empty function means the sequences get no progress callback.
  if (verbosity != TCtlVerbosity::Progress) return {};
  return [command](int done, int total) { std::fprintf(stderr, "%s: %d/%d\n", command, done, total); };
}

QString DifferenceLine(const TBoardDifference& difference) {
  return QStringLiteral("%1: set-up holds %2, board holds %3")
      .arg(difference.What, difference.Expected, difference.Held);
}

QByteArray MonitorHeader(TMonitorFormat format) {
  return format == TMonitorFormat::Csv ? QByteArrayLiteral("Time,Bus,Addr,Kind,Value\n") : QByteArray();
}

namespace {

// A negative bus, or one BusText has no name for, is printed as its number; bus -1 gives "-1".
QByteArray BusName(int bus) {
  const QString text = bus >= 0 ? BusText(static_cast<unsigned>(bus)) : QString();
  return text.isEmpty() ? QByteArray::number(bus) : text.toLatin1();
}

}  // namespace

QByteArray MonitorLine(TMonitorFormat format, const QByteArray& time, int bus, int addr, const TReportValue& value) {
  const QByteArray kind = SeriesKindTitle(value.Kind);
  // Uses up to 15 significant digits with trailing zeros dropped, so 82 prints "82" and 0.5 prints
  // "0.5".
  const QByteArray number = QByteArray::number(value.Value, 'g', 15);
  if (format == TMonitorFormat::Csv)
    return time + ',' + BusName(bus) + ',' + QByteArray::number(addr) + ',' + kind + ',' + number + '\n';
  // Time, bus and kind are JSON strings; addr and value are bare numbers.
  return "{\"time\":\"" + time + "\",\"bus\":\"" + BusName(bus) + "\",\"addr\":" + QByteArray::number(addr) +
         ",\"kind\":\"" + kind + "\",\"value\":" + number + "}\n";
}
