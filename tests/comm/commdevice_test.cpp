/*
 * Tests the serial component TCommDevice: first its error texts, property defaults and closed-port
 * behaviour without any port, then opening, reading, writing, purging, draining and port loss over
 * a pseudo-terminal whose master side the test drives as the board. The fixture links the
 * pseudo-terminal's slave under port number 5 inside a temporary working directory and binds a
 * TNotifyLog, which records each notification's mask, thread and sender under a mutex because
 * notifications can come from the reader thread. Bytes and notifications arrive asynchronously, so
 * most checks wait with WaitUntil or PumpEvents instead of reading results at once.
 */
#include "commdevice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "portname.h"
#include "serial_posix.h"
#include "testsupport.h"

namespace {

constexpr int PortNumber = 5;
// Taken during static initialization, on the thread that runs the tests, so checks can tell
// notifications delivered there from those run on the component's reader thread.
const std::thread::id MainThread = std::this_thread::get_id();

// Every notification the component delivered: its mask and the thread it ran on.
class TNotifyLog {
 public:
  void Bind(TCommDevice& device) {
    // The handler keeps references to the log and the device, so the log must stay alive as long
    // as the device can still notify; FromDevice is false for any call whose sender is not this
    // device.
    device.OnCommNotify = [this, &device](QObject* sender, std::uint32_t mask) {
      // Locked because without SyncEvents the handler runs on the reader thread while the test
      // thread reads the entries.
      std::lock_guard<std::mutex> lock(FLock);
      FEntries.push_back({mask, std::this_thread::get_id(), sender == &device});
    };
  }
  int Count() const {
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<int>(FEntries.size());
  }
  // A default thread id stands for no match, which is sound because a default id never identifies
  // a running thread.
  bool Has(std::uint32_t bits) const { return FindThread(bits) != std::thread::id(); }
  // The thread of the first notification carrying all of `bits`.
  std::thread::id FindThread(std::uint32_t bits) const {
    std::lock_guard<std::mutex> lock(FLock);
    for (const Entry& e : FEntries)
      if ((e.Mask & bits) == bits) return e.Thread;
    return std::thread::id();
  }
  bool AllFromDevice() const {
    std::lock_guard<std::mutex> lock(FLock);
    for (const Entry& e : FEntries)
      if (!e.FromDevice) return false;
    return true;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(FLock);
    FEntries.clear();
  }

 private:
  struct Entry {
    std::uint32_t Mask;
    std::thread::id Thread;
    bool FromDevice;
  };
  // Mutable so the const readers can lock it.
  mutable std::mutex FLock;
  std::vector<Entry> FEntries;
};

// Counts the process's threads through /proc/self/task, which holds one directory per thread; the
// dot entries are left out so the count is exact.
int ThreadCount() { return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }

std::vector<std::uint8_t> Pattern(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  // Byte values run 0 to 250 and repeat, so byte 251 is 0 again; comparing against Pattern(n)
  // checks both content and order.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  return bytes;
}

// Zero means Open returned without throwing; any failure is reduced to the exception's code.
int OpenErrorCode(TCommDevice& device) {
  try {
    device.Open();
  } catch (const EComm32Error& e) {
    return e.Code();
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Without a port

TEST(CommError, MessagesOfTheCodes) {
  // Codes 1 to 14 each have their own text; 0, 15 and -1 all fall back to "Unknown error".
  const std::vector<std::pair<int, QString>> table = {
      {1, "Out of memory"},
      {2, "Cannot initialize read buffer"},
      {3, "Cannot initialize write buffer"},
      {4, "Cannot open COM port"},
      {5, "Cannot set comm-mask"},
      {6, "Cannot set COM port buffer size"},
      {7, "Cannot read COM port parameters"},
      {8, "Cannot set COM port parameters"},
      {9, "Cannot create COM port asynchronize read event"},
      {10, "Cannot create COM port asynchronize write event"},
      {11, "Cannot create COM port read thread"},
      {12, "Cannot create COM port write thread"},
      {13, "Cannot close COM port read thread"},
      {14, "Cannot close COM port write thread"},
      {0, "Unknown error"},
      {15, "Unknown error"},
      {-1, "Unknown error"},
  };
  for (const auto& [code, text] : table) {
    const EComm32Error error(code);
    EXPECT_EQ(error.Code(), code);
    EXPECT_EQ(error.Message(), text);
    // what() carries the same text as Message(), so a catch on std::exception shows the same
    // words.
    EXPECT_EQ(QString(error.what()), text);
  }
}

TEST(CommDeviceProperties, InitialValues) {
  TCommDevice device;
  EXPECT_EQ(device.PortNo(), 1);
  // The name is built from the port number; the default port 1 gives COM1.
  EXPECT_EQ(device.DeviceName(), "\\\\.\\COM1");
  EXPECT_FALSE(device.Active());
  EXPECT_EQ(device.Baud(), B115200);
  EXPECT_EQ(device.BaudRate(), 115200u);
  EXPECT_EQ(device.Parity(), NoParity);
  EXPECT_EQ(device.StopBits(), OneStopBit);
  EXPECT_EQ(device.ByteSize(), 8);
  EXPECT_EQ(device.InBufSize(), 8192);
  EXPECT_EQ(device.OutBufSize(), 8192);
  EXPECT_EQ(device.HwInSize(), 1200);
  EXPECT_EQ(device.HwOutSize(), 1200);
  EXPECT_EQ(device.FlowControl(), None);
  EXPECT_TRUE(device.SyncEvents());
  EXPECT_FALSE(device.DTR());
  EXPECT_FALSE(device.RTS());
  EXPECT_EQ(device.ModemStatus(), 0u);
}

TEST(CommDeviceProperties, BaudTable) {
  const std::uint32_t rates[] = {110,    300,    600,    1200,    2400,    4800,    9600,    14400,
                                 19200,  38400,  56000,  57600,   115200,  128000,  230400,  256000,
                                 460800, 512000, 921600, 1024000, 1500000, 3000000, 6000000, 12000000};
  TCommDevice device;
  // Walks every TBaudRate from 0 up to B12M and indexes the rate table by the enum value, so the
  // table must keep the enum's order; the last pass leaves 12000000 set.
  for (int i = 0; i <= B12M; ++i) {
    const auto baud = static_cast<TBaudRate>(i);
    device.SetBaud(baud);
    EXPECT_EQ(device.BaudRate(), rates[i]);
    EXPECT_EQ(device.Baud(), baud);
    EXPECT_EQ(TCommDevice::BaudOfRate(rates[i]), baud);
  }
  EXPECT_EQ(device.BaudRate(), 12000000u);

  // Code 30 lies past B12M and reads back as 115200; rates missing from the table, such as 200, 0
  // or 511999, also map to B115200 and not to a neighbouring rate.
  device.SetBaud(static_cast<TBaudRate>(30));
  EXPECT_EQ(device.BaudRate(), 115200u);
  for (std::uint32_t rate : {200u, 0u, 511999u}) EXPECT_EQ(TCommDevice::BaudOfRate(rate), B115200);
}

TEST(CommDeviceProperties, OutOfRangeCodesStoreTheDefault) {
  TCommDevice device;
  device.SetParity(SpaceParity);
  EXPECT_EQ(device.Parity(), SpaceParity);
  device.SetParity(static_cast<TParity>(6));
  EXPECT_EQ(device.Parity(), NoParity);

  device.SetStopBits(TwoStopBit);
  EXPECT_EQ(device.StopBits(), TwoStopBit);
  device.SetStopBits(static_cast<TStopBits>(3));
  EXPECT_EQ(device.StopBits(), OneStopBit);

  // 0x1207 reads back as 7: the value is cut down, not refused.
  device.SetByteSize(0x1207);
  EXPECT_EQ(device.ByteSize(), 7);
}

TEST(CommDeviceProperties, FlowControlReadsBackByItsBits) {
  // Each pair is what is written and what reads back: TranXonXoff reads back as XonXoff, and the
  // unknown code 7 as None.
  const std::vector<std::pair<TFlowControl, TFlowControl>> table = {
      {RtsCts, RtsCts},       {XonXoff, XonXoff},
      {TranXonXoff, XonXoff}, {RtsCtsXonXoff, RtsCtsXonXoff},
      {None, None},           {static_cast<TFlowControl>(7), None},
  };
  TCommDevice device;
  for (const auto& [written, read] : table) {
    device.SetFlowControl(written);
    // Streaming the written value names the failing row.
    EXPECT_EQ(device.FlowControl(), read) << written;
  }
}

TEST(CommDeviceProperties, PortNumberBuildsTheDeviceName) {
  TCommDevice device;
  device.SetPortNo(12);
  EXPECT_EQ(device.PortNo(), 12);
  EXPECT_EQ(device.DeviceName(), "\\\\.\\COM12");
}

TEST(CommDeviceProperties, QueueSizes) {
  TCommDevice device;
  device.SetInBufSize(100);
  device.SetOutBufSize(300);
  EXPECT_EQ(device.InBufSize(), 100);
  EXPECT_EQ(device.OutBufSize(), 300);
  EXPECT_EQ(device.ReceiveQueue().Capacity(), 100);
  EXPECT_EQ(device.SendQueue().Capacity(), 300);
}

TEST(CommDeviceNames, ResolvesThroughTheDosDevicesLink) {
  TTempCwd cwd;
  QDir().mkpath("dosdevices");
  // Both links lie in dosdevices under the temporary working directory; com4 points at a file that
  // does not exist.
  ASSERT_TRUE(QFile::link("/dev/null", "dosdevices/com3"));
  ASSERT_TRUE(QFile::link(cwd.File("nowhere"), "dosdevices/com4"));  // leads nowhere
  // A name with a dosdevices link resolves to the link itself, even a broken one; without a link
  // COMn maps to /dev/ttyS(n-1), so COM12 gives ttyS11; COM0, a negative or non-numeric number, a
  // missing prefix and the empty name resolve to nothing.
  const std::vector<std::pair<QString, QString>> table = {
      {"\\\\.\\COM3", "dosdevices/com3"},
      {"\\\\.\\COM4", "dosdevices/com4"},
      {"\\\\.\\COM1", "/dev/ttyS0"},
      {"\\\\.\\COM12", "/dev/ttyS11"},
      {"\\\\.\\COM0", ""},
      {"\\\\.\\COM-2", ""},
      {"\\\\.\\COMx", ""},
      {"COM3", ""},
      {"", ""},
  };
  for (const auto& [name, file] : table) EXPECT_EQ(ResolveDeviceName(name), file) << name.toStdString();
}

// The device behind a name is the link's own target, not what that target
// leads to in turn: a stable name in front of a changing device stays one device.
TEST(CommDeviceNames, TheDeviceOfANameIsItsLinksTargetOrItsPath) {
  TTempCwd cwd;
  QDir().mkpath("dosdevices");
  ASSERT_TRUE(QFile::link("/dev/null", cwd.File("stable")));
  // com3 leads to stable, which in turn leads to /dev/null; DeviceOf must stop at stable.
  ASSERT_TRUE(QFile::link(cwd.File("stable"), "dosdevices/com3"));
  ASSERT_TRUE(QFile::link(cwd.File("nowhere"), "dosdevices/com4"));
  const std::vector<std::pair<QString, QString>> table = {
      {"\\\\.\\COM3", cwd.File("stable")},
      {"\\\\.\\COM4", cwd.File("nowhere")},
      {"\\\\.\\COM1", "/dev/ttyS0"},
      {"\\\\.\\COM0", ""},
  };
  for (const auto& [name, device] : table) EXPECT_EQ(DeviceOf(name), device) << name.toStdString();
}

TEST(CommDeviceClosed, OperationsOnAClosedPortDoNothing) {
  TCommDevice device;
  const std::uint8_t bytes[] = {1, 2, 3};
  // The receive queue is filled by hand; Write on a closed port still queues its 3 bytes, and the
  // purges and Drain leave both queues untouched because the port is closed.
  device.ReceiveQueue().Put(bytes, 3);
  EXPECT_EQ(device.Write(bytes, 3), 3);

  device.PurgeRead(true);
  device.PurgeWrite(true);
  device.Drain();
  EXPECT_EQ(device.ReceiveQueue().Filled(), 3);
  EXPECT_EQ(device.SendQueue().Filled(), 3);
  // Every line function fails while the port is closed.
  for (int function : {SETRTS, CLRRTS, SETDTR, CLRDTR}) EXPECT_FALSE(device.EscapeCommFunction(function));
  device.Close();
  EXPECT_FALSE(device.Active());
}

TEST(CommDeviceClosed, QueuesWithoutStorageRefuseToOpen) {
  TCommDevice device;
  device.SetInBufSize(0);
  // An input queue of 0 fails with code 2; once it is fixed, an output queue of -1 fails with code
  // 3, so the input queue is checked first.
  EXPECT_EQ(OpenErrorCode(device), 2);
  device.SetInBufSize(64);
  device.SetOutBufSize(-1);
  EXPECT_EQ(OpenErrorCode(device), 3);
  EXPECT_FALSE(device.Active());
}

// ---------------------------------------------------------------------------
// Over a pseudo-terminal: the test plays the board on the master side.

class CommDevicePort : public ::testing::Test {
 protected:
  void SetUp() override {
    // The link and the port number are set before the log binds, so the first notification the log
    // sees is the open's.
    Pty.LinkAsCom(Cwd.Path(), PortNumber);
    Device.SetPortNo(PortNumber);
    // An odd rate, read back from the terminal by the rate test to prove it is set exactly.
    Device.SetBaud(B512000);
    Log.Bind(Device);
  }

  void OpenDevice() {
    Device.SetActive(true);
    ASSERT_TRUE(Device.Active());
  }

  TTempCwd Cwd;
  TPtyPair Pty;
  TNotifyLog Log;  // outlives the component, which notifies as it closes
  TCommDevice Device;
};

TEST_F(CommDevicePort, RemembersTheDeviceItWasOpenedOnAfterClosing) {
  // Empty until the first open.
  EXPECT_TRUE(Device.OpenedDevice().isEmpty());
  OpenDevice();
  EXPECT_EQ(Device.OpenedDevice(), QString::fromStdString(Pty.SlavePath()));
  Device.SetActive(false);
  // Still known after closing, not cleared by the close.
  EXPECT_EQ(Device.OpenedDevice(), QString::fromStdString(Pty.SlavePath()));
}

TEST_F(CommDevicePort, OpensByItsComNameAndRunsAtTheExactRate) {
  // Opened apart from the component, before it opens, only to read the line rates the component
  // sets on the same terminal.
  const int slave = ::open(Pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(slave, 0);
  OpenDevice();
  std::uint32_t outRate = 0, inRate = 0;
  EXPECT_TRUE(Serial::ReadLineRates(slave, outRate, inRate));
  EXPECT_EQ(outRate, 512000u);
  EXPECT_EQ(inRate, 512000u);
  ::close(slave);

  // With SyncEvents on by default, the open's own EV_MODEM notification runs on the test thread.
  ASSERT_TRUE(WaitUntil([&] { return Log.Has(EV_MODEM); }, 2000));
  EXPECT_EQ(Log.FindThread(EV_MODEM), MainThread);
  EXPECT_TRUE(Log.AllFromDevice());
}

TEST_F(CommDevicePort, OpenAndCloseRunTheHandlersAndNotify) {
  int afterOpen = 0, beforeClose = 0;
  // Each handler counts only calls that name this device as sender.
  Device.AfterOpen = [&](QObject* sender) { afterOpen += sender == &Device; };
  Device.BeforeClose = [&](QObject* sender) {
    beforeClose += sender == &Device;
    // BeforeClose runs while the port is still open.
    EXPECT_TRUE(Device.Active());
  };
  OpenDevice();
  // A second Open on an open port neither reopens it nor runs AfterOpen again.
  Device.Open();  // open already: nothing happens
  EXPECT_EQ(afterOpen, 1);
  PumpEvents(50);
  // The open delivers exactly one notification, carrying EV_MODEM.
  EXPECT_EQ(Log.Count(), 1);
  EXPECT_TRUE(Log.Has(EV_MODEM));

  Log.Clear();
  Device.SetActive(false);
  // Close on a closed port runs no BeforeClose and sends nothing.
  Device.Close();  // closed already: no handler, no notification
  EXPECT_EQ(beforeClose, 1);
  PumpEvents(50);
  EXPECT_EQ(Log.Count(), 1);
  EXPECT_TRUE(Log.Has(EV_MODEM));
}

TEST_F(CommDevicePort, WritingALinePropertyClosesThePort) {
  // Each change closes an open port, even setting PortNo to the number it already has.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"PortNo", [&] { Device.SetPortNo(PortNumber); }}, {"Baud", [&] { Device.SetBaud(B9600); }},
      {"Parity", [&] { Device.SetParity(EvenParity); }}, {"StopBits", [&] { Device.SetStopBits(TwoStopBit); }},
      {"ByteSize", [&] { Device.SetByteSize(7); }},      {"HwInSize", [&] { Device.SetHwInSize(4096); }},
      {"HwOutSize", [&] { Device.SetHwOutSize(4096); }}, {"FlowControl", [&] { Device.SetFlowControl(XonXoff); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    OpenDevice();
    // Lets the open's notification arrive before Clear, so the EV_MODEM awaited next can only come
    // from the close.
    PumpEvents(10);
    Log.Clear();
    change();
    EXPECT_FALSE(Device.Active());
    EXPECT_TRUE(WaitUntil([&] { return Log.Has(EV_MODEM); }, 2000));
    PumpEvents(20);
    EXPECT_FALSE(Device.Active());  // nothing reopens it
  }
}

TEST_F(CommDevicePort, QueueSizesChangeWithoutClosing) {
  OpenDevice();
  Device.SetInBufSize(100);
  Device.SetOutBufSize(200);
  EXPECT_TRUE(Device.Active());
  EXPECT_EQ(Device.InBufSize(), 100);

  // 150 bytes meet a receive queue of capacity 100 that holds 99 at most, one slot short of its
  // capacity; the other 51 (150 - 99) are dropped and counted in LostBytes.
  Pty.Write(Pattern(150));
  ASSERT_TRUE(WaitUntil([&] { return Device.ReceiveQueue().Filled() == 99; }, 2000));
  PumpEvents(50);
  EXPECT_EQ(Device.ReceiveQueue().Filled(), 99);  // the rest did not fit and is lost
  EXPECT_TRUE(WaitUntil([&] { return Device.LostBytes() == 51; }, 2000)) << Device.LostBytes() << " counted as lost";
  std::vector<std::uint8_t> got(99);
  EXPECT_EQ(Device.Read(got.data(), 99), 99);
  // The 99 kept are the first bytes sent, in order.
  const auto sent = Pattern(99);
  EXPECT_EQ(got, sent);
}

TEST_F(CommDevicePort, BytesArriveAndNotifyOnTheUserInterfaceThread) {
  OpenDevice();
  Pty.Write({0x10, 0x20, 0x30});
  ASSERT_TRUE(WaitUntil([&] { return Log.Has(EV_RXCHAR); }, 2000));
  EXPECT_EQ(Log.FindThread(EV_RXCHAR), MainThread);
  EXPECT_TRUE(Log.AllFromDevice());

  ASSERT_TRUE(WaitUntil([&] { return Device.ReceiveQueue().Filled() == 3; }, 2000));
  std::uint8_t got[8] = {};
  // Read returns how many bytes it could take (3 of the 8 asked), then 0 once the queue is empty.
  EXPECT_EQ(Device.Read(got, 8), 3);
  EXPECT_EQ(std::vector<std::uint8_t>(got, got + 3), (std::vector<std::uint8_t>{0x10, 0x20, 0x30}));
  EXPECT_EQ(Device.Read(got, 8), 0);
}

TEST_F(CommDevicePort, WithoutSyncEventsTheReaderThreadNotifies) {
  // Without SyncEvents the handler runs on the reader thread instead.
  Device.SetSyncEvents(false);
  OpenDevice();
  Pty.Write({1, 2, 3, 4});
  ASSERT_TRUE(WaitUntil([&] { return Log.Has(EV_RXCHAR); }, 2000));
  const std::thread::id reader = Log.FindThread(EV_RXCHAR);
  EXPECT_NE(reader, MainThread);
  // Only the byte notifications move to the reader; the open still notifies on the test thread.
  EXPECT_EQ(Log.FindThread(EV_MODEM), MainThread);  // the open itself notifies from here
}

// A board reporting by itself sends every millisecond; the reader takes such
// a stream a few milliseconds at a time, so that the reader and the
// user-interface thread wake a fraction as often, and loses nothing.
TEST_F(CommDevicePort, AStreamOfBytesIsTakenAFewMillisecondsAtATime) {
  Device.SetSyncEvents(false);
  OpenDevice();
  const int before = Log.Count();
  constexpr int Bytes = 400;
  // 400 single bytes a millisecond apart; fewer than 200 notifications prove the reader gathers
  // several bytes per wake-up.
  for (int i = 0; i < Bytes; ++i) {
    Pty.Write({static_cast<std::uint8_t>(i)});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(WaitUntil([&] { return Device.ReceiveQueue().Filled() == Bytes; }, 2000))
      << Device.ReceiveQueue().Filled() << " bytes arrived";
  EXPECT_LT(Log.Count() - before, Bytes / 2) << "notifications for " << Bytes << " bytes a millisecond apart";
}

TEST_F(CommDevicePort, TheEventCharacterIsReportedWithTheBytes) {
  OpenDevice();
  Pty.Write({5, 6});
  ASSERT_TRUE(WaitUntil([&] { return Log.Has(EV_RXCHAR); }, 2000));
  EXPECT_FALSE(Log.Has(EV_RXFLAG));
  // Both bits arrive in one mask, so EV_RXFLAG travels with the bytes that contain the 0.
  Pty.Write({7, 0, 8});  // the event character is 0
  EXPECT_TRUE(WaitUntil([&] { return Log.Has(EV_RXCHAR | EV_RXFLAG); }, 2000));
}

TEST_F(CommDevicePort, WrittenBytesReachTheBoardInOrder) {
  OpenDevice();
  const auto bytes = Pattern(5000);  // many writer chunks
  std::size_t queued = 0;
  std::vector<std::uint8_t> got;
  // Write may take fewer bytes than asked, so queuing continues while the board reads; an empty
  // read within 200 ms ends the loop, so a stall fails the check instead of hanging.
  while (got.size() < bytes.size()) {
    if (queued < bytes.size())
      queued += static_cast<std::size_t>(
          Device.Write(bytes.data() + queued, static_cast<std::int32_t>(bytes.size() - queued)));
    const auto part = Pty.Read(bytes.size() - got.size(), 200);
    if (part.empty()) break;
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, bytes);
  Device.Drain();
  // Once Drain returns with the board reading, nothing is left in the send queue.
  EXPECT_EQ(Device.SendQueue().Filled(), 0);
}

TEST_F(CommDevicePort, BytesWrittenWhileClosedGoOutAfterOpen) {
  const std::vector<std::uint8_t> bytes = {0xFE, 0xAC, 1, 2, 3};
  // Written while closed, the bytes wait in the send queue and are sent as soon as the port opens.
  EXPECT_EQ(Device.Write(bytes.data(), 5), 5);
  EXPECT_EQ(Device.SendQueue().Filled(), 5);
  OpenDevice();
  EXPECT_EQ(Pty.Read(5, 2000), bytes);
}

TEST_F(CommDevicePort, ClosedAndReopenedPortKeepsWorking) {
  OpenDevice();
  Device.SetActive(false);
  OpenDevice();
  Pty.Write({9});
  // Reopening starts a new reader: a byte written after it is still received.
  EXPECT_TRUE(Device.WaitForReceive(2000));
  const std::uint8_t out = 0x42;
  Device.Write(&out, 1);
  EXPECT_EQ(Pty.Read(1, 2000), std::vector<std::uint8_t>{0x42});
}

TEST_F(CommDevicePort, AMissingDeviceCannotBeOpened) {
  ASSERT_TRUE(QFile::link(Cwd.File("nowhere"), "dosdevices/com9"));
  // A broken link and a port with neither link nor device both fail with code 4, and since nothing
  // opened, not a single notification follows.
  for (int port : {9, 999}) {  // a link leading nowhere; no link and no /dev/ttyS998
    SCOPED_TRACE(port);
    Device.SetPortNo(port);
    try {
      Device.Open();
      ADD_FAILURE() << "opened";
    } catch (const EComm32Error& e) {
      EXPECT_EQ(e.Code(), 4);
      EXPECT_EQ(e.Message(), "Cannot open COM port");
    }
    EXPECT_FALSE(Device.Active());
  }
  PumpEvents(20);
  EXPECT_EQ(Log.Count(), 0);
}

TEST_F(CommDevicePort, LineSettingsTheTerminalCannotTakeFailToOpen) {
  // A byte size of 9 is refused by the terminal with code 8, and the port is left closed so the
  // normal size opens it afterwards.
  Device.SetByteSize(9);
  EXPECT_EQ(OpenErrorCode(Device), 8);
  EXPECT_FALSE(Device.Active());
  Device.SetByteSize(8);  // nothing was left open
  OpenDevice();
}

TEST_F(CommDevicePort, ASecondComponentCannotOpenTheSamePort) {
  OpenDevice();
  TCommDevice second;
  second.SetPortNo(PortNumber);
  // While the first component holds the port a second one gets code 4; after the first closes, the
  // second opens it.
  EXPECT_EQ(OpenErrorCode(second), 4);
  EXPECT_FALSE(second.Active());

  Pty.Write({1});
  EXPECT_TRUE(Device.WaitForReceive(2000));  // the first one still works

  Device.SetActive(false);
  second.SetActive(true);
  EXPECT_TRUE(second.Active());
}

TEST_F(CommDevicePort, PurgesEmptyTheQueues) {
  OpenDevice();
  Pty.Write({1, 2, 3});
  ASSERT_TRUE(WaitUntil([&] { return Device.ReceiveQueue().Filled() == 3; }, 2000));
  // PurgeRead drops the bytes already received; the reader keeps running, so a later byte still
  // arrives.
  Device.PurgeRead(true);
  EXPECT_EQ(Device.ReceiveQueue().Filled(), 0);
  Device.PurgeWrite(true);
  EXPECT_EQ(Device.SendQueue().Filled(), 0);

  Pty.Write({4});
  ASSERT_TRUE(Device.WaitForReceive(2000));
  std::uint8_t got = 0;
  EXPECT_EQ(Device.Read(&got, 1), 1);
  EXPECT_EQ(got, 4);
}

TEST_F(CommDevicePort, ControlLineWishesTakeEffectAtOpen) {
  // The DTR wish is stored while closed and applied at open; RTS, false while closed in the
  // defaults, reads true once open, so the getters report the line as opened and closed lines read
  // false.
  Device.SetDTR(false);
  EXPECT_FALSE(Device.DTR());
  OpenDevice();
  EXPECT_FALSE(Device.DTR());
  EXPECT_TRUE(Device.RTS());
  Device.SetActive(false);
  EXPECT_FALSE(Device.RTS());  // closed lines read false

  Device.SetDTR(true);
  Device.SetRTS(false);
  OpenDevice();
  EXPECT_TRUE(Device.DTR());
  EXPECT_FALSE(Device.RTS());
}

TEST_F(CommDevicePort, ADeviceWithoutModemLinesRefusesLineFunctions) {
  OpenDevice();
  // CLRDTR is refused and DTR keeps reading true; an unknown function code such as 99 is refused
  // too, and the modem status stays 0.
  EXPECT_FALSE(Device.EscapeCommFunction(CLRDTR));  // a pseudo-terminal has no modem lines
  EXPECT_TRUE(Device.DTR());
  EXPECT_FALSE(Device.EscapeCommFunction(99));
  EXPECT_EQ(Device.ModemStatus(), 0u);
}

TEST_F(CommDevicePort, WaitForReceiveWakesWhenBytesArrive) {
  OpenDevice();
  // The board writes after 50 ms, so a return well before the 20 s limit shows the wait was woken
  // by the byte.
  std::thread board([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Pty.Write({0x77});
  });
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(Device.WaitForReceive(20000));
  EXPECT_LT(clock.elapsed(), 20000);  // woken, not timed out
  board.join();
  // A zero time-out still returns true at once when bytes are already queued.
  EXPECT_TRUE(Device.WaitForReceive(0));  // bytes already waiting
}

TEST_F(CommDevicePort, WaitForReceiveTimesOutWithoutBytes) {
  OpenDevice();
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(Device.WaitForReceive(100));
  // At least 99 of the 100 ms asked must pass before the wait gives up.
  EXPECT_GE(clock.elapsed(), 99);
}

TEST_F(CommDevicePort, CloseEndsBothThreads) {
  const int before = ThreadCount();
  OpenDevice();
  // An open starts exactly two threads, and closing has ended both by the time SetActive returns.
  EXPECT_EQ(ThreadCount(), before + 2);
  Device.SetActive(false);
  EXPECT_EQ(ThreadCount(), before);
}

TEST_F(CommDevicePort, DrainGivesUpWhenTheLineDoesNotTakeTheBytes) {
  OpenDevice();
  // The board reads nothing: the pseudo-terminal fills up and the writer waits.
  const auto bytes = Pattern(400000);
  std::size_t queued = 0;
  // The send queue holds OutBufSize - 1 bytes at most, 8191 by default, just as the receive queue
  // held 99 of 100.
  const int full = Device.OutBufSize() - 1;
  // At most 400 rounds of 5 ms; the loop stops as soon as the send queue stays full.
  for (int round = 0; round < 400 && queued < bytes.size(); ++round) {
    queued += static_cast<std::size_t>(Device.Write(bytes.data() + queued, full));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (Device.SendQueue().Filled() == full) break;
  }
  ASSERT_EQ(Device.SendQueue().Filled(), full);

  Device.Drain();
  // Drain came back although the board took nothing: what it has not read
  // waits in the send queue or in the pseudo-terminal (how much of it the
  // pseudo-terminal holds depends on the kernel's buffers).
  int unread = 0;
  // FIONREAD on the master counts the bytes waiting in the pseudo-terminal for the board to read.
  ASSERT_EQ(ioctl(Pty.MasterFd(), FIONREAD, &unread), 0);
  EXPECT_GT(Device.SendQueue().Filled() + unread, 0);

  // Once the board reads, everything queued goes out in order.
  const auto got = Pty.Read(queued, 20000);
  // Every byte Write accepted reaches the board, in order, once it starts reading.
  EXPECT_EQ(got, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(queued)));
}

TEST_F(CommDevicePort, LostPortIsReportedOnceOnTheUserInterfaceThread) {
  int lost = 0;
  std::thread::id lostThread;
  Device.OnPortLost = [&](QObject* sender) {
    lost += sender == &Device;
    lostThread = std::this_thread::get_id();
    // The handler closes the device from inside OnPortLost.
    Device.SetActive(false);  // as the link module does
  };
  OpenDevice();
  PumpEvents(20);
  Log.Clear();

  // Closing the master makes the slave side fail, which the component treats as a lost port.
  Pty.CloseMaster();
  ASSERT_TRUE(WaitUntil([&] { return lost > 0; }, 3000));
  PumpEvents(300);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(lostThread, MainThread);
  EXPECT_FALSE(Device.Active());
  // At most one notification, the one the close sends itself, with no repeated notifications.
  EXPECT_LE(Log.Count(), 1);  // the close's own notification, no storm
}

TEST_F(CommDevicePort, LostPortEndsTheReaderEvenWhenTheOwnerKeepsItOpen) {
  int lost = 0;
  Device.OnPortLost = [&](QObject*) { ++lost; };
  OpenDevice();
  const int withThreads = ThreadCount();
  PumpEvents(20);

  Pty.CloseMaster();
  ASSERT_TRUE(WaitUntil([&] { return lost > 0; }, 3000));
  const int notified = Log.Count();
  ASSERT_TRUE(WaitUntil([&] { return ThreadCount() < withThreads; }, 3000)) << "the reader goes on";
  EXPECT_EQ(ThreadCount(), withThreads - 1) << "the writer has ended too";
  // Nothing is posted once the reader has ended; what it posted is delivered here.
  QCoreApplication::processEvents();
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(Log.Count(), notified);
  // The owner never closed, so the component still counts as active after the loss.
  EXPECT_TRUE(Device.Active());

  Device.Drain();  // gives up at once on a lost port
  Device.SetActive(false);
  EXPECT_FALSE(Device.Active());
}

TEST_F(CommDevicePort, HandlerErrorsAreSwallowed) {
  TErrorRecorder errors;
  // Each handler throws, yet open, receive and close complete and the error recorder receives no
  // text.
  Device.AfterOpen = [](QObject*) { throw std::runtime_error("after open"); };
  Device.BeforeClose = [](QObject*) { throw std::runtime_error("before close"); };
  Device.OnCommNotify = [](QObject*, std::uint32_t) { throw std::runtime_error("notify"); };
  OpenDevice();
  Pty.Write({1, 2});
  ASSERT_TRUE(WaitUntil([&] { return Device.ReceiveQueue().Filled() == 2; }, 2000));
  PumpEvents(50);
  Device.SetActive(false);
  PumpEvents(20);
  EXPECT_FALSE(Device.Active());
  EXPECT_TRUE(errors.Texts().isEmpty());
}

TEST_F(CommDevicePort, DeletingTheComponentDropsPendingNotifications) {
  bool notified = false;
  auto* device = new TCommDevice;
  device->SetPortNo(PortNumber);
  device->OnCommNotify = [&](QObject*, std::uint32_t) { notified = true; };
  device->SetActive(true);
  Pty.Write({1, 2, 3});
  // The notification for these bytes is posted but not yet delivered; deleting the component must
  // drop it, so the handler never writes to the test's local flag.
  ASSERT_TRUE(device->WaitForReceive(2000));  // posted, not yet delivered
  delete device;
  PumpEvents(50);
  EXPECT_FALSE(notified);
}

}  // namespace
