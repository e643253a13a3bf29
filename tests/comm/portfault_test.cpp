// What the link module tells when a port does not open, on real files: a
// pseudo-terminal the user may not open, one that another holder keeps
// under its exclusive lock, a link that leads nowhere, a file that is no
// serial port; and the text for a device that does not take the rate.
#include "portfault.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "comm.h"
#include "testsupport.h"

namespace {

class PortFaultTest : public testing::Test {
 protected:
  QString Pty() const { return QString::fromStdString(Line.SlavePath()); }

  TTempCwd Cwd;
  TPtyPair Line;
  TCommMod Mod;
};

// Runs `action` with the file rights of an ordinary user: root may open any
// file whatever its mode, and the test must see what a user sees.
void AsOrdinaryUser(const std::function<void()>& action) {
  constexpr uid_t Nobody = 65534;
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::seteuid(Nobody), 0);
  }
  action();
  if (root) {
    ASSERT_EQ(::seteuid(0), 0);
  }
}

TEST_F(PortFaultTest, ADeviceTheUserMayNotOpenNamesTheGroupAndTheCommand) {
  ASSERT_EQ(::chmod(Line.SlavePath().c_str(), 0), 0);
  bool opened = true;
  AsOrdinaryUser([&] { opened = Mod.OpenPort(Pty()); });
  EXPECT_FALSE(opened);
  EXPECT_FALSE(Mod.Uart.Active());
  const TPortOpenError& error = Mod.OpenError();
  EXPECT_EQ(error.Message, "Cannot open COM port");
  EXPECT_EQ(error.Brief(), "No permission for " + Pty());
  EXPECT_EQ(error.Whole(), "Cannot open COM port: you may not open " + Pty() +
                               ". Serial devices belong to the group dialout; add yourself to it with\n"
                               "    sudo usermod -aG dialout $USER\n"
                               "then log out and in again.");
}

TEST_F(PortFaultTest, ADeviceUnderAnotherHoldersLockIsBusyAndTheHolderIsNamed) {
  Line.LinkAsCom(Cwd.Path(), 3);
  const int held = ::open(Line.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(Mod.OpenPort("COM3"));
  const QString port = QStringLiteral("COM3 (%1)").arg(Pty());
  EXPECT_EQ(Mod.OpenError().Brief(), port + " is busy");
  EXPECT_EQ(Mod.OpenError().Whole(), QStringLiteral("Cannot open COM port: %1 is busy: this program (process %2) has "
                                                    "it open. Close it there, or choose another port.")
                                         .arg(port)
                                         .arg(::getpid()));
  ::close(held);
  EXPECT_TRUE(Mod.OpenPort("COM3")) << "free again, it opens";
  EXPECT_TRUE(Mod.OpenError().Message.isEmpty());
}

TEST_F(PortFaultTest, ThePortOfAnotherComponentIsBusyForASecond) {
  TCommMod first;
  ASSERT_TRUE(first.OpenPort(Pty()));
  EXPECT_FALSE(Mod.OpenPort(Pty()));
  EXPECT_EQ(Mod.OpenError().Brief(), Pty() + " is busy");
  EXPECT_TRUE(first.Uart.Active()) << "the holder keeps its port";
}

TEST_F(PortFaultTest, OtherCausesSayWhatTheyAre) {
  QDir(Cwd.Path()).mkpath("dosdevices");
  QFile::link("/nonexistent/servo-port", Cwd.File("dosdevices/com5"));
  struct TCase {
    QString Name, Brief, Whole;
  };
  const TCase cases[] = {
      {"COM5", "COM5 (/nonexistent/servo-port) is not connected",
       "Cannot open COM port: there is no device COM5 (/nonexistent/servo-port). Plug the adapter in, or choose "
       "another port."},
      {"/dev/ttyUSB97", "/dev/ttyUSB97 is not connected",
       "Cannot open COM port: there is no device /dev/ttyUSB97. Plug the adapter in, or choose another port."},
      {"/dev/null", "/dev/null is no serial port",
       "Cannot read COM port parameters: /dev/null has no line settings: it is no serial port."},
  };
  for (const TCase& c : cases) {
    EXPECT_FALSE(Mod.OpenPort(c.Name)) << c.Name.toStdString();
    EXPECT_EQ(Mod.OpenError().Brief(), c.Brief);
    EXPECT_EQ(Mod.OpenError().Whole(), c.Whole);
  }
  EXPECT_FALSE(Mod.OpenPort("COMX"));
  EXPECT_TRUE(Mod.OpenError().Message.isEmpty()) << "a name of no port opens nothing and has no cause";
}

TEST(PortFaultText, ADeviceThatDoesNotTakeTheRateSaysSoAndWhatItRunsAt) {
  const TPortFault fault = RateFault("/dev/ttyS0", 512000, 115200);
  EXPECT_EQ(fault.Brief, "/dev/ttyS0 does not take 512000 baud");
  EXPECT_EQ(fault.Whole,
            "Cannot set COM port parameters: /dev/ttyS0 does not take 512000 baud; it runs at 115200 baud. The board "
            "talks at 512000 baud only: use an adapter that supports this rate.");
}

}  // namespace
