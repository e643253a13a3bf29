// Start-up of the real window on a hostile Korvane.mdb, one not written by
// this program: the window comes up with a clear error or a view of what
// it could take, never crashes, writes nothing at start-up, keeps the
// program within its 256 words and answers the operator afterwards.
#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include "hostiledatabase.h"
#include "programfixture.h"
#include "windowcontrols.h"

namespace {

// Statements run after hostile::LooseTables on a fresh database, and Error is a part of the single
// expected message.
struct THostileStartCase {
  const char* Name;
  QStringList Statements;
  const char* Error;  // part of the one error shown, or nullptr for none
};

class HostileStartupTest : public TProgramFixture, public testing::WithParamInterface<THostileStartCase> {};

// Start-up must show at most the expected error, leave the file's digest unchanged, keep the
// program and the list within MaxInsCount, and still act on a click afterwards.
TEST_P(HostileStartupTest, ComesUpWithAClearErrorOrWhatItCouldTake) {
  const THostileStartCase& c = GetParam();
  PlugBoardInto(1);
  MakeDatabase();
  for (const QString& s : hostile::LooseTables() + c.Statements) Sql(s);
  // The digest is taken after all the hostile statements, so it changes only if start-up itself
  // writes to the file.
  const QByteArray before = FileDigest();

  CreateProgram();
  ASSERT_NE(MainForm, nullptr);
  MainForm->show();
  EXPECT_TRUE(MainForm->isVisible());
  if (c.Error) {
    ASSERT_EQ(Errors.Texts().size(), 1) << Errors.Texts().join('\n').toStdString();
    EXPECT_TRUE(Errors.Texts().at(0).contains(QLatin1String(c.Error))) << Errors.Texts().at(0).toStdString();
  } else {
    EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
  }
  EXPECT_EQ(FileDigest(), before) << "start-up wrote to the file";
  // Even with 300 instruction rows in the table, the program must hold between 0 and MaxInsCount
  // words.
  EXPECT_GE(MainForm->Program().Count(), 0);
  EXPECT_LE(MainForm->Program().Count(), MaxInsCount);
  EXPECT_LE(InsRows::Count(), MaxInsCount);

  // The window answers the operator: a settings change goes through.
  Errors.Clear();
  Ctl::Pages()->setCurrentWidget(Ctl::ConfigSheet());
  const bool extended = MainForm->Settings().Config().IsExtID;
  // A real click on the checkbox must flip IsExtID without any error, which shows the window still
  // takes input after a hostile start.
  QTest::mouseClick(Ctl::IsExtCheck(), Qt::LeftButton);
  EXPECT_NE(MainForm->Settings().Config().IsExtID, extended);
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
}

// The first three cases expect an error that names the column; in the other cases start-up must
// take the file without any message.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileStartupTest,
    testing::Values(
        THostileStartCase{"NullPort", {"UPDATE ConfigTable SET COMPort = NULL"}, "the column COMPort holds no value"},
        THostileStartCase{
            "FlagsAsText", {"UPDATE ConfigTable SET ViewFlag = 'all'"}, "column ViewFlag is not a 32-bit integer"},
        THostileStartCase{
            "PriorityOutOfRange", {"UPDATE ConfigTable SET Pri = -99999999999"}, "column Pri is not a 32-bit integer"},
        THostileStartCase{"IndexesOutsideTheLists", {"UPDATE ConfigTable SET RS485Baud = 300, CANBaud = -7"}, nullptr},
        THostileStartCase{"MegabytePortName", {"UPDATE ConfigTable SET COMPort = " + hostile::MegabyteText()}, nullptr},
        THostileStartCase{"ManyRowsAndAMegabyteName",
                          {hostile::Nodes(10000), hostile::InsRows(300),
                           "INSERT INTO NodeTable(NodeName, Channel, Addr, Angle, Interv) VALUES(" +
                               hostile::MegabyteText() + ", 1, 9, 9, 9)"},
                          nullptr}),
    [](const testing::TestParamInfo<THostileStartCase>& info) { return std::string(info.param.Name); });

class HostileSettingsTest : public TProgramFixture {};

// Values outside the lists leave all three combo boxes at index -1 and the UART closed, while the
// settings keep the raw values 300 and -7 and the full megabyte port name.
TEST_F(HostileSettingsTest, ValuesOutsideTheListsShowNoEntryAndKeepTheRecord) {
  MakeDatabase();
  for (const QString& s : hostile::LooseTables()) Sql(s);
  Sql("UPDATE ConfigTable SET RS485Baud = 300, CANBaud = -7, COMPort = " + hostile::MegabyteText());
  CreateProgram();
  EXPECT_EQ(Ctl::RS485BaudSel()->currentIndex(), -1);
  EXPECT_EQ(Ctl::CANBaudSel()->currentIndex(), -1);
  EXPECT_EQ(Ctl::PortSel()->currentIndex(), -1);
  EXPECT_FALSE(CommMod->Uart.Active());
  EXPECT_EQ(MainForm->Settings().Config().RS485Baud, 300);
  EXPECT_EQ(MainForm->Settings().Config().CANBaud, -7);
  EXPECT_EQ(MainForm->Settings().Config().COMPort.size(), hostile::MegabyteLength);
}

}  // namespace
