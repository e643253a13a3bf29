/*
 * Checks how the settings page shows the ConfigTable row at start-up and how each operator change
 * writes it back. Each test makes a fresh database, optionally updates the config row, then
 * creates the program. Statements() counts executed SQL statements, so before-and-after
 * differences show exactly how many writes an action caused, and ConfigColumn reads the stored
 * value back. Changes made from code, and repeats of the stored value, are expected to write
 * nothing. The port tests also check which port opens, using a board plugged into a numbered COM
 * port.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <functional>

#include "programfixture.h"
#include "windowcontrols.h"

namespace {

// Fixture whose StartWith gives each test a fresh file, with an optional SET clause on the config
// row, before the program starts.
class SettingsTest : public TProgramFixture {
 protected:
  // Starts the program on a file whose ConfigTable row gets the given values.
  void StartWith(const QString& assignments = QString()) {
    MakeDatabase();
    if (!assignments.isEmpty()) Sql(QStringLiteral("UPDATE ConfigTable SET ") + assignments);
    CreateProgram();
  }
};

// The file digest taken before start-up must match the one after, so showing the record writes
// nothing. ViewFlag 10 is binary 1010: bit 1 (Pos) and bit 3 (Temp) are checked, while bit 0 (PWM)
// and bit 2 (Current) are not. No board is plugged into COM5, so it does not open and the
// selection ends cleared.
TEST_F(SettingsTest, StartUpShowsTheRecordAndWritesNothing) {
  MakeDatabase();
  Sql(
      QStringLiteral("UPDATE ConfigTable SET COMPort = 'COM5', ViewFlag = 10, RS485Baud = 7, CANBaud = 1, "
                     "IsExtID = 1, Pri = 21, AutoStart = 0, AutoRpt = 1, PWMRpt = 1, MakePos = 0"));
  const QByteArray before = FileDigest();
  CreateProgram();
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
  EXPECT_EQ(FileDigest(), before);
  const TConfigStu& c = MainForm->Settings().Config();
  EXPECT_EQ(c.COMPort, QStringLiteral("COM5"));
  EXPECT_EQ(c.ViewFlag, 10);
  EXPECT_EQ(c.RS485Baud, 7);
  EXPECT_EQ(c.CANBaud, 1);
  EXPECT_TRUE(c.IsExtID);
  EXPECT_EQ(c.Pri, 21);
  EXPECT_FALSE(c.AutoStart);
  EXPECT_TRUE(c.AutoRpt);
  EXPECT_TRUE(c.PWMRpt);
  EXPECT_FALSE(c.MakePos);
  EXPECT_EQ(c.WaveKind, 0);
  EXPECT_EQ(Ctl::PortSel()->currentIndex(), -1) << "COM5 leads nowhere, so the selection is cleared";
  EXPECT_FALSE(Ctl::PWMCheck()->isChecked());
  EXPECT_TRUE(Ctl::PosCheck()->isChecked());
  EXPECT_FALSE(Ctl::CurrentCheck()->isChecked());
  EXPECT_TRUE(Ctl::TempCheck()->isChecked());
  EXPECT_EQ(Ctl::RS485BaudSel()->currentText(), QStringLiteral("921.6k"));
  EXPECT_EQ(Ctl::CANBaudSel()->currentText(), QStringLiteral("50k"));
  EXPECT_TRUE(Ctl::IsExtCheck()->isChecked());
  EXPECT_EQ(Ctl::PriEdit()->text(), QStringLiteral("21"));
  EXPECT_FALSE(Ctl::AutoStartCheck()->isChecked());
  EXPECT_TRUE(Ctl::AutoRptCheck()->isChecked());
  EXPECT_TRUE(Ctl::PWMRptCheck()->isChecked());
}

TEST_F(SettingsTest, StartUpSetsTheRunState) {
  StartWith();
  const double now = Now();
  EXPECT_FALSE(MainForm->Session().Running());
  EXPECT_EQ(MainForm->Session().PollCycle().FPollSeq, 0);
  EXPECT_EQ(MainForm->Session().PollCycle().FPollSize, 0);
  EXPECT_EQ(MainForm->Session().PollCycle().FPollLeft, 0);
  EXPECT_EQ(MainForm->Session().DevTick(), 0);
  EXPECT_EQ(MainForm->Program().Count(), 0);
  // TimeBase is a date-time in days, so 5.0 / 86400 allows five seconds of drift.
  EXPECT_NEAR(MainForm->Session().TimeBase(), now, 5.0 / 86400) << "the date-time at which start-up ran";
  for (const TInsStu& word : MainForm->Program().Words()) EXPECT_EQ(word.Word, 0u);
}

// Opening needs the exact upper-case name, so 'com3' leaves the port closed and the selection
// cleared. ShowConfig then matches the name ignoring case and selects COM3 without issuing a
// statement.
TEST_F(SettingsTest, StoredPortNameSelectsItsEntryIgnoringCase) {
  PlugBoardInto(3);
  StartWith(QStringLiteral("COMPort = 'com3'"));
  EXPECT_FALSE(CommMod->Uart.Active()) << "the port opens only by the exact name COMn";
  EXPECT_EQ(Ctl::PortSel()->currentIndex(), -1) << "so start-up ends with no selection";
  const long before = Statements();
  MainForm->Settings().ShowConfig();
  EXPECT_EQ(Ctl::PortSel()->currentText(), QStringLiteral("COM3"));
  EXPECT_EQ(Statements(), before);
}

// The port opens by its name even though COM9 is no entry of the list, and opening enables Start.
TEST_F(SettingsTest, PortNameOutsideTheListSelectsNothingButStillOpens) {
  PlugBoardInto(9);
  StartWith(QStringLiteral("COMPort = 'COM9'"));
  EXPECT_EQ(Ctl::PortSel()->currentIndex(), -1);
  EXPECT_TRUE(CommMod->Uart.Active());
  EXPECT_TRUE(Ctl::StartBtn()->isEnabled());
}

// The edit box holds three characters, so 1234 shows as "123". Filling the box from code writes
// nothing, so both the config and the column keep 1234.
TEST_F(SettingsTest, PriorityTooLongForTheBoxIsShownCutAndNotWrittenBack) {
  StartWith(QStringLiteral("Pri = 1234"));
  EXPECT_EQ(Ctl::PriEdit()->text(), QStringLiteral("123"));
  EXPECT_EQ(MainForm->Settings().Config().Pri, 1234);
  EXPECT_EQ(ConfigColumn(QStringLiteral("Pri")).toInt(), 1234);
}

// One operator action on a settings control, the column it writes and the
// value the column then holds.
struct TChangeCase {
  const char* Name;
  std::function<void()> Act;  // the operator's change
  const char* Column;
  // Compared as text with the column's value, so both numbers and port names fit.
  QVariant Stored;
};

class SettingsChangeTest : public SettingsTest, public testing::WithParamInterface<TChangeCase> {};

// Each Act ends in the same state whenever it runs, so its second run changes nothing and must
// issue no statement. A check box is first set from code, which writes nothing, then clicked to
// the opposite state.
TEST_P(SettingsChangeTest, WritesOneStatementOnChangeAndNoneWhenEqual) {
  StartWith();
  const TChangeCase& c = GetParam();
  long before = Statements();
  c.Act();
  EXPECT_EQ(Statements(), before + 1);
  EXPECT_EQ(ConfigColumn(QString::fromLatin1(c.Column)).toString(), c.Stored.toString());
  before = Statements();
  c.Act();  // the same value again
  EXPECT_EQ(Statements(), before);
  EXPECT_TRUE(Errors.Texts().isEmpty());
}

// Each click lands on the opposite of the state set from code: IsExtID ends at 1 and AutoStart at
// 0. ViewFlag starts at 15, and unchecking Temp clears bit 3, giving 15 - 8 = 7. Port entry 5 is
// COM6.
INSTANTIATE_TEST_SUITE_P(
    Controls, SettingsChangeTest,
    testing::Values(
        TChangeCase{"RS485Baud", [] { Choose(Ctl::RS485BaudSel(), 2); }, "RS485Baud", 2},
        TChangeCase{"CANBaud", [] { Choose(Ctl::CANBaudSel(), 7); }, "CANBaud", 7},
        TChangeCase{"IsExtID", [] { Ctl::IsExtCheck()->setChecked(false), Ctl::IsExtCheck()->click(); }, "IsExtID", 1},
        TChangeCase{"AutoStart", [] { Ctl::AutoStartCheck()->setChecked(true), Ctl::AutoStartCheck()->click(); },
                    "AutoStart", 0},
        TChangeCase{"AutoRpt", [] { Ctl::AutoRptCheck()->setChecked(false), Ctl::AutoRptCheck()->click(); }, "AutoRpt",
                    1},
        TChangeCase{"PWMRpt", [] { Ctl::PWMRptCheck()->setChecked(false), Ctl::PWMRptCheck()->click(); }, "PWMRpt", 1},
        TChangeCase{"Pri", [] { Ctl::PriEdit()->setText(QStringLiteral("17")); }, "Pri", 17},
        TChangeCase{"ViewFlag", [] { Ctl::TempCheck()->setChecked(true), Ctl::TempCheck()->click(); }, "ViewFlag", 7},
        TChangeCase{"COMPort", [] { Choose(Ctl::PortSel(), 5); }, "COMPort", "COM6"}),
    [](const testing::TestParamInfo<TChangeCase>& info) { return std::string(info.param.Name); });

// Setting controls from code issues no statements, so RS485Baud keeps its stored 4.
TEST_F(SettingsTest, SettingAControlFromCodeWritesNothing) {
  StartWith();
  const long before = Statements();
  Ctl::RS485BaudSel()->setCurrentIndex(1);
  Ctl::CANBaudSel()->setCurrentIndex(1);
  Ctl::PortSel()->setCurrentIndex(-1);
  Ctl::AutoRptCheck()->setChecked(true);
  Ctl::PosCheck()->setChecked(false);
  EXPECT_EQ(Statements(), before);
  EXPECT_EQ(MainForm->Settings().Config().RS485Baud, 4);
}

TEST_F(SettingsTest, ViewFlagKeepsItsBitsAboveTheFourKinds) {
  // Clicking Pos sets bit 1 (0x35 | 0x02 = 0x37), and clicking it again clears the bit back to
  // 0x35. Bits 4 and 5 survive both writes.
  StartWith(QStringLiteral("ViewFlag = 53"));  // 0x35: PWM and Current on, bits 4 and 5 set
  ASSERT_FALSE(Ctl::PosCheck()->isChecked());
  Ctl::PosCheck()->click();
  EXPECT_EQ(ConfigColumn(QStringLiteral("ViewFlag")).toInt(), 0x37);
  EXPECT_EQ(MainForm->Settings().Config().ViewFlag, 0x37);
  Ctl::PosCheck()->click();
  EXPECT_EQ(ConfigColumn(QStringLiteral("ViewFlag")).toInt(), 0x35);
  const long before = Statements();
  Ctl::PWMCheck()->setChecked(false);
  Ctl::PWMCheck()->click();  // checked again: bit 0 is already set
  EXPECT_EQ(Statements(), before);
}

TEST_F(SettingsTest, UncheckingAndCheckingPosTogglesBitOne) {
  StartWith();  // ViewFlag 15
  // The made database stores ViewFlag 15, so clearing bit 1 gives 13, and setting it again gives
  // 15.
  Ctl::PosCheck()->click();
  EXPECT_EQ(ConfigColumn(QStringLiteral("ViewFlag")).toInt(), 13);
  Ctl::PosCheck()->click();
  EXPECT_EQ(ConfigColumn(QStringLiteral("ViewFlag")).toInt(), 15);
}

// Clearing the text writes 0, since empty text counts as no number. Typing 7 writes 7. A leading
// zero gives "07", which still parses to 7, so nothing more is written.
TEST_F(SettingsTest, PriorityTextCountsAsZeroWhenItIsNoNumber) {
  StartWith(QStringLiteral("Pri = 5"));
  ASSERT_EQ(Ctl::PriEdit()->text(), QStringLiteral("5"));
  long before = Statements();
  Ctl::PriEdit()->selectAll();
  QTest::keyClick(Ctl::PriEdit(), Qt::Key_Backspace);
  EXPECT_EQ(Statements(), before + 1);
  EXPECT_EQ(ConfigColumn(QStringLiteral("Pri")).toInt(), 0);
  QTest::keyClicks(Ctl::PriEdit(), QStringLiteral("7"));
  EXPECT_EQ(ConfigColumn(QStringLiteral("Pri")).toInt(), 7);
  before = Statements();
  Ctl::PriEdit()->home(false);
  QTest::keyClicks(Ctl::PriEdit(), QStringLiteral("0"));
  EXPECT_EQ(Ctl::PriEdit()->text(), QStringLiteral("07"));
  EXPECT_EQ(Statements(), before) << "07 is still 7";
}

// The second choice equals the stored 6, so only the first one writes. CANBaud keeps the 4 of the
// made database.
TEST_F(SettingsTest, SameBaudEntryTwiceWritesOnce) {
  StartWith();
  const long before = Statements();
  Choose(Ctl::RS485BaudSel(), 6);
  Choose(Ctl::RS485BaudSel(), 6);
  EXPECT_EQ(Statements(), before + 1);
  EXPECT_EQ(ConfigColumn(QStringLiteral("RS485Baud")).toInt(), 6);
  EXPECT_EQ(ConfigColumn(QStringLiteral("CANBaud")).toInt(), 4) << "only its own column";
}

TEST_F(SettingsTest, KeyboardChoiceInAListCountsAsTheOperators) {
  StartWith();
  Ctl::CANBaudSel()->setFocus();
  // Down moves the list from the stored entry 4 to 5, and this counts as an operator change, so it
  // is written.
  QTest::keyClick(Ctl::CANBaudSel(), Qt::Key_Down);
  EXPECT_EQ(MainForm->Settings().Config().CANBaud, 5);
  EXPECT_EQ(ConfigColumn(QStringLiteral("CANBaud")).toInt(), 5);
}

// COM2 is written even though it fails to open. The failure closes the port, clears the selection
// and disables Start and Load. Choosing the stored entry again writes nothing and does not try to
// open, so the selection stays at 1. Choosing COM1 opens the port and writes COM1 back.
TEST_F(SettingsTest, ChoosingAPortThatDoesNotOpenKeepsTheNameAndClearsTheSelection) {
  PlugBoardInto(1);
  StartWith();
  ASSERT_TRUE(CommMod->Uart.Active());
  ASSERT_TRUE(Ctl::StartBtn()->isEnabled());
  Choose(Ctl::PortSel(), 1);  // COM2 leads nowhere
  EXPECT_EQ(MainForm->Settings().Config().COMPort, QStringLiteral("COM2"));
  EXPECT_EQ(ConfigColumn(QStringLiteral("COMPort")).toString(), QStringLiteral("COM2"));
  EXPECT_EQ(Ctl::PortSel()->currentIndex(), -1);
  EXPECT_FALSE(CommMod->Uart.Active());
  EXPECT_FALSE(Ctl::StartBtn()->isEnabled());
  EXPECT_FALSE(Ctl::LoadBtn()->isEnabled());
  // The stored entry again does nothing, not even a retry.
  const long before = Statements();
  Choose(Ctl::PortSel(), 1);
  EXPECT_EQ(Statements(), before);
  EXPECT_EQ(Ctl::PortSel()->currentIndex(), 1) << "no retry clears the selection again";
  // Another entry opens again.
  Choose(Ctl::PortSel(), 0);
  EXPECT_TRUE(CommMod->Uart.Active());
  EXPECT_EQ(Ctl::PortSel()->currentText(), QStringLiteral("COM1"));
  EXPECT_TRUE(Ctl::StartBtn()->isEnabled());
  EXPECT_EQ(ConfigColumn(QStringLiteral("COMPort")).toString(), QStringLiteral("COM1"));
}

}  // namespace
