// The port list in the real window, fed a fixed set of device descriptions
// in place of the machine's: its entries and their texts, the name stored
// for a device, the entry chosen again at start-up, devices that come and
// go while a port is open, and the status line when a port does not open.
// The adapter is a pseudo-terminal behind a by-id link of the test's own.
#include <sys/file.h>

#include <QDir>
#include <QLabel>

#include "portlist.h"
#include "programfixture.h"

namespace {

// The devices the test says the machine has; a file in the watched
// directory comes and goes with each, as device files do in /dev.
struct TFakeMachine {
  // The fake source returns these to the program, so anything the test changes here is what the
  // next enumeration sees.
  std::vector<TSerialDevice> Devices;
  // The single directory the fake source reports as watched; files appear in it and vanish from it
  // as devices come and go.
  QString Dir;
};

// Shares TFakeMachine with the fixture through shared_ptr, so each source the factory makes reads
// the test's current device list.
class TFakeSerialDevices : public TSerialDeviceSource {
 public:
  explicit TFakeSerialDevices(std::shared_ptr<TFakeMachine> machine) : FMachine(std::move(machine)) {}
  std::vector<TSerialDevice> Devices() const override { return FMachine->Devices; }
  QStringList WatchedDirs() const override { return {FMachine->Dir}; }

 private:
  std::shared_ptr<TFakeMachine> FMachine;
};

// An on-board port carries only its path; product, maker, serial number and by-id name are empty.
TSerialDevice OnBoard(int n) { return {QStringLiteral("/dev/ttyS%1").arg(n), {}, {}, {}, {}}; }

class PortSelTest : public TProgramFixture {
 protected:
  PortSelTest() {
    Machine->Dir = Cwd.File("dev");
    QDir(Cwd.Path()).mkpath("dev");
    QDir(Cwd.Path()).mkpath("by-id");
    // Installed in the constructor because the program asks the factory for its device source when
    // Start creates it.
    SetSerialDeviceSourceFactory([machine = Machine] { return std::make_unique<TFakeSerialDevices>(machine); });
  }
  ~PortSelTest() override {
    // The program is destroyed before the factory is cleared, so it never outlives the source it
    // was given.
    DestroyProgram();
    SetSerialDeviceSourceFactory({});
  }

  // The adapter: a pseudo-terminal with a by-id link, as udev makes one.
  TSerialDevice PlugAdapterBoard() {
    Board = std::make_unique<TPtyPair>();
    // Keeps the slave end open for the whole test.
    Board->HoldSlaveOpen();
    const QString slave = QString::fromStdString(Board->SlavePath());
    EXPECT_TRUE(QFile::link(slave, AdapterById()));
    // Fields are path, product, maker, serial number and by-id name, matching the order of the
    // tooltip lines checked later.
    return {slave, "FT232R USB UART", "FTDI", "A50285BI", AdapterById()};
  }
  QString AdapterById() const { return Cwd.File("by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"); }

  // Starts the program on the devices of Machine with `stored` as the port.
  void Start(const QString& stored) {
    // Files exist before start-up, so the watched directory already matches Machine.
    for (const TSerialDevice& device : Machine->Devices) TouchDeviceFile(device);
    MakeDatabase();
    Sql(QStringLiteral("UPDATE ConfigTable SET COMPort = '%1'").arg(stored));
    CreateProgram();
    // Hooked after CreateProgram, so an open made during start-up is not counted.
    CommMod->Uart.AfterOpen = [this](QObject*) { ++Opens; };
    CommMod->Uart.BeforeClose = [this](QObject*) { ++Closes; };
  }

  // Plugs a device in or out while the program runs, and waits until the
  // list has followed.
  void Plug(const TSerialDevice& device) {
    // The list is changed before the file is touched, so a rescan set off by the directory change
    // already sees the device.
    Machine->Devices.push_back(device);
    TouchDeviceFile(device);
    // Waits up to 5000 ms for the list to follow.
    ASSERT_TRUE(WaitUntil([&] { return Listed(device); }, 5000));
  }
  void Unplug(const TSerialDevice& device) {
    auto& devices = Machine->Devices;
    devices.erase(
        std::remove_if(devices.begin(), devices.end(), [&](const TSerialDevice& d) { return d.Path == device.Path; }),
        devices.end());
    ASSERT_TRUE(QFile::remove(DeviceFile(device)));
    ASSERT_TRUE(WaitUntil([&] { return !Listed(device); }, 5000));
  }
  void TouchDeviceFile(const TSerialDevice& device) const {
    QFile file(DeviceFile(device));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QString DeviceFile(const TSerialDevice& device) const {
    // Only the file name is kept: /dev/ttyS4 becomes <Dir>/ttyS4.
    return Machine->Dir + "/" + QFileInfo(device.Path).fileName();
  }
  static bool Listed(const TSerialDevice& device) {
    for (int i = 0; i < Ctl::PortSel()->count(); ++i) {
      // An exact path or the path followed by a space (the described form), so /dev/ttyS1 does not
      // match /dev/ttyS10.
      if (Ctl::PortSel()->itemText(i).startsWith(device.Path + " ") || Ctl::PortSel()->itemText(i) == device.Path)
        return true;
    }
    return false;
  }

  static QStringList Texts() {
    QStringList texts;
    for (int i = 0; i < Ctl::PortSel()->count(); ++i) texts << Ctl::PortSel()->itemText(i);
    return texts;
  }
  // The stored name of the current entry, which for the adapter is its by-id link.
  static QString SelectedName() { return Ctl::PortSel()->currentData().toString(); }

  std::shared_ptr<TFakeMachine> Machine = std::make_shared<TFakeMachine>();
  int Opens = 0;
  int Closes = 0;
};

// These eight entries always lead the list, which is why later checks use mid(8).
const QStringList ComNames = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"};

TEST_F(PortSelTest, TheListHoldsTheComPortsAndEveryDeviceWithWhatIsKnownOfIt) {
  const TSerialDevice adapter = PlugAdapterBoard();
  Machine->Devices = {OnBoard(4), adapter};
  Start("COM1");
  // The adapter's text adds product and serial number; the on-board port, knowing nothing more,
  // shows its bare path.
  EXPECT_EQ(Texts(), ComNames + QStringList({adapter.Path + " \u00B7 FT232R USB UART \u00B7 A50285BI", "/dev/ttyS4"}));
  EXPECT_EQ(Ctl::PortSel()->itemData(8).toString(), AdapterById()) << "stored by the name that stays";
  EXPECT_EQ(Ctl::PortSel()->itemData(9).toString(), "/dev/ttyS4");
  EXPECT_EQ(Ctl::PortSel()->itemData(8, Qt::ToolTipRole).toString(),
            adapter.Path +
                "\nProduct: FT232R USB UART\nMaker: FTDI\nSerial number: A50285BI\nRemembered as: " + AdapterById());
  // "COM1" is stored, but none of the entries holds it as its stored name, so nothing is selected.
  EXPECT_EQ(Ctl::PortSel()->currentIndex(), -1) << "COM1 leads nowhere";
}

TEST_F(PortSelTest, AChosenDeviceIsStoredByItsByIdNameAndChosenAgainAtStartUp) {
  const TSerialDevice adapter = PlugAdapterBoard();
  Machine->Devices = {adapter, OnBoard(0)};
  Start("COM1");
  // Choosing the entry stores the by-id name, opens the port under that name and leaves the status
  // line empty.
  Choose(Ctl::PortSel(), Ctl::PortSel()->findData(AdapterById()));
  EXPECT_EQ(ConfigColumn("COMPort").toString(), AdapterById());
  EXPECT_TRUE(CommMod->Uart.Active());
  EXPECT_EQ(CommMod->Uart.DeviceName(), AdapterById());
  EXPECT_EQ(Status(), "");

  DestroyProgram();
  // On restart the stored by-id name selects the adapter's entry again and reopens the port.
  CreateProgram();
  EXPECT_TRUE(CommMod->Uart.Active());
  EXPECT_EQ(CommMod->Uart.DeviceName(), AdapterById());
  EXPECT_EQ(SelectedName(), AdapterById());
  EXPECT_EQ(Ctl::PortSel()->currentText(), adapter.Path + " \u00B7 FT232R USB UART \u00B7 A50285BI");
}

TEST_F(PortSelTest, DevicesThatComeAndGoLeaveTheOpenPortAndTheSelectionAlone) {
  const TSerialDevice adapter = PlugAdapterBoard();
  Machine->Devices = {adapter, OnBoard(0), OnBoard(1)};
  Start(AdapterById());
  ASSERT_TRUE(CommMod->Uart.Active());
  ASSERT_EQ(SelectedName(), AdapterById());
  const long statements = Statements();

  // This device has no by-id name, so its entry is stored by its path.
  const TSerialDevice another{"/dev/ttyUSB3", "CP2102 USB to UART Bridge Controller", "Silicon Labs", "0001", {}};
  Plug(another);
  EXPECT_EQ(Texts().mid(8),
            QStringList({adapter.Path + " \u00B7 FT232R USB UART \u00B7 A50285BI", "/dev/ttyS0", "/dev/ttyS1",
                         "/dev/ttyUSB3 \u00B7 CP2102 USB to UART Bridge Controller "
                         "\u00B7 0001"}));
  EXPECT_EQ(SelectedName(), AdapterById());
  Unplug(OnBoard(0));
  EXPECT_EQ(Texts().size(), 11);
  EXPECT_EQ(SelectedName(), AdapterById());

  // The open adapter itself missing from the enumeration keeps its entry.
  Unplug(adapter);
  // The open adapter, gone from the enumeration, stays listed at the end under its by-id name, and
  // stays selected.
  EXPECT_EQ(Texts().mid(8), QStringList({"/dev/ttyS1",
                                         "/dev/ttyUSB3 \u00B7 CP2102 USB to UART Bridge Controller "
                                         "\u00B7 0001",
                                         AdapterById()}));
  EXPECT_EQ(SelectedName(), AdapterById());

  EXPECT_TRUE(CommMod->Uart.Active());
  // Neither the plugging in nor the unplugging reopened or closed the port.
  EXPECT_EQ(Opens, 0) << "the port was never opened again";
  EXPECT_EQ(Closes, 0);
  EXPECT_EQ(Statements(), statements) << "nothing was written";
}

TEST_F(PortSelTest, AStoredDeviceThatIsAwayShowsAsNotConnectedAndTheStatusLineSaysWhy) {
  Machine->Devices = {OnBoard(0)};
  Start(AdapterById());
  EXPECT_FALSE(CommMod->Uart.Active());
  // A stored device that is not present is appended as "<name> · not connected", and no entry is
  // selected.
  EXPECT_EQ(Texts().mid(8), QStringList({"/dev/ttyS0", AdapterById() + " \u00B7 not connected"}));
  EXPECT_EQ(Ctl::PortSel()->currentIndex(), -1);
  EXPECT_EQ(Status(), AdapterById() + " is not connected");
  EXPECT_EQ(Ctl::BotPanel()->toolTip(), "Cannot open COM port: there is no device " + AdapterById() +
                                            ". Plug the adapter in, or choose another port.");

  const TSerialDevice adapter = PlugAdapterBoard();
  Plug(adapter);
  EXPECT_EQ(Texts().mid(8), QStringList({adapter.Path + " \u00B7 FT232R USB UART \u00B7 A50285BI", "/dev/ttyS0"}));
}

TEST_F(PortSelTest, ABusyPortShowsTheShortTextAndTheWholeInTheTooltip) {
  const TSerialDevice adapter = PlugAdapterBoard();
  Machine->Devices = {adapter};
  Start("COM1");
  const int held = ::open(adapter.Path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  // An exclusive flock on the slave by another descriptor makes the program's open fail as busy.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  Choose(Ctl::PortSel(), Ctl::PortSel()->findData(AdapterById()));
  EXPECT_FALSE(CommMod->Uart.Active());
  EXPECT_EQ(Ctl::PortSel()->currentIndex(), -1);
  EXPECT_EQ(Status(), AdapterById() + " is busy");
  EXPECT_TRUE(Ctl::BotPanel()->toolTip().contains("has it open. Close it there, or choose another port."))
      << Ctl::BotPanel()->toolTip().toStdString();
  ::close(held);

  Choose(Ctl::PortSel(), 0);
  // COM1 leads to /nonexistent/serial-port, which the status line reports as not connected.
  EXPECT_EQ(Status(), "COM1 (/nonexistent/serial-port) is not connected");
}

}  // namespace
