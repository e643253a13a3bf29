/*
 * Checks how the program starts over a missing database file, a file that is no database, a
 * database with zero or two configuration rows, and one that refuses every update of its
 * configuration row. In each case the window still opens; the tests look both at the settings
 * controls and at the in-memory configuration record, which stays cleared when no single row is
 * loaded. A change made on the settings page goes into the record first; a failed write then adds
 * one error per change while the record keeps the new value. File digests taken before start-up
 * show whether the file was left untouched.
 */
#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include "programfixture.h"
#include "windowcontrols.h"

namespace {

class StartupTest : public TProgramFixture {
 protected:
  // States expected after a start with zero or two configuration rows: no port chosen, both baud
  // selectors at index 4, priority text "0", and the listed boxes as ticked or unticked.
  void ExpectDesignedSettings() const {
    EXPECT_EQ(Ctl::PortSel()->currentIndex(), -1) << "the empty port name does not open";
    EXPECT_EQ(Ctl::RS485BaudSel()->currentIndex(), 4);
    EXPECT_EQ(Ctl::CANBaudSel()->currentIndex(), 4);
    EXPECT_FALSE(Ctl::IsExtCheck()->isChecked());
    EXPECT_EQ(Ctl::PriEdit()->text(), QStringLiteral("0"));
    EXPECT_TRUE(Ctl::AutoStartCheck()->isChecked());
    EXPECT_FALSE(Ctl::AutoRptCheck()->isChecked());
    EXPECT_FALSE(Ctl::PWMRptCheck()->isChecked());
    for (QCheckBox* view : {Ctl::PWMCheck(), Ctl::PosCheck(), Ctl::CurrentCheck(), Ctl::TempCheck()}) {
      EXPECT_TRUE(view->isChecked());
    }
  }

  // The record, as opposed to the controls: empty port name, every number zero and every flag
  // false.
  void ExpectClearedRecord() const {
    const TConfigStu& c = MainForm->Settings().Config();
    EXPECT_TRUE(c.COMPort.isEmpty());
    EXPECT_EQ(c.ViewFlag, 0);
    EXPECT_EQ(c.RS485Baud, 0);
    EXPECT_EQ(c.CANBaud, 0);
    EXPECT_EQ(c.Pri, 0);
    EXPECT_FALSE(c.IsExtID || c.AutoStart || c.AutoRpt || c.PWMRpt || c.MakePos);
  }

  // The settings page is made current and events are pumped so that QTest clicks and keys reach
  // visible widgets.
  void ShowSettingsPage() {
    MainForm->show();
    Ctl::Pages()->setCurrentWidget(Ctl::ConfigSheet());
    PumpEvents(10);
  }
};

TEST_F(StartupTest, MissingFileShowsBothErrorsAndTheWindowStillOpens) {
  CreateProgram();
  // Two non-empty errors, and the attempt to open the missing file must not create it.
  ASSERT_EQ(Errors.Texts().size(), 2) << Errors.Texts().join('\n').toStdString();
  EXPECT_FALSE(Errors.Texts().at(0).isEmpty());
  EXPECT_FALSE(Errors.Texts().at(1).isEmpty());
  EXPECT_FALSE(QFile::exists(Cwd.File(DatabaseFile()))) << "the program never creates the file";
  MainForm->show();
  EXPECT_TRUE(MainForm->isVisible());
  EXPECT_EQ(Ctl::NodeList()->topLevelItemCount(), 0);
  EXPECT_EQ(InsRows::Count(), 0);
  ExpectClearedRecord();
  // Start-up stopped before the port step: the controls keep their layout states.
  EXPECT_EQ(Ctl::PortSel()->currentText(), QStringLiteral("COM1"));
  EXPECT_TRUE(Ctl::LoadBtn()->isEnabled());
  EXPECT_TRUE(Ctl::StopBtn()->isEnabled());
  EXPECT_EQ(Ctl::AngleChart()->graphCount(), 0);
  EXPECT_FALSE(MainForm->Session().Running());
  EXPECT_GT(MainForm->Session().TimeBase(), 0.0) << "step 1 ran";
}

TEST_F(StartupTest, MissingFileMakesEveryChangeAnErrorOfItsOwn) {
  CreateProgram();
  Errors.Clear();
  ShowSettingsPage();
  QTest::mouseClick(Ctl::AutoRptCheck(), Qt::LeftButton);
  QTest::keyClicks(Ctl::PriEdit(), QStringLiteral("4"));
  EXPECT_EQ(Errors.Texts().size(), 2);
  EXPECT_TRUE(MainForm->Settings().Config().AutoRpt) << "the record takes the value before the write";
  EXPECT_EQ(MainForm->Settings().Config().Pri, 4);
  EXPECT_FALSE(QFile::exists(Cwd.File(DatabaseFile())));
}

struct TRowsCase {
  const char* Name;
  int Rows;
};

class ConfigRowsTest : public StartupTest, public testing::WithParamInterface<TRowsCase> {};

// The UPDATE runs before the row is deleted or duplicated, so the two rows carry non-default
// values that must reach neither the controls nor the record; the stored COM2 is not opened, Start
// stays disabled and the file is unchanged.
TEST_P(ConfigRowsTest, ControlsKeepTheirDesignedStates) {
  MakeDatabase();
  Sql(QStringLiteral("UPDATE ConfigTable SET COMPort = 'COM2', Pri = 9, AutoRpt = 1"));
  if (GetParam().Rows == 0) Sql(QStringLiteral("DELETE FROM ConfigTable"));
  if (GetParam().Rows == 2) Sql(QStringLiteral("INSERT INTO ConfigTable SELECT * FROM ConfigTable"));
  const QByteArray before = FileDigest();
  CreateProgram();
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
  ExpectDesignedSettings();
  ExpectClearedRecord();
  EXPECT_FALSE(CommMod->Uart.Active());
  EXPECT_FALSE(Ctl::StartBtn()->isEnabled());
  EXPECT_EQ(FileDigest(), before);
}

INSTANTIATE_TEST_SUITE_P(Counts, ConfigRowsTest, testing::Values(TRowsCase{"NoRow", 0}, TRowsCase{"TwoRows", 2}),
                         [](const testing::TestParamInfo<TRowsCase>& info) { return std::string(info.param.Name); });

TEST_F(StartupTest, ChangesWithoutAConfigurationRowLiveForTheRunOnly) {
  MakeDatabase();
  Sql(QStringLiteral("DELETE FROM ConfigTable"));
  CreateProgram();
  ShowSettingsPage();
  QTest::mouseClick(Ctl::PWMRptCheck(), Qt::LeftButton);
  EXPECT_TRUE(MainForm->Settings().Config().PWMRpt);
  EXPECT_TRUE(Errors.Texts().isEmpty());
  // With no row, the change lands in the record without an error, and the count shows that no row
  // was inserted for it.
  EXPECT_EQ(SqlValue(QStringLiteral("SELECT COUNT(*) AS V FROM ConfigTable")).toInt(), 0);
}

TEST_F(StartupTest, FileThatIsNoDatabaseIsReportedAndLeftAlone) {
  {
    QFile file(Cwd.File(DatabaseFile()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
  }
  const QByteArray before = FileDigest();
  CreateProgram();
  EXPECT_GE(Errors.Texts().size(), 1);
  for (const QString& text : Errors.Texts()) EXPECT_FALSE(text.isEmpty());
  MainForm->show();
  EXPECT_TRUE(MainForm->isVisible());
  EXPECT_EQ(Ctl::NodeList()->topLevelItemCount(), 0);
  ExpectClearedRecord();
  // Start-up's errors are cleared so the one click is counted alone.
  Errors.Clear();
  ShowSettingsPage();
  QTest::mouseClick(Ctl::IsExtCheck(), Qt::LeftButton);
  EXPECT_EQ(Errors.Texts().size(), 1);
  EXPECT_EQ(FileDigest(), before);
}

// A database that refuses every change of its configuration row, the way a
// write-protected file does.
class RefusingDatabaseTest : public StartupTest {
 protected:
  void SetUp() override {
    // The board is plugged into port 1 before the program starts, so the stored port opens at
    // start; the trigger then aborts every update of ConfigTable with a message containing
    // "readonly".
    PlugBoardInto(1);
    MakeDatabase();
    Sql(
        QStringLiteral("CREATE TRIGGER RefuseWrites BEFORE UPDATE ON ConfigTable "
                       "BEGIN SELECT RAISE(ABORT, 'attempt to write a readonly database'); END"));
    CreateProgram();
    ASSERT_TRUE(Errors.Texts().isEmpty());
    ASSERT_TRUE(CommMod->Uart.Active());
    ShowSettingsPage();
  }

  void ExpectOneEngineError() {
    ASSERT_EQ(Errors.Texts().size(), 1);
    EXPECT_TRUE(Errors.Texts().at(0).contains(QLatin1String("readonly"))) << Errors.Texts().at(0).toStdString();
    // Clearing lets the next change be counted from zero.
    Errors.Clear();
  }
};

TEST_F(RefusingDatabaseTest, EveryChangeShowsTheEngineErrorAndKeepsTheNewValue) {
  // The click unticks AutoStart; the box and the record follow it while the stored column keeps 1.
  QTest::mouseClick(Ctl::AutoStartCheck(), Qt::LeftButton);
  ExpectOneEngineError();
  EXPECT_FALSE(MainForm->Settings().Config().AutoStart);
  EXPECT_FALSE(Ctl::AutoStartCheck()->isChecked());
  EXPECT_EQ(ConfigColumn(QStringLiteral("AutoStart")).toInt(), 1) << "the database keeps the old value";

  Ctl::PriEdit()->setFocus();
  QTest::keyClicks(Ctl::PriEdit(), QStringLiteral("3"));  // "03"
  ExpectOneEngineError();
  EXPECT_EQ(MainForm->Settings().Config().Pri, 3);

  Ctl::RS485BaudSel()->setFocus();
  // Key_Up moves the selector from the stored index 4 to 3; the record takes 3 and the column
  // keeps 4.
  QTest::keyClick(Ctl::RS485BaudSel(), Qt::Key_Up);
  ExpectOneEngineError();
  EXPECT_EQ(MainForm->Settings().Config().RS485Baud, 3);
  EXPECT_EQ(ConfigColumn(QStringLiteral("RS485Baud")).toInt(), 4);
}

TEST_F(RefusingDatabaseTest, FailedPortWriteSkipsTheReopening) {
  Ctl::PortSel()->setFocus();
  QTest::keyClick(Ctl::PortSel(), Qt::Key_Down);  // COM2
  ExpectOneEngineError();
  EXPECT_EQ(MainForm->Settings().Config().COMPort, QStringLiteral("COM2"));
  EXPECT_EQ(Ctl::PortSel()->currentText(), QStringLiteral("COM2"));
  EXPECT_TRUE(CommMod->Uart.Active()) << "the port was not reopened by the new name";
  EXPECT_EQ(ConfigColumn(QStringLiteral("COMPort")).toString(), QStringLiteral("COM1"));
}

TEST_F(RefusingDatabaseTest, FailedViewWriteKeepsTheNewFlags) {
  QTest::mouseClick(Ctl::CurrentCheck(), Qt::LeftButton);
  ExpectOneEngineError();
  // Unticking Current gives 11 and ticking it again gives 15, so the box accounts for 15 - 11 = 4
  // of the flag.
  EXPECT_EQ(MainForm->Settings().Config().ViewFlag, 11);
  QTest::mouseClick(Ctl::CurrentCheck(), Qt::LeftButton);
  ExpectOneEngineError();
  EXPECT_EQ(MainForm->Settings().Config().ViewFlag, 15);
}

}  // namespace
