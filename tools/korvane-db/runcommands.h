// The commands of korvane-db that read run files: listing the runs of a
// folder, and exporting a run's points as CSV. Each prints what it did or
// what failed, and returns the exit code (0 done, 1 failed).
#pragma once

#include <QString>

// One line per run file in `folder`: its name, start time, duration, point
// count and size on disk. A file that cannot be read is named on standard
// error with the reason, and the others are listed all the same.
int ListRuns(const QString& folder);

// Every point of `runFile` as the charts' CSV export writes it, to
// standard output when `target` is "-", or else to the file `target`, which
// appears only once written whole.
int ExportRun(const QString& runFile, const QString& target);
