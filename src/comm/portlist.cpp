/*
 * Builds the entries of the port chooser in three parts. The fixed COM1 to COM8 entries come
 * first, then one entry per serial device in path order, then possibly one for a stored device
 * path not among them. TSystemSerialDevices gathers the devices from QSerialPortInfo and looks up
 * each one's by-id link. MakeSerialDeviceSource returns that source unless a factory was set.
 * Update rebuilds the list and says whether anything changed. IndexOf maps a stored name back to
 * its entry.
 */
#include "portlist.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStringList>
#include <algorithm>

#include "portname.h"

const char* const TSystemSerialDevices::ByIdDir = "/dev/serial/by-id";

namespace {

// The separator is a middle dot with a space on each side, placed between the parts of a shown
// text.
const QString Separator = QStringLiteral(" \u00B7 ");

QString ComName(int number) { return QStringLiteral("COM%1").arg(number); }

TPortEntry ComEntry(int number) {
  TPortEntry entry;
  entry.Name = entry.Text = ComName(number);
  // COM n falls back to /dev/ttyS(n-1), so COM3 names /dev/ttyS2. Device stays empty, which makes
  // IndexOf match the name in any letter case.
  entry.ToolTip = QStringLiteral("%1: the target of dosdevices/com%2 in the work directory, else /dev/ttyS%3")
                      .arg(ComName(number))
                      .arg(number)
                      .arg(number - 1);
  return entry;
}

QString DeviceToolTip(const TSerialDevice& device) {
  // The path comes first, followed only by the fields that are known.
  QStringList lines = {device.Path};
  const std::pair<const char*, QString> known[] = {{"Product", device.Description},
                                                   {"Maker", device.Manufacturer},
                                                   {"Serial number", device.SerialNumber},
                                                   {"Remembered as", device.ById}};
  for (const auto& [label, value] : known)
    if (!value.isEmpty()) lines << QStringLiteral("%1: %2").arg(QLatin1String(label), value);
  return lines.join(QLatin1Char('\n'));
}

TPortEntry DeviceEntry(const TSerialDevice& device) {
  TPortEntry entry;
  // The by-id link is the stored name when there is one, so the entry keeps its name when the
  // adapter comes back under another path. Device always holds the path, for sorting and matching.
  entry.Name = device.ById.isEmpty() ? device.Path : device.ById;
  entry.Text = TPortList::DeviceText(device);
  entry.ToolTip = DeviceToolTip(device);
  entry.Device = device.Path;
  return entry;
}

TPortEntry StoredEntry(const QString& name, bool present) {
  TPortEntry entry;
  // All four strings start as the stored name. Only an absent device gets the "not connected"
  // additions.
  entry.Name = entry.Device = entry.Text = entry.ToolTip = name;
  if (!present) {
    entry.Text += Separator + QStringLiteral("not connected");
    entry.ToolTip += QStringLiteral("\nThe port chosen last; its device is not connected.");
  }
  entry.Present = present;
  return entry;
}

// Paths in the order a person expects: ttyS2 before ttyS10, ttyS9 before ttyUSB0.
bool PathBefore(const QString& a, const QString& b) {
  // A path splits into the part before its trailing digits and those digits as a number.
  // "/dev/ttyS10" gives ("/dev/ttyS", 10), and "/dev/ttyS2" gives ("/dev/ttyS", 2), so 2 comes
  // first. A path without trailing digits counts as number 0.
  const auto split = [](const QString& path) {
    int digits = static_cast<int>(path.size());
    while (digits > 0 && path[digits - 1].isDigit()) --digits;
    return std::make_pair(path.left(digits), path.mid(digits).toULongLong());
  };
  // The pairs compare by prefix first. "/dev/ttyS" is a prefix of "/dev/ttyUSB", so it sorts
  // before it whatever the numbers.
  return split(a) < split(b);
}

}  // namespace

TSystemSerialDevices::TSystemSerialDevices(QString byIdDir) : FByIdDir(std::move(byIdDir)) {}

QStringList TSystemSerialDevices::WatchedDirs() const { return {QStringLiteral("/dev"), FByIdDir}; }

namespace {

TSerialDeviceSourceFactory& SourceFactory() {
  // The factory is a function-local static, so it exists on first use and starts out empty.
  static TSerialDeviceSourceFactory factory;
  return factory;
}

}  // namespace

void SetSerialDeviceSourceFactory(TSerialDeviceSourceFactory factory) { SourceFactory() = std::move(factory); }

std::unique_ptr<TSerialDeviceSource> MakeSerialDeviceSource() {
  // A non-empty factory replaces the machine's devices. An empty one falls back to them.
  if (SourceFactory()) return SourceFactory()();
  return std::make_unique<TSystemSerialDevices>();
}

std::vector<TSerialDevice> TSystemSerialDevices::Devices() const {
  std::vector<TSerialDevice> devices;
  for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
    const QString path = port.systemLocation();
    // Each call reads the by-id directory again for every device.
    devices.push_back({path, port.description(), port.manufacturer(), port.serialNumber(), ByIdLinkOf(path, FByIdDir)});
  }
  return devices;
}

QString ByIdLinkOf(const QString& device, const QString& byIdDir) {
  const QDir dir(byIdDir);
  // Entries come sorted by name, so the first link by name that leads to the device wins.
  const QStringList names = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& name : names) {
    const QFileInfo link(dir.filePath(name));
    // Both sides are cleaned, so redundant separators or "." and ".." parts do not prevent a
    // match.
    if (link.isSymLink() && QDir::cleanPath(link.symLinkTarget()) == QDir::cleanPath(device))
      return link.absoluteFilePath();
  }
  return QString();
}

TPortList::TPortList() {
  // Until the first Update the list holds only the COM entries.
  for (int number = 1; number <= ComCount; ++number) FEntries.push_back(ComEntry(number));
}

bool TPortList::Update(const std::vector<TSerialDevice>& devices, const QString& stored, bool storedPresent) {
  std::vector<TPortEntry> entries;
  for (const TSerialDevice& device : devices) entries.push_back(DeviceEntry(device));
  const bool storedThere = std::any_of(entries.begin(), entries.end(),
                                       [&](const TPortEntry& e) { return e.Name == stored || e.Device == stored; });
  std::sort(entries.begin(), entries.end(),
            [](const TPortEntry& a, const TPortEntry& b) { return PathBefore(a.Device, b.Device); });
  // Only absolute paths get a stored entry, since COM names are always listed. It goes after the
  // sorted devices.
  if (IsDevicePath(stored) && !storedThere) entries.push_back(StoredEntry(stored, storedPresent));
  // The first ComCount entries are the fixed COM entries from the constructor. They are kept, and
  // only the devices after them are rebuilt.
  std::vector<TPortEntry> all(FEntries.begin(), FEntries.begin() + ComCount);
  all.insert(all.end(), entries.begin(), entries.end());
  // Equality covers every field, so a changed text, tooltip or presence also counts as a change.
  if (all == FEntries) return false;
  FEntries = std::move(all);
  return true;
}

int TPortList::IndexOf(const QString& name) const {
  for (std::size_t i = 0; i < FEntries.size(); ++i) {
    const TPortEntry& entry = FEntries[i];
    // Entries are searched in list order, so a COM entry matches before any device. Device entries
    // match their name or path exactly.
    const bool match = entry.Device.isEmpty() ? entry.Name.compare(name, Qt::CaseInsensitive) == 0
                                              : entry.Name == name || entry.Device == name;
    if (match) return static_cast<int>(i);
  }
  return -1;
}

QString TPortList::DeviceText(const TSerialDevice& device) {
  QStringList parts = {device.Path, device.Description.isEmpty() ? device.Manufacturer : device.Description,
                       device.SerialNumber};
  // Unknown parts are dropped before joining, so a device known only by path and maker shows just
  // those two parts with one separator.
  parts.removeAll(QString());
  return parts.join(Separator);
}
