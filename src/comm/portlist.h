// The list of serial ports the operator chooses from: "COM1" to "COM8" (the
// ports of the dosdevices links and /dev/ttyS0 to /dev/ttyS7) and below them
// every serial device the machine has, each shown with what is known of it
// and named by what stays the same when an adapter is plugged in again: its
// /dev/serial/by-id link where it has one, else its device path.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// One serial device of the machine.
struct TSerialDevice {
  QString Path;          // "/dev/ttyUSB0"
  QString Description;   // "FT232R USB UART"; empty when not known
  QString Manufacturer;  // "FTDI"
  QString SerialNumber;  // "A50285BI"
  QString ById;          // "/dev/serial/by-id/usb-FTDI_...-if00-port0"; empty when it has none
};

// Where the devices come from, and the directories whose changes tell that
// a device came or went.
class TSerialDeviceSource {
 public:
  virtual ~TSerialDeviceSource() = default;
  virtual std::vector<TSerialDevice> Devices() const = 0;
  virtual QStringList WatchedDirs() const = 0;
};

// The machine's serial devices as Qt Serial Port finds them, each with the
// link of `byIdDir` that leads to it.
class TSystemSerialDevices : public TSerialDeviceSource {
 public:
  static const char* const ByIdDir;  // "/dev/serial/by-id"

  explicit TSystemSerialDevices(QString byIdDir = QString::fromLatin1(ByIdDir));
  std::vector<TSerialDevice> Devices() const override;
  QStringList WatchedDirs() const override;  // /dev and the by-id directory

 private:
  QString FByIdDir;
};

// The source the port list starts with: the machine's devices, unless
// another factory was put in place (as tests do for devices of their own).
using TSerialDeviceSourceFactory = std::function<std::unique_ptr<TSerialDeviceSource>()>;
void SetSerialDeviceSourceFactory(TSerialDeviceSourceFactory factory);  // an empty one: the machine's again
std::unique_ptr<TSerialDeviceSource> MakeSerialDeviceSource();

// The link of `byIdDir` that leads to `device`; empty when none does. Where
// several do, the first by name.
QString ByIdLinkOf(const QString& device, const QString& byIdDir);

struct TPortEntry {
  QString Name;         // what is stored and opened: "COM3", a by-id path or a device path
  QString Text;         // what the list shows
  QString ToolTip;      // all that is known of the port
  QString Device;       // the device path; empty for a COM name
  bool Present = true;  // false for a stored device that is not connected

  bool operator==(const TPortEntry& o) const {
    return Name == o.Name && Text == o.Text && ToolTip == o.ToolTip && Device == o.Device && Present == o.Present;
  }
};

class TPortList {
 public:
  static constexpr int ComCount = 8;

  TPortList();

  // Takes the devices there now, in the order of their paths. A stored
  // device path (`stored`) that is none of them keeps an entry of its own
  // after them: a plain one when the file is there (a device the
  // enumeration does not know, as a pseudo-terminal), else one that says it
  // is not connected.
  // True when the entries changed.
  bool Update(const std::vector<TSerialDevice>& devices, const QString& stored, bool storedPresent);

  const std::vector<TPortEntry>& Entries() const { return FEntries; }
  // The entry of a port name: a COM name in any letter case, a path by the
  // entry's name or its device path; -1 when there is none.
  int IndexOf(const QString& name) const;

  // "/dev/ttyUSB0 · FT232R USB UART · A50285BI": the device path, its
  // description (the maker when there is none) and its serial number, each
  // where known.
  static QString DeviceText(const TSerialDevice& device);

 private:
  std::vector<TPortEntry> FEntries;
};
