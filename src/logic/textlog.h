// A plain text log that only ever grows: each line is appended and the file
// closed again at once, so that the log is whole whenever the program ends
// and another program may read it meanwhile.
#pragma once

#include <QString>

// Appends the line and a line end to the file, creating it when missing.
// What went wrong ("<path>: <reason>"), or the empty text.
QString AppendTextLine(const QString& path, const QString& line);
