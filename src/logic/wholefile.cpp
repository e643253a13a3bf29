#include "wholefile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "exception.h"

void WriteWholeFile(const QString& path, const std::function<bool(QIODevice&)>& write) {
  QSaveFile file(path);
  const bool written = file.open(QIODevice::WriteOnly) && write(file) && file.commit();
  if (!written) throw Exception(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

namespace {

bool IsNoPlainFile(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && !info.isFile();
}

void WriteInPlace(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
    throw Exception(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

}  // namespace

void WriteFileBytes(const QString& path, const QByteArray& bytes) {
  if (IsNoPlainFile(path)) return WriteInPlace(path, bytes);
  WriteWholeFile(path, [&bytes](QIODevice& file) { return file.write(bytes) == bytes.size(); });
}
