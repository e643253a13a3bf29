/*
 * Turns failures to open or set up a serial port into a title and a full message. The full message
 * begins with the text of a component error code. OpenPortFileFor and SetUpLine call the Serial
 * layer and, when it fails, fill `fault` through OpenFault or one of the line-setting builders.
 * OpenFault sorts the errno into permission, busy, absent and silent cases, and the system's own
 * text covers any other errno. The permission and busy texts look into the system: the device
 * file's group, and the lock holder in /proc/locks.
 */
#include "portfault.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstring>

namespace {

const char* const SerialGroup = "dialout";

// The full message is the text of `code`, a colon, then the detail.
QString Whole(int code, const QString& what) { return EComm32Error::MessageOf(code) + QStringLiteral(": ") + what; }

// The group that may open the device: its own group when that group may read
// and write it, else the group serial devices belong to.
QString GroupFor(const QString& file) {
  struct stat info {};
  // When the file cannot be examined, the usual serial group is named.
  if (::stat(QFile::encodeName(file).constData(), &info) != 0) return QLatin1String(SerialGroup);
  const bool groupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  // The file's own group is suggested only when it has both read and write permission and is not
  // group 0; otherwise the usual serial group is named.
  if (!groupMayUse || info.st_gid == 0) return QLatin1String(SerialGroup);
  // A group number without an entry in the group database gives a null pointer and falls back to
  // the serial group.
  const group* owner = ::getgrgid(info.st_gid);
  return owner != nullptr ? QString::fromLocal8Bit(owner->gr_name) : QLatin1String(SerialGroup);
}

TPortFault PermissionFault(const QString& port, const QString& file) {
  const QString group = GroupFor(file);
  return {QStringLiteral("No permission for %1").arg(port),
          Whole(4, QStringLiteral("you may not open %1. Serial devices belong to the group %2; add yourself to it "
                                  "with\n    sudo usermod -aG %2 $USER\nthen log out and in again.")
                       .arg(port, group))};
}

TPortFault BusyFault(const QString& port, const QString& file) {
  // An empty holder, when no lock entry is found, gives a text that names nobody.
  const QString holder = LockHolder(file);
  const QString who = holder.isEmpty() ? QStringLiteral("another program has it open") : holder + " has it open";
  return {QStringLiteral("%1 is busy").arg(port),
          Whole(4, QStringLiteral("%1 is busy: %2. Close it there, or choose another port.").arg(port, who))};
}

TPortFault AbsentFault(const QString& port) {
  return {QStringLiteral("%1 is not connected").arg(port),
          Whole(4, QStringLiteral("there is no device %1. Plug the adapter in, or choose another port.").arg(port))};
}

TPortFault SilentFault(const QString& port) {
  return {QStringLiteral("%1 does not answer").arg(port),
          Whole(4, QStringLiteral("%1 reports an input/output error: there may be no hardware behind it, or it "
                                  "is going away.")
                       .arg(port))};
}

const char* ParityText(std::uint8_t parity) {
  static const char* const Texts[] = {"no parity", "odd parity", "even parity", "mark parity", "space parity"};
  // Values of 5 and above get a text of their own instead of indexing past the table.
  return parity < 5 ? Texts[parity] : "unknown parity";
}

const char* StopBitsText(std::uint8_t stopBits) {
  static const char* const Texts[] = {"one stop bit", "one and a half stop bits", "two stop bits"};
  return stopBits < 3 ? Texts[stopBits] : "unknown stop bits";
}

// The holder's name from its process entry; the process number alone when
// the entry cannot be read.
QString ProcessText(long pid) {
  // The own process is checked first, so a lock this program holds is named as such.
  if (pid == static_cast<long>(::getpid())) return QStringLiteral("this program (process %1)").arg(pid);
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  // The comm entry ends in a newline, hence the trim; a process that is gone leaves the name
  // empty.
  const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
  return name.isEmpty() ? QStringLiteral("process %1").arg(pid) : QStringLiteral("%1 (process %2)").arg(name).arg(pid);
}

}  // namespace

int OpenPortFileFor(const QString& file, const QString& port, TPortFault& fault) {
  int error = 0;
  const int fd = Serial::OpenPortFile(QFile::encodeName(file).toStdString(), error);
  // `fault` is written only on failure and is left as it was when the open succeeds.
  if (fd < 0) fault = OpenFault(port, file, error);
  return fd;
}

int SetUpLine(int fd, const Serial::TLineSettings& line, const QString& port, TPortFault& fault) {
  switch (Serial::ApplyLineSettings(fd, line)) {
    case Serial::TLineResult::CannotRead:
      fault = NoLineSettingsFault(port);
      return 7;
    case Serial::TLineResult::CannotApply:
      fault = LineSettingsFault(port, line);
      return 8;
    case Serial::TLineResult::Applied:
      break;
  }
  std::uint32_t outRate = 0, inRate = 0;
  // If the rates cannot be read back, the setup counts as done. Otherwise both directions must
  // equal the requested rate.
  if (!Serial::ReadLineRates(fd, outRate, inRate) || (outRate == line.BaudRate && inRate == line.BaudRate)) return 0;
  // The rate reported is the output rate when that one differs, else the input rate. Example:
  // wanted 115200, out 115200, in 9600 reports 9600.
  fault = RateFault(port, line.BaudRate, outRate != line.BaudRate ? outRate : inRate);
  return 8;
}

TPortFault OpenFault(const QString& port, const QString& file, int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return PermissionFault(port, file);
    case EBUSY:
    case EWOULDBLOCK:
      return BusyFault(port, file);
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return AbsentFault(port);
    case EIO:
      return SilentFault(port);
    default: {
      const QString reason = QString::fromLocal8Bit(std::strerror(error));
      // Any other errno uses the system's text in both the title and the full message.
      return {QStringLiteral("%1: %2").arg(port, reason), Whole(4, QStringLiteral("%1: %2.").arg(port, reason))};
    }
  }
}

TPortFault NoLineSettingsFault(const QString& port) {
  return {QStringLiteral("%1 is no serial port").arg(port),
          Whole(7, QStringLiteral("%1 has no line settings: it is no serial port.").arg(port))};
}

TPortFault LineSettingsFault(const QString& port, const Serial::TLineSettings& line) {
  // With baud 115200, byte size 8, parity 0 and stop bits 0 this reads "115200 baud, 8 data bits,
  // no parity, one stop bit".
  const QString settings = QStringLiteral("%1 baud, %2 data bits, %3, %4")
                               .arg(line.BaudRate)
                               .arg(line.ByteSize)
                               .arg(QLatin1String(ParityText(line.Parity)), QLatin1String(StopBitsText(line.StopBits)));
  return {QStringLiteral("%1 refuses the line settings").arg(port),
          Whole(8, QStringLiteral("%1 refuses the line settings %2.").arg(port, settings))};
}

TPortFault RateFault(const QString& port, std::uint32_t wanted, std::uint32_t actual) {
  return {QStringLiteral("%1 does not take %2 baud").arg(port).arg(wanted),
          Whole(8, QStringLiteral("%1 does not take %2 baud; it runs at %3 baud. The board talks at %2 baud only: "
                                  "use an adapter that supports this rate.")
                       .arg(port)
                       .arg(wanted)
                       .arg(actual))};
}

// A line of the lock table reads "1: FLOCK  ADVISORY  WRITE 1234 00:1b:3 0 EOF":
// the process, then the file system's device (major and minor in
// hexadecimal) and the file's inode.
QString LockHolder(const QString& file) {
  struct stat info {};
  if (::stat(QFile::encodeName(file).constData(), &info) != 0) return QString();
  // The key has the form major:minor:inode, with major and minor as two lowercase hex digits.
  // Device 0/27 with inode 3 gives "00:1b:3".
  const QString key = QStringLiteral("%1:%2:%3")
                          .arg(major(info.st_dev), 2, 16, QLatin1Char('0'))
                          .arg(minor(info.st_dev), 2, 16, QLatin1Char('0'))
                          .arg(info.st_ino);
  QFile locks(QStringLiteral("/proc/locks"));
  if (!locks.open(QIODevice::ReadOnly)) return QString();
  // The whole table is read at once. Empty lines split into no fields and never match.
  for (const QByteArray& line : locks.readAll().split('\n')) {
    const QStringList fields = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The process number is the field just before the key. An index below 1 means the key is
    // absent or nothing precedes it.
    const int at = static_cast<int>(fields.indexOf(key));
    if (at < 1 || fields.value(1) == QLatin1String("->")) continue;  // "->" marks a waiter, not the holder
    bool ok = false;
    const long pid = fields[at - 1].toLong(&ok);
    // The first line with a positive, numeric process number wins. Lines whose number does not
    // parse are passed over.
    if (ok && pid > 0) return ProcessText(pid);
  }
  return QString();
}
