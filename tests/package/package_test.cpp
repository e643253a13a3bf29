// The Debian package: cpack packs the built tree into a temporary directory,
// dpkg-deb unpacks the package into a temporary root, and the tests look at
// the unpacked files and run the unpacked launcher with a temporary HOME on
// the offscreen platform.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "testsupport.h"

namespace {

// Each must be on PATH. Without one, the suite builds nothing and every test is skipped.
const QStringList PackageTools = {"dpkg-deb", "dpkg-shlibdeps", "file"};
const QString Launcher = "usr/bin/servo-demo-launch";
const QString DesktopEntry = "usr/share/applications/servo-demo.desktop";
constexpr int LaunchWaitMs = 60000;

// findExecutable searches PATH and returns an empty string for a tool it cannot find.
QStringList MissingPackageTools() {
  QStringList missing;
  for (const QString& tool : PackageTools)
    if (QStandardPaths::findExecutable(tool).isEmpty()) missing << tool;
  return missing;
}

QString Describe(const QString& what, const TProcessRun& run) {
  // arg with two strings fills %3 and %4 at once, so standard output and standard error follow the
  // exit code.
  return QString("%1 ended with %2:\n%3%4").arg(what).arg(run.ExitCode).arg(run.Out, run.Err);
}

// The package, built and unpacked once for all tests.
struct TBuiltPackage {
  // Holds both the cpack output and the unpacked tree. It lives as long as Built, so the files
  // stay until the suite ends.
  QTemporaryDir Dir;
  QString DebFile;
  QString Root;
  // Empty when building and unpacking succeeded. Otherwise it holds the failing tool's report,
  // which SetUp turns into a failure of every test.
  QString Error;
};

std::unique_ptr<TBuiltPackage> BuildPackage() {
  auto package = std::make_unique<TBuiltPackage>();
  const QString outDir = package->Dir.filePath("out");
  QDir().mkpath(outDir);
  // The cpack program and its configuration come from SERVO_CPACK and SERVO_CPACK_CONFIG. -G DEB
  // picks the Debian generator and -B the output directory.
  const TProcessRun cpack = RunProcess(qEnvironmentVariable("SERVO_CPACK"),
                                       {"-G", "DEB", "-B", outDir, "--config", qEnvironmentVariable("SERVO_CPACK_CONFIG")},
                                       outDir);
  const QStringList debs = QDir(outDir).entryList({"*.deb"}, QDir::Files);
  // Exactly one .deb must come out. None or several count as a failure, reported with cpack's
  // output even when cpack exited with 0.
  if (cpack.ExitCode != 0 || debs.size() != 1) {
    package->Error = Describe("cpack", cpack);
    return package;
  }
  package->DebFile = QDir(outDir).filePath(debs.first());
  package->Root = package->Dir.filePath("root");
  // dpkg-deb -x extracts only the file tree into Root. The control fields are read later from the
  // .deb itself.
  const TProcessRun unpack = RunProcess("dpkg-deb", {"-x", package->DebFile, package->Root}, outDir);
  if (unpack.ExitCode != 0) package->Error = Describe("dpkg-deb -x", unpack);
  return package;
}

QString DebField(const QString& debFile, const QString& field) {
  // dpkg-deb -f prints the field's value with a line end, which trimmed removes. A field the
  // package lacks gives an empty string.
  return RunProcess("dpkg-deb", {"-f", debFile, field}, QDir::tempPath()).Out.trimmed();
}

QString ReadText(const QString& fileName) {
  QFile file(fileName);
  // A file that cannot be opened reads as empty, so the later checks fail on their values.
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The value of KEY in a desktop entry's text.
QString DesktopValue(const QString& entry, const QString& key) {
  // With MultilineOption, ^ and $ match at each line. The ^ keeps "Name" from matching inside a
  // key such as "GenericName", and escaping makes the key's characters match literally.
  const QRegularExpression line("^" + QRegularExpression::escape(key) + "=(.*)$",
                                QRegularExpression::MultilineOption);
  // Only the first matching line counts; a missing key gives an empty string.
  return line.match(entry).captured(1);
}

// SQLite's user_version of FILE, set first when SETTO is given: a mark only
// this test puts into a database file.
int UserVersion(const QString& fileName, int setTo = -1) {
  int value = -1;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "marker");
    db.setDatabaseName(fileName);
    // If the file cannot be opened, or the query returns no row, the result stays -1.
    if (db.open()) {
      QSqlQuery query(db);
      if (setTo >= 0) query.exec(QString("PRAGMA user_version = %1").arg(setTo));
      if (query.exec("PRAGMA user_version") && query.next()) value = query.value(0).toInt();
    }
  }
  // removeDatabase comes after the block that held db and query, since Qt expects nothing to use a
  // connection while it is removed.
  QSqlDatabase::removeDatabase("marker");
  return value;
}

QString ExecutableOf(qint64 pid) {
  // /proc/<pid>/exe links to the executable the process runs. canonicalFilePath resolves it and
  // gives an empty string once the process is gone.
  return QFileInfo(QString("/proc/%1/exe").arg(pid)).canonicalFilePath();
}

class PackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Built stays empty when a tool is missing, and SetUp then skips before Built is used.
    if (MissingPackageTools().isEmpty()) Built = BuildPackage();
  }
  static void TearDownTestSuite() { Built.reset(); }

  void SetUp() override {
    const QStringList missing = MissingPackageTools();
    if (!missing.isEmpty())
      GTEST_SKIP() << "cannot build the Debian package here: " << missing.join(", ").toStdString()
                   << " missing (on Debian, scripts/setup installs them)";
    ASSERT_FALSE(qEnvironmentVariable("SERVO_CPACK").isEmpty()) << "SERVO_CPACK is not set";
    // Every test fails with the same build report when the package could not be built or unpacked.
    ASSERT_TRUE(Built->Error.isEmpty()) << Built->Error.toStdString();
  }

  static QString Unpacked(const QString& path) { return QDir(Built->Root).filePath(path); }

  // An environment for the launcher: HOME in a temporary directory, no
  // XDG_DATA_HOME, the offscreen platform and no display, so that a failing
  // launcher only writes to standard error.
  QProcessEnvironment LaunchEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", Home());
    env.remove("XDG_DATA_HOME");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
  }

  // Scratch is a fixture member, so each test gets its own empty temporary directory and its own
  // HOME.
  QString Home() const { return Scratch.filePath("home"); }
  // The default place when XDG_DATA_HOME is not used: $HOME/.local/share, per the XDG base
  // directory rules.
  QString DefaultWorkDir() const { return Home() + "/.local/share/servo-demo"; }

  // Runs the launcher until it has become the unpacked servo-demo; checks that
  // it made WORKDIR with a database file korvane-db accepts, that the
  // program still runs, and stops it.
  void ExpectProgramStartedIn(const QString& workDir, const QProcessEnvironment& env) {
    // The HOME from the given environment may not exist yet, since the tests remove it between
    // cases.
    QDir().mkpath(env.value("HOME"));
    // A new database names COM1; without a link of its own the program would
    // open this machine's /dev/ttyS0, which may be its serial console.
    QDir().mkpath(workDir + "/dosdevices");
    // The link points to a path that does not exist, so opening COM1 fails instead of reaching a
    // real port.
    QFile::link("/nonexistent/serial-port", workDir + "/dosdevices/com1");
    QProcess process;
    process.setProcessEnvironment(env);
    // Relative paths the launcher uses land in Scratch; the relative XDG_DATA_HOME case checks
    // that nothing appeared there.
    process.setWorkingDirectory(Scratch.path());
    process.start(Unpacked(Launcher), {});
    ASSERT_TRUE(process.waitForStarted());
    const QString program = QFileInfo(Unpacked("usr/bin/servo-demo")).canonicalFilePath();
    // The launcher's own process id is watched. Once the launcher has replaced itself with the
    // program, /proc shows the unpacked servo-demo as that process's executable. The wait also
    // ends when the process exits, so a failing launcher does not cost the full minute.
    const bool started = WaitUntil(
        [&] { return process.state() != QProcess::Running || ExecutableOf(process.processId()) == program; },
        LaunchWaitMs);
    // Both parts are needed, since started is also true when the process ended; standard error
    // then says why.
    ASSERT_TRUE(started && process.state() == QProcess::Running)
        << "the launcher did not start the program: "
        << QString::fromLocal8Bit(process.readAllStandardError()).toStdString();

    const QString database = QDir(workDir).filePath("Korvane.mdb");
    EXPECT_TRUE(QFileInfo(workDir).isDir()) << workDir.toStdString();
    // korvane-db check must accept the database the launcher made in the work directory.
    const TProcessRun check = RunProcess(Unpacked("usr/bin/korvane-db"), {"check", database}, Scratch.path());
    EXPECT_EQ(check.ExitCode, 0) << Describe("korvane-db check", check).toStdString();
    EXPECT_EQ(process.state(), QProcess::Running) << "the program ended on its own";

    // terminate sends SIGTERM, and the program must end within the same minute.
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(LaunchWaitMs));
  }

  static std::unique_ptr<TBuiltPackage> Built;
  QTemporaryDir Scratch;
};

// The static member needs this definition outside the class and starts empty.
std::unique_ptr<TBuiltPackage> PackageTest::Built;

TEST_F(PackageTest, HoldsTheCommandsTheMenuEntryTheIconAndTheManualPages) {
  struct TCase {
    QString Path;
    bool Executable;
  };
  // Programs and the launcher must be executable. The menu entry, icon, manual pages and
  // documentation must be files without the executable bit.
  const TCase cases[] = {
      {"usr/bin/servo-demo", true},
      {"usr/bin/korvane-db", true},
      {"usr/bin/servo-ctl", true},
      {"usr/bin/servo-board-sim", true},
      {Launcher, true},
      {DesktopEntry, false},
      {"usr/share/icons/hicolor/scalable/apps/servo-demo.svg", false},
      {"usr/share/man/man1/servo-demo.1.gz", false},
      {"usr/share/man/man1/korvane-db.1.gz", false},
      {"usr/share/man/man1/servo-ctl.1.gz", false},
      {"usr/share/man/man1/servo-board-sim.1.gz", false},
      {"usr/share/man/man1/servo-demo-launch.1.gz", false},
      {"usr/share/doc/servo-demo/copyright", false},
      {"usr/share/doc/servo-demo/changelog.gz", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path.toStdString());
    const QFileInfo file(Unpacked(c.Path));
    EXPECT_TRUE(file.isFile());
    EXPECT_EQ(file.isExecutable(), c.Executable);
  }
}

TEST_F(PackageTest, ControlFieldsCarryTheProjectVersionAndTheLibrariesTheProgramNeeds) {
  EXPECT_EQ(DebField(Built->DebFile, "Package"), "servo-demo");
  const QString version = DebField(Built->DebFile, "Version");
  EXPECT_EQ(version, qEnvironmentVariable("SERVO_PACKAGE_VERSION"));
  // Debian names package files name_version_architecture.deb, so the file must begin with the
  // package name and the control version.
  EXPECT_TRUE(QFileInfo(Built->DebFile).fileName().startsWith("servo-demo_" + version + "_"));

  // Named by hand: the SQLite driver is a plugin. Found by dpkg-shlibdeps:
  // the linked libraries, with their versions.
  const QString depends = DebField(Built->DebFile, "Depends");
  // An entry ending in " (" requires a versioned dependency as dpkg-shlibdeps writes it. It also
  // keeps "libqt6sql6 (" from being met by "libqt6sql6-sqlite".
  for (const char* library : {"libqt6sql6-sqlite", "libqt6widgets6 (", "libqt6sql6 (", "libqcustomplot", "libc6 ("}) {
    EXPECT_TRUE(depends.contains(library)) << library << " not in " << depends.toStdString();
  }
}

TEST_F(PackageTest, MenuEntryIsValidAndStartsTheLauncherWithTheIcon) {
  const QString entryFile = Unpacked(DesktopEntry);
  const QString entry = ReadText(entryFile);
  EXPECT_EQ(DesktopValue(entry, "Name"), "Communication servo demo");
  EXPECT_EQ(DesktopValue(entry, "Exec"), "servo-demo-launch");
  // Exec names the launcher without a path, and that name must be an executable in usr/bin.
  EXPECT_TRUE(QFileInfo(Unpacked("usr/bin/" + DesktopValue(entry, "Exec"))).isExecutable());
  // Icon is a name without extension, looked up as a scalable SVG in the hicolor theme.
  EXPECT_TRUE(QFileInfo::exists(
      Unpacked("usr/share/icons/hicolor/scalable/apps/" + DesktopValue(entry, "Icon") + ".svg")));
  // SkipEmptyParts drops the empty piece after the semicolon that ends the list.
  const QStringList categories = DesktopValue(entry, "Categories").split(';', Qt::SkipEmptyParts);
  EXPECT_TRUE(categories.contains("Development"));
  EXPECT_TRUE(categories.contains("Electronics"));

  // The skip comes after the other checks, so their results count even where the validator is
  // missing.
  if (QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
    GTEST_SKIP() << "desktop-file-validate missing (package desktop-file-utils; scripts/setup installs it)";
  const TProcessRun validate = RunProcess("desktop-file-validate", {entryFile}, Scratch.path());
  EXPECT_EQ(validate.ExitCode, 0) << Describe("desktop-file-validate", validate).toStdString();
  // An empty output is required too, so warnings fail the test as well as errors.
  EXPECT_EQ(validate.Out + validate.Err, "");
}

TEST_F(PackageTest, LauncherMakesTheWorkDirectoryAndItsDatabaseAndStartsTheProgram) {
  struct TCase {
    const char* Name;
    QString DataHome;  // XDG_DATA_HOME; empty: unset
    QString WorkDir;
  };
  const QString dataHome = Scratch.filePath("data");
  // In the relative case, XDG_DATA_HOME is ignored and the default work directory is used.
  const TCase cases[] = {
      {"XDG_DATA_HOME unset", "", DefaultWorkDir()},
      {"XDG_DATA_HOME set", dataHome, dataHome + "/servo-demo"},
      {"XDG_DATA_HOME relative, so not used", "relative/data", DefaultWorkDir()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Removing HOME and the data directory makes the launcher create the work directory anew in
    // each case.
    QDir(Home()).removeRecursively();
    QDir(dataHome).removeRecursively();
    QProcessEnvironment env = LaunchEnvironment();
    if (!c.DataHome.isEmpty()) env.insert("XDG_DATA_HOME", c.DataHome);
    ExpectProgramStartedIn(c.WorkDir, env);
    // Had the relative path been used, it would have appeared under Scratch, the launcher's
    // working directory.
    EXPECT_FALSE(QFileInfo::exists(Scratch.filePath("relative")));
  }
}

TEST_F(PackageTest, LauncherKeepsAnExistingDatabase) {
  const QString database = DefaultWorkDir() + "/Korvane.mdb";
  QDir().mkpath(DefaultWorkDir());
  // An existing database is made first and marked with user_version 77, a value a freshly made
  // file would not carry.
  ASSERT_EQ(RunProcess(Unpacked("usr/bin/korvane-db"), {"init", database}, Scratch.path()).ExitCode, 0);
  ASSERT_EQ(UserVersion(database, 77), 77);

  ExpectProgramStartedIn(DefaultWorkDir(), LaunchEnvironment());
  // Still 77 after the launch means the launcher neither replaced nor rebuilt the file.
  EXPECT_EQ(UserVersion(database), 77);
}

TEST_F(PackageTest, LauncherSaysWhyWhenItCannotStartTheProgram) {
  // A launcher alone in a directory finds neither korvane-db nor the program;
  // with korvane-db beside it, it still lacks the program.
  const QString alone = Scratch.filePath("alone");
  const QString withoutProgram = Scratch.filePath("without-program");
  for (const QString& dir : {alone, withoutProgram}) {
    QDir().mkpath(dir);
    ASSERT_TRUE(QFile::copy(Unpacked(Launcher), dir + "/servo-demo-launch"));
  }
  ASSERT_TRUE(QFile::copy(Unpacked("usr/bin/korvane-db"), withoutProgram + "/korvane-db"));
  const QString blocker = Scratch.filePath("a-file");
  // The temporary QFile creates an empty regular file and closes it at once. The work directory
  // case then needs a directory below a file.
  QFile(blocker).open(QIODevice::WriteOnly);

  struct TCase {
    const char* Name;
    std::function<void(QProcessEnvironment&)> Prepare;
    QString Launcher;
    QString Message;
  };
  const QString workDir = DefaultWorkDir();
  // Messages ending in ": " are followed by a reason, so only the prefix is compared.
  const TCase cases[] = {
      {"no HOME", [](QProcessEnvironment& env) { env.remove("HOME"); }, Unpacked(Launcher),
       "HOME is not set, so there is no place for the work directory"},
      {"a file where the work directory goes",
       [&](QProcessEnvironment& env) { env.insert("XDG_DATA_HOME", blocker); }, Unpacked(Launcher),
       "cannot make the work directory " + blocker + "/servo-demo: "},
      {"the database file a link to nothing",
       [&](QProcessEnvironment&) {
         QDir().mkpath(workDir);
         // gone.mdb is never created, so the database path is a dangling link.
         QFile::link(Scratch.filePath("gone.mdb"), workDir + "/Korvane.mdb");
       },
       Unpacked(Launcher),
       workDir + "/Korvane.mdb is a link to a file that is not there (" + Scratch.filePath("gone.mdb") + ")"},
      {"no korvane-db", [](QProcessEnvironment&) {}, alone + "/servo-demo-launch",
       "cannot make the database file " + workDir + "/Korvane.mdb: "},
      {"no program", [](QProcessEnvironment&) {}, withoutProgram + "/servo-demo-launch",
       "cannot find the program " + withoutProgram + "/servo-demo"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // HOME is removed and made again in every case, so a link left by one case does not reach the
    // next.
    QDir(Home()).removeRecursively();
    QDir().mkpath(Home());
    QProcessEnvironment env = LaunchEnvironment();
    c.Prepare(env);
    const TProcessRun run = RunProcess(c.Launcher, {}, Scratch.path(), env);
    // Each failure must exit with 1 and put the launcher's name and the expected message at the
    // start of standard error.
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.startsWith("servo-demo-launch: " + c.Message)) << run.Err.toStdString();
  }
}

}  // namespace
