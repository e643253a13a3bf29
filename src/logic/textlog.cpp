/*
 * Appends one UTF-8 line per call, opening and closing the file each time and turning any failure
 * into a path-and-reason message.
 */
#include "textlog.h"

#include <QDir>
#include <QFile>

namespace {

QString Problem(const QString& path, const QFile& file) {
  return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
}

}  // namespace

QString AppendTextLine(const QString& path, const QString& line) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return Problem(path, file);
  const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
  if (file.write(bytes) != bytes.size() || !file.flush()) return Problem(path, file);
  file.close();
  // The error is read after closing so that a failure while closing is still reported.
  return file.error() == QFileDevice::NoError ? QString() : Problem(path, file);
}
