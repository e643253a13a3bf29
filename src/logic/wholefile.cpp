#include "wholefile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "exception.h"

namespace {

Exception CannotWrite(const QString& path, const QFileDevice& file) {
  return Exception(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

bool IsNoPlainFile(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && !info.isFile();
}

}  // namespace

// A temporary file renamed over a device or a pipe would take its place (a
// program run as root would replace /dev/null), so those are written to as
// they are.
void WriteWholeFile(const QString& path, const std::function<bool(QIODevice&)>& write) {
  if (IsNoPlainFile(path)) {
    QFile file(path);
    // A write the device refused may have been passed over by `write`; it
    // stays in the file's error.
    if (!file.open(QIODevice::WriteOnly) || !write(file) || !file.flush() || file.error() != QFileDevice::NoError)
      throw CannotWrite(path, file);
    return;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !write(file) || !file.commit()) throw CannotWrite(path, file);
}

void WriteFileBytes(const QString& path, const QByteArray& bytes) {
  WriteWholeFile(path, [&bytes](QIODevice& file) { return file.write(bytes) == bytes.size(); });
}
