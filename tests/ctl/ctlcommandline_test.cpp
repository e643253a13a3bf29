// The command line of the real servo-ctl: every usage error exits with 2 and
// one line on standard error before anything is opened, --help lists the
// commands, and ports lists the ports as the window's port list does.
#include <QFile>

#include "ctlfixture.h"
#include "portlist.h"

namespace {

class CtlCommandLineTest : public TCtlFixture {};

TEST_F(CtlCommandLineTest, BadUsageExitsWithTwoAndOneLineNamingWhatIsWrong) {
  struct TCase {
    QStringList Args;
    const char* Says;
  };
  const TCase cases[] = {
      {{}, "no command given"},
      {{"flash"}, "unknown command 'flash'"},
      {{"program", "load"}, "unexpected argument 'load'"},
      {{"program", "--force"}, "unknown option '--force'"},
      {{"verify", "--into", "x.mdb"}, "verify does not take --into"},
      {{"start", "--quiet"}, "start does not take --quiet"},
      {{"ports", "--port", "COM1"}, "ports does not take --port"},
      {{"monitor", "--seconds", "0"}, "--seconds takes a number of seconds above 0"},
      {{"monitor", "--seconds", "soon"}, "--seconds takes a number of seconds above 0, at most 2000000, not 'soon'"},
      {{"monitor", "--format", "xml"}, "--format takes csv or jsonl, not 'xml'"},
      {{"monitor", "--format"}, "--format needs a value"},
      {{"--port", "--db", "x.mdb", "start"}, "--port needs a value"},
      {{"program", "--no-verify=yes"}, "--no-verify takes no value"},
      {{"program", "--quiet", "--progress"}, "--quiet and --progress exclude each other"},
      {{"program", "--from", "a.txt", "--db", "b.mdb"}, "--from and --db exclude each other"},
      {{"--port", "COM1", "--port", "COM2", "stop"}, "--port given twice"},
  };
  MakeDatabase("Korvane.mdb", SwingSetup());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    const TProcessRun run = Ctl(c.Args);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_TRUE(run.Err.startsWith(QStringLiteral("servo-ctl: ") + c.Says)) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.endsWith(" (servo-ctl --help lists the commands)\n")) << run.Err.toStdString();
    EXPECT_EQ(run.Err.count('\n'), 1);
  }
}

TEST_F(CtlCommandLineTest, HelpListsTheCommandsAndTheExitCodes) {
  for (const char* help : {"--help", "-h"}) {
    const TProcessRun run = Ctl({"monitor", help});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.Out.startsWith("Usage: servo-ctl")) << run.Out.toStdString();
    for (const char* word : {"ports", "program", "load", "verify", "start, stop", "monitor", "Exit status"})
      EXPECT_TRUE(run.Out.contains(word)) << word;
    EXPECT_EQ(run.Err, "");
  }
}

QString ListedAsTheWindowLists(const QString& stored) {
  TPortList ports;
  ports.Update(TSystemSerialDevices().Devices(), stored, !stored.isEmpty() && QFile::exists(stored));
  QString text;
  for (const TPortEntry& entry : ports.Entries()) text += entry.Text + "\n";
  return text;
}

// A stored device path the machine does not list keeps an entry of its own:
// a plain one when its file is there (a pseudo-terminal), one that says it
// is not connected otherwise. Without a database the list has no stored port.
TEST_F(CtlCommandLineTest, PortsListsThePortsAsTheWindowDoes) {
  const TPtyPair line;
  const QString pty = QString::fromStdString(line.SlavePath());
  const QString gone = File("ttyGone0");
  for (const QString& stored : {QString(), pty, gone}) {
    SCOPED_TRACE(stored.toStdString());
    QFile::remove(File("Korvane.mdb"));
    if (!stored.isEmpty()) {
      TSetup setup = SwingSetup();
      setup.Config.COMPort = stored;
      MakeDatabase("Korvane.mdb", setup);
    }
    const TProcessRun run = Ctl({"ports"});
    EXPECT_EQ(run.ExitCode, 0) << Describe(run);
    EXPECT_EQ(run.Out, ListedAsTheWindowLists(stored));
    EXPECT_TRUE(run.Out.startsWith("COM1\nCOM2\n"));
    if (!stored.isEmpty()) {
      EXPECT_TRUE(run.Out.contains(stored));
    }
    EXPECT_EQ(run.Err, "");
  }
  EXPECT_TRUE(Ctl({"ports"}).Out.contains(gone + QStringLiteral(" \u00B7 not connected\n")));
}

}  // namespace
