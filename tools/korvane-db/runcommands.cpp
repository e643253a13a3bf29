/*
 * Implements the two run-file commands that korvane-db runs from its command line. ListRuns scans
 * one folder for run files and prints an aligned table: a header row and then one row per file,
 * built by RunFileLine, which opens the file with TRunReader. A file that fails to read gets an
 * error line on standard error and turns the exit code to 1, and the remaining files are still
 * listed. ExportRun reads one run and writes its CSV, either to standard output through WriteCsvTo
 * or to a file through SaveSeriesCsv. Every failure becomes a message and the exit code 1.
 */
#include "runcommands.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "runcsv.h"
#include "runreader.h"
#include "seriescsv.h"

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;

void PrintLine(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  std::fputc('\n', stream);
}

void PrintError(const QString& fileName, const QString& message) {
  PrintLine(stderr, QStringLiteral("korvane-db: %1: %2").arg(fileName, message));
}

QString LocalTimeText(std::int64_t unixMs) {
  return QDateTime::fromMSecsSinceEpoch(unixMs, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Hours, minutes and seconds: "0:12:31", "27:03:11".
QString DurationText(std::int64_t ms) {
  // A negative span, where the end comes before the start, prints as 0:00:00. Hours are not
  // wrapped at 24. For example, 751000 ms gives 751 s, which is 0 hours, 751/60%60 = 12 minutes
  // and 751%60 = 31 seconds, so "0:12:31".
  const std::int64_t seconds = ms > 0 ? ms / 1000 : 0;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString SizeText(qint64 bytes) {
  if (bytes < 1000) return QStringLiteral("%1 B").arg(bytes);
  const char* const units[] = {"kB", "MB", "GB", "TB"};
  double size = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // Units step by 1000, not 1024, and stop at TB, so larger sizes stay in TB. For example, 1534000
  // bytes becomes 1534.0 and then 1.534, so "1.5 MB".
  for (; size >= 1000 && unit + 1 < std::size(units); ++unit) size /= 1000;
  return QStringLiteral("%1 %2").arg(size, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

// The file and the log a killed program left beside it.
qint64 BytesOnDisk(const QFileInfo& file) {
  // A missing "-wal" file has a QFileInfo size of 0, so it adds nothing.
  return file.size() + QFileInfo(file.filePath() + QStringLiteral("-wal")).size();
}

QString RunLine(const QString& name, const QString& start, const QString& duration, const QString& points,
                const QString& size) {
  // leftJustified and rightJustified pad but never cut, so a longer value pushes the later columns
  // of its row to the right.
  return QStringLiteral("%1  %2  %3  %4  %5")
      .arg(name.leftJustified(26), start.leftJustified(19), duration.rightJustified(9), points.rightJustified(11),
           size.rightJustified(9));
}

QString RunFileLine(const QFileInfo& file) {
  // Opening or reading the run can throw ERunFileError, which ListRuns catches for this one file.
  const TRunReader run(file.filePath());
  const TRunRow& row = run.Run();
  return RunLine(file.fileName(), LocalTimeText(row.Info.StartTime), DurationText(row.EndTime - row.Info.StartTime),
                 QString::number(run.PointCount()), SizeText(BytesOnDisk(file)));
}

void WriteCsvTo(QFile& device, const TRunReader& run) {
  TSeriesCsvWriter csv(device);
  WriteRunCsv(run, csv);
  csv.Flush();
  // Both the flush result and the error state are checked, so a failed write becomes an Exception
  // carrying the device's message, which ExportRun reports.
  if (!device.flush() || device.error() != QFileDevice::NoError)
    throw Exception(QStringLiteral("Cannot write %1: %2").arg(device.fileName(), device.errorString()));
}

void WriteCsv(const TRunReader& run, const QString& target) {
  QFile device;
  if (target == QLatin1String("-")) {
    device.open(stdout, QIODevice::WriteOnly);
    return WriteCsvTo(device, run);
  }
  // Whole or not at all; a device or a pipe is written to as it is.
  SaveSeriesCsv(target, [&run](TSeriesCsvWriter& csv) { WriteRunCsv(run, csv); });
}

}  // namespace

int ListRuns(const QString& folder) {
  const QDir dir(folder);
  if (!dir.exists()) {
    PrintError(folder, QStringLiteral("no such folder"));
    return ExitFailed;
  }
  const QFileInfoList files =
      dir.entryInfoList({QStringLiteral("*") + QLatin1String(RunFileSuffix)}, QDir::Files, QDir::Name);
  if (files.isEmpty()) {
    // A folder with no run files is not a failure, so it returns exit code 0.
    PrintLine(stdout, QStringLiteral("%1: no run files").arg(folder));
    return ExitOk;
  }
  PrintLine(stdout, RunLine(QStringLiteral("Run file"), QStringLiteral("Start"), QStringLiteral("Duration"),
                            QStringLiteral("Points"), QStringLiteral("Size")));
  int result = ExitOk;
  for (const QFileInfo& file : files) {
    try {
      PrintLine(stdout, RunFileLine(file));
    } catch (const ERunFileError& e) {
      // Flushing standard output first keeps this error line after the rows already printed when
      // both streams share a terminal.
      std::fflush(stdout);
      PrintError(file.filePath(), e.Message());
      result = ExitFailed;
    }
  }
  return result;
}

int ExportRun(const QString& runFile, const QString& target) {
  try {
    const TRunReader run(runFile);
    WriteCsv(run, target);
  } catch (const ERunFileError& e) {
    PrintError(runFile, e.Message());
    return ExitFailed;
  } catch (const Exception& e) {
    PrintLine(stderr, QStringLiteral("korvane-db: ") + e.Message());
    return ExitFailed;
  }
  // The confirmation goes only with a file target, so CSV sent to standard output stays free of
  // extra lines.
  if (target != QLatin1String("-")) PrintLine(stdout, QStringLiteral("%1: written").arg(target));
  return ExitOk;
}
