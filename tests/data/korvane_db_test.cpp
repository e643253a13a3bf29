// The korvane-db tool, run as a process on files in a temporary directory.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "data.h"
#include "schema.h"
#include "sqlfile.h"
#include "swingplan.h"
#include "testsupport.h"

namespace {

// Each test gets its own temporary working directory and runs the tool named by KORVANE_DB there.
class KorvaneDbTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(qEnvironmentVariable("KORVANE_DB").isEmpty()) << "KORVANE_DB is not set"; }

  TProcessRun Run(const QStringList& args) { return RunProcess(qEnvironmentVariable("KORVANE_DB"), args, Cwd.Path()); }

  TTempCwd Cwd;
};

TEST_F(KorvaneDbTest, InitMakesAFileTheProgramOpensWithItsDefaults) {
  // With no file name, init creates Korvane.mdb, and check with no file name reads it.
  const TProcessRun init = Run({"init"});
  EXPECT_EQ(init.ExitCode, 0) << init.Err.toStdString();
  EXPECT_EQ(init.Out, "Korvane.mdb: created\n");
  ASSERT_TRUE(QFileInfo::exists(Cwd.File("Korvane.mdb")));

  const TProcessRun check = Run({"check"});
  EXPECT_EQ(check.ExitCode, 0) << check.Err.toStdString();
  EXPECT_EQ(check.Out, "Korvane.mdb: ok\n");

  // The recorder is made before the store opens, so opening the new file must raise no error text
  // for it to hold.
  TErrorRecorder errors;
  // The store with no file name opens the Korvane.mdb that init just made.
  TDataMod mod;
  mod.DataModuleCreate();
  EXPECT_TRUE(errors.Texts().isEmpty());
  // init's defaults, as the program reads them.
  TConfigStu config;
  ASSERT_TRUE(mod.ReadConfig(config));
  EXPECT_EQ(config.COMPort, "COM1");
  EXPECT_EQ(config.ViewFlag, 15);
  EXPECT_EQ(config.RS485Baud, 4);
  EXPECT_EQ(config.CANBaud, 4);
  EXPECT_EQ(config.Pri, 0);
  EXPECT_FALSE(config.IsExtID);
  EXPECT_TRUE(config.AutoStart);
  EXPECT_FALSE(config.AutoRpt);
  EXPECT_FALSE(config.PWMRpt);
  EXPECT_TRUE(config.MakePos);
  // Each node read is passed to the callback, which deletes it. init's file has no nodes.
  EXPECT_TRUE(mod.ReadNodes([](TNodeStu* node) { delete node; }));
  TInsStu buf[MaxInsCount];
  // ReadInsts returns the number of words read: 0 for init's empty program.
  EXPECT_EQ(mod.ReadInsts(buf), 0);
}

TEST_F(KorvaneDbTest, InitRefusesToOverwriteAnExistingFile) {
  const QString name = Cwd.File("given.mdb");
  // A file holding text and an empty file are both refused. Each pass writes the file anew before
  // init runs.
  for (const QByteArray& existing : {QByteArray("some text"), QByteArray()}) {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(existing);
    file.close();
    const TProcessRun run = Run({"init", name});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, QStringLiteral("korvane-db: %1 already exists; it is not overwritten\n").arg(name));
    // The file keeps its exact bytes after the refusal.
    EXPECT_EQ(FileContents(name), existing);
  }
}

TEST_F(KorvaneDbTest, InitIntoAMissingDirectoryFailsCleanly) {
  const TProcessRun run = Run({"init", "no/such/dir/Korvane.mdb"});
  EXPECT_EQ(run.ExitCode, 1);
  // The end is the system's error text, so only the start is checked.
  EXPECT_TRUE(run.Err.startsWith("korvane-db: cannot create no/such/dir/Korvane.mdb: ")) << run.Err.toStdString();
}

TEST_F(KorvaneDbTest, CheckListsEveryMissingTableAndColumn) {
  CreateDatabaseFile("Korvane.mdb");
  {
    // The braces end the SQL connection before the tool opens the file.
    TSqlFile sql("Korvane.mdb");
    sql.Exec("ALTER TABLE NodeTable DROP COLUMN Angle");
    sql.Exec("ALTER TABLE NodeTable DROP COLUMN Interv");
    sql.Exec("DROP TABLE InsTable");
  }
  const TProcessRun run = Run({"check", "Korvane.mdb"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "");
  // Every fault is reported, not only the first, each on its own line, with exit 1 and nothing on
  // standard output.
  EXPECT_EQ(run.Err,
            "korvane-db: Korvane.mdb: missing column NodeTable.Angle\n"
            "korvane-db: Korvane.mdb: missing column NodeTable.Interv\n"
            "korvane-db: Korvane.mdb: missing table InsTable\n");
}

TEST_F(KorvaneDbTest, CheckNeedsExactlyOneConfigurationRow) {
  CreateDatabaseFile("Korvane.mdb");
  // Leaves ConfigTable with no rows at all.
  TSqlFile("Korvane.mdb").Exec("DELETE FROM ConfigTable");
  const TProcessRun run = Run({"check"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "korvane-db: Korvane.mdb: ConfigTable holds 0 rows; the program needs exactly one\n");
}

TEST_F(KorvaneDbTest, CheckReportsFilesThatCannotBeUsed) {
  // 2048 bytes of 'x' make a file that SQLite does not take as a database.
  QFile text(Cwd.File("text.mdb"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write(QByteArray(2048, 'x'));
  text.close();
  struct TCase {
    const char* File;
    const char* Err;
  };
  const TCase cases[] = {
      {"missing.mdb", "korvane-db: missing.mdb: no such file\n"},
      {"text.mdb", "korvane-db: text.mdb: file is not a database\n"},
      {".", "korvane-db: .: not a file\n"},
  };
  for (const TCase& c : cases) {
    const TProcessRun run = Run({"check", c.File});
    EXPECT_EQ(run.ExitCode, 1) << c.File;
    EXPECT_EQ(run.Err, c.Err);
  }
  // check does not create a file that is not there.
  EXPECT_FALSE(QFileInfo::exists(Cwd.File("missing.mdb")));
}

TEST_F(KorvaneDbTest, DemoAddsFourNodesAndTheirSwingProgram) {
  const TProcessRun init = Run({"init", "--demo", "demo.mdb"});
  ASSERT_EQ(init.ExitCode, 0) << init.Err.toStdString();
  EXPECT_EQ(init.Out, "demo.mdb: created\n");
  EXPECT_EQ(Run({"check", "demo.mdb"}).ExitCode, 0);

  TDataMod store(nullptr, Cwd.File("demo.mdb"));
  store.DataModuleCreate();
  TConfigStu config;
  ASSERT_TRUE(store.ReadConfig(config));
  EXPECT_TRUE(config.AutoRpt) << "the board reports by itself, so the charts move";
  EXPECT_TRUE(config.PWMRpt);
  std::vector<TNodeStu> nodes;
  ASSERT_TRUE(store.ReadNodes([&](TNodeStu* n) {
    nodes.push_back(*n);
    delete n;
  }));
  ASSERT_EQ(nodes.size(), 4u);
  // Two of the nodes are on channel 1 and two on channel 2.
  EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(), [](const TNodeStu& n) { return n.Channel == 1; }), 2);
  EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(), [](const TNodeStu& n) { return n.Channel == 2; }), 2);

  // The program is the generator's for these nodes, position reads included.
  const std::vector<TSwingStep> plan = SwingPlan(nodes, true);
  TInsStu words[MaxInsCount] = {};
  // ReadInsts fills the buffer of MaxInsCount words and returns how many it read.
  ASSERT_EQ(store.ReadInsts(words), static_cast<int>(plan.size()));
  // 2 × 4 + 9 = 17 words, the 17 instructions that the demo's import message reports.
  EXPECT_EQ(plan.size(), 2u * 4 + 9) << "different angles: one swing per node";
  for (std::size_t i = 0; i < plan.size(); ++i) {
    TInsStu expected;
    // Each expected word is what ApplySwingStep makes of the plan's step, compared in order.
    ApplySwingStep(plan[i], expected);
    EXPECT_EQ(words[i], expected) << i;
  }
}

TEST_F(KorvaneDbTest, HelpAndWrongUse) {
  // --help exits 0 and prints the usage on standard output.
  const TProcessRun help = Run({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_TRUE(help.Out.startsWith("Usage: korvane-db init [--demo] [FILE]\n"));
  struct TCase {
    QStringList Args;
    const char* FirstLine;
  };
  const TCase cases[] = {
      {{}, "korvane-db: no command given"},
      {{"create"}, "korvane-db: unknown command 'create'"},
      {{"init", "a.mdb", "b.mdb"}, "korvane-db: too many arguments"},
  };
  for (const TCase& c : cases) {
    const TProcessRun run = Run(c.Args);
    // Wrong use exits 2, with the problem on the first line of standard error and the usage after
    // it.
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Err.section('\n', 0, 0), c.FirstLine);
    EXPECT_TRUE(run.Err.contains("Usage: korvane-db"));
  }
  // None of the runs, help included, leaves a file in the working directory.
  EXPECT_TRUE(QDir(Cwd.Path()).isEmpty());
}

}  // namespace
