// The list of serial ports: COM1 to COM8, then the machine's devices as a
// fixed set of descriptions gives them, with their texts, the names that are
// stored for them and the entries a stored device keeps while it is away;
// and the by-id link that names a device, found in a directory of links.
#include "portlist.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "testsupport.h"

namespace {

// By-id path of the USB test device; the list stores the device under this name rather than under
// its /dev path.
const QString UsbById = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

// Fields are device path, product, maker, serial number and by-id link; an on-board port has only
// its path.
TSerialDevice Usb() { return {"/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI", UsbById}; }
TSerialDevice OnBoard(int n) { return {QStringLiteral("/dev/ttyS%1").arg(n), {}, {}, {}, {}}; }

// Entry texts in list order, for comparing a whole list at once.
QStringList Texts(const TPortList& list) {
  QStringList texts;
  for (const TPortEntry& e : list.Entries()) texts << e.Text;
  return texts;
}

QStringList Names(const TPortList& list) {
  QStringList names;
  for (const TPortEntry& e : list.Entries()) names << e.Name;
  return names;
}

// The eight fixed entries take indices 0 to 7, so the first device entry is at index 8.
const QStringList ComNames = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"};

TEST(PortList, ComOneToEightComeFirstAndDevicesFollowInTheOrderOfTheirPaths) {
  TPortList list;
  EXPECT_EQ(Texts(list), ComNames) << "before any device is known";
  // Update returns true when the entries changed; the paths come out in natural order, ttyS2
  // before ttyS10, and the USB device lands at index 10.
  EXPECT_TRUE(list.Update({Usb(), OnBoard(10), OnBoard(2)}, "COM1", false));
  EXPECT_EQ(Texts(list), ComNames + QStringList({"/dev/ttyS2", "/dev/ttyS10",
                                                 "/dev/ttyUSB0 \u00B7 FT232R USB UART \u00B7 A50285BI"}));
  EXPECT_EQ(Names(list), ComNames + QStringList({"/dev/ttyS2", "/dev/ttyS10", UsbById}))
      << "a device is stored by its by-id name where it has one";
  EXPECT_EQ(list.Entries()[10].ToolTip,
            "/dev/ttyUSB0\nProduct: FT232R USB UART\nMaker: FTDI\nSerial number: "
            "A50285BI\nRemembered as: " +
                UsbById);
  // Same devices in a different input order give the same sorted list, so Update reports no
  // change.
  EXPECT_FALSE(list.Update({OnBoard(2), Usb(), OnBoard(10)}, "COM1", false)) << "the same devices change nothing";
}

// Text is path, then product or, lacking one, maker, then serial number, joined by middle dots;
// empty parts are left out.
TEST(PortList, TheTextNamesWhatIsKnown) {
  struct TCase {
    TSerialDevice Device;
    const char* Text;
  };
  const TCase cases[] = {
      {Usb(), "/dev/ttyUSB0 \u00B7 FT232R USB UART \u00B7 A50285BI"},
      {{"/dev/ttyACM0", {}, "Arduino (www.arduino.cc)", "7563", {}},
       "/dev/ttyACM0 \u00B7 Arduino (www.arduino.cc) \u00B7 7563"},
      {{"/dev/ttyUSB1", "CP2102 USB to UART Bridge Controller", "Silicon Labs", {}, {}},
       "/dev/ttyUSB1 \u00B7 CP2102 USB to UART Bridge Controller"},
      {OnBoard(0), "/dev/ttyS0"},
  };
  for (const TCase& c : cases) EXPECT_EQ(TPortList::DeviceText(c.Device), c.Text);
}

// With OnBoard(4) at index 8 and the USB device at 9, COM names match in any case, while device
// paths and by-id names match exactly.
TEST(PortList, EntriesAreFoundByStoredNameDevicePathOrComNameInAnyCase) {
  TPortList list;
  list.Update({OnBoard(4), Usb()}, "COM1", false);
  EXPECT_EQ(list.IndexOf("COM3"), 2);
  EXPECT_EQ(list.IndexOf("com3"), 2);
  EXPECT_EQ(list.IndexOf(UsbById), 9);
  EXPECT_EQ(list.IndexOf("/dev/ttyUSB0"), 9);
  EXPECT_EQ(list.IndexOf("/dev/ttys4"), -1) << "paths count their case";
  EXPECT_EQ(list.IndexOf("COM9"), -1);
  EXPECT_EQ(list.IndexOf(""), -1);
}

// The third Update argument decides the case of a stored name the enumeration lacks: false gives
// an absent entry marked "not connected", true a present entry showing the bare path.
TEST(PortList, AStoredDeviceThatIsAwayKeepsAnEntryThatSaysSo) {
  TPortList list;
  list.Update({OnBoard(0)}, UsbById, false);
  // Eight COM entries, ttyS0, and one entry for the absent stored device.
  ASSERT_EQ(list.Entries().size(), 10u);
  const TPortEntry& away = list.Entries()[9];
  EXPECT_EQ(away.Name, UsbById);
  EXPECT_EQ(away.Text, UsbById + " \u00B7 not connected");
  EXPECT_FALSE(away.Present);
  EXPECT_EQ(list.IndexOf(UsbById), 9);

  // A stored file the enumeration does not know (a pseudo-terminal) is there.
  list.Update({OnBoard(0)}, "/dev/pts/7", true);
  EXPECT_EQ(list.Entries()[9].Text, "/dev/pts/7");
  EXPECT_TRUE(list.Entries()[9].Present);

  // Plugged in again, it has its own entry once more.
  list.Update({OnBoard(0), Usb()}, UsbById, false);
  EXPECT_EQ(Names(list), ComNames + QStringList({"/dev/ttyS0", UsbById}));
  EXPECT_TRUE(list.Entries()[9].Present);

  // A stored COM name needs no entry of its own.
  list.Update({}, "COM9", false);
  EXPECT_EQ(Names(list), ComNames);
}

TEST(ByIdLink, TheLinkThatLeadsToTheDeviceNamesIt) {
  TTempCwd cwd;
  QDir(cwd.Path()).mkpath("dev/serial/by-id");
  // The targets must exist as files so the relative links resolve to them.
  for (const char* device : {"dev/ttyUSB0", "dev/ttyUSB1"}) {
    QFile file(cwd.File(device));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const QString byId = cwd.File("dev/serial/by-id");
  // udev makes relative links.
  ASSERT_TRUE(QFile::link("../../ttyUSB1", byId + "/usb-Prolific_PL2303-if00-port0"));
  ASSERT_TRUE(QFile::link("../../ttyUSB0", byId + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
  // ByIdLinkOf returns the link path inside the directory, not its target; it gives an empty
  // string when no link leads to the device or the directory is missing.
  EXPECT_EQ(ByIdLinkOf(cwd.File("dev/ttyUSB0"), byId), byId + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  EXPECT_EQ(ByIdLinkOf(cwd.File("dev/ttyUSB1"), byId), byId + "/usb-Prolific_PL2303-if00-port0");
  EXPECT_EQ(ByIdLinkOf(cwd.File("dev/ttyS0"), byId), "");
  EXPECT_EQ(ByIdLinkOf(cwd.File("dev/ttyUSB0"), cwd.File("no/such/dir")), "") << "no adapter, no directory";
}

TEST(SerialDeviceSource, TheFactoryGivesTheMachinesDevicesUnlessAnotherIsPutInPlace) {
  struct TFixed : TSerialDeviceSource {
    std::vector<TSerialDevice> Devices() const override { return {Usb()}; }
    QStringList WatchedDirs() const override { return {}; }
  };
  // Without a factory set, MakeSerialDeviceSource builds the system source.
  EXPECT_NE(dynamic_cast<TSystemSerialDevices*>(MakeSerialDeviceSource().get()), nullptr);
  SetSerialDeviceSourceFactory([] { return std::make_unique<TFixed>(); });
  EXPECT_EQ(MakeSerialDeviceSource()->Devices().size(), 1u);
  // An empty factory is set before the test ends.
  SetSerialDeviceSourceFactory({});
  EXPECT_EQ(TSystemSerialDevices().WatchedDirs(), QStringList({"/dev", "/dev/serial/by-id"}));
}

}  // namespace
