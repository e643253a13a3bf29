#include "portname.h"

#include <QFileInfo>

namespace {

// The device name format of a port number.
const char* const Fmt_COMn = "\\\\.\\COM%d";

// The port number of a "\\.\COMn" name; 0 for any other name.
int PortNumberOf(const QString& deviceName) {
  const QString prefix = QString::fromLatin1(Fmt_COMn).chopped(2);  // the name without "%d"
  if (!deviceName.startsWith(prefix)) return 0;
  bool ok = false;
  const int number = deviceName.mid(prefix.size()).toInt(&ok);
  return ok && number >= 1 ? number : 0;
}

}  // namespace

QString ComDeviceName(std::int32_t port) { return QString::asprintf(Fmt_COMn, port); }

bool IsDevicePath(const QString& name) { return name.startsWith(QLatin1Char('/')); }

QString ResolveDeviceName(const QString& deviceName) {
  if (IsDevicePath(deviceName)) return deviceName;
  const int number = PortNumberOf(deviceName);
  if (number == 0) return QString();
  const QString link = QString("dosdevices/com%1").arg(number);
  const QFileInfo entry(link);
  // A link that leads nowhere still names the port: opening it fails, rather
  // than some other port being opened in its place.
  if (entry.exists() || entry.isSymLink()) return link;
  return QString("/dev/ttyS%1").arg(number - 1);
}

QString DeviceOf(const QString& deviceName) {
  if (IsDevicePath(deviceName)) return deviceName;
  const QString resolved = ResolveDeviceName(deviceName);
  if (resolved.isEmpty()) return resolved;
  const QFileInfo entry(resolved);
  return entry.isSymLink() ? entry.symLinkTarget() : entry.absoluteFilePath();
}

QString PortTitle(const QString& deviceName) {
  const int number = PortNumberOf(deviceName);
  if (number == 0) return deviceName;
  return QStringLiteral("COM%1 (%2)").arg(number).arg(DeviceOf(deviceName));
}
