// The whole job in the real window against servo-board-sim: generate a swing
// program for the nodes, Program it into the board, Load it back, Start,
// watch the positions arrive in the node list and the charts, Stop.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QTest>
#include <QTreeWidget>

#include "chartseries.h"
#include "makedlg.h"
#include "programfixture.h"
#include "windowcontrols.h"

namespace {

class EndToEndTest : public TProgramFixture {
 protected:
  // Four nodes on two buses, with automatic and PWM reports switched on in the config so the board
  // reports by itself once started; the window is shown and exposed before the test clicks into
  // it.
  void SetUp() override {
    MakeDatabase();
    Sql("UPDATE ConfigTable SET AutoRpt = 1, PWMRpt = 1");
    SqlNode("Shoulder", 1, 1, 30, 300);
    SqlNode("Elbow", 1, 2, 45, 300);
    SqlNode("Wrist", 2, 5, 20, 300);
    SqlNode("Gripper", 2, 6, 60, 300);
    PlugVirtualBoardInto(1);
    CreateProgram();
    ASSERT_TRUE(CommMod->Uart.Active());
    MainForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
  }

  // True once each of the first `rows` top-level rows has text in column 5, where the positions
  // appear; false at the first empty one.
  static bool FirstRowsHavePositions(int rows) {
    for (int i = 0; i < rows; ++i) {
      if (Ctl::NodeList()->topLevelItem(i)->text(5).isEmpty()) return false;
    }
    return true;
  }
};

TEST_F(EndToEndTest, GenerateProgramLoadBackStartWatchAndStop) {
  ASSERT_TRUE(AnswerDialog(
                  MakeDlg, MakeDlg->OkBtn, [] { Ctl::MakeBtn()->click(); }, std::function<void(TMakeDlg&)>())
                  .Shown);
  const std::vector<std::uint32_t> generated = ProgramInMemory();
  // Two words for each of the four nodes plus nine, 17 in all, the count the Program status line
  // reports.
  ASSERT_EQ(generated.size(), 2u * 4 + 9);

  QTest::mouseClick(Ctl::ProgramBtn(), Qt::LeftButton);
  EXPECT_EQ(Status(), "Program verified: 4 nodes, 17 words");
  QTest::mouseClick(Ctl::LoadBtn(), Qt::LeftButton);
  // A Load that goes through leaves the status line empty.
  EXPECT_EQ(Status(), "");
  EXPECT_EQ(ProgramInMemory(), generated) << "the board gives back the words it was sent";
  EXPECT_EQ(StoredProgram(), generated);
  // The four nodes from the database plus the four loaded back from the board.
  EXPECT_EQ(Ctl::NodeList()->topLevelItemCount(), 8) << "loaded nodes are added to the list";

  ClickRunButton(Ctl::StartBtn());
  ASSERT_TRUE(MainForm->Session().Running()) << Status().toStdString();
  EXPECT_TRUE(WaitUntil([] { return FirstRowsHavePositions(4); }, 10000));
  TChartSeries* shoulder = MainForm->Charts().FindSeries(1, 1, KindPos);
  ASSERT_NE(shoulder, nullptr);
  // At least four position points, so the chart has taken more than one report.
  EXPECT_TRUE(WaitUntil([&] { return shoulder->Store().Count() >= 4; }, 10000)) << "the chart keeps moving";
  // The servo starts at 0 and swings to about +30 and -30 degrees.
  const auto swungBothWays = [&] {
    const std::optional<TValueSpan> values = shoulder->Store().ValueSpan();
    // Limits of 10 either way lie well inside the swing of about 30, so the check does not depend
    // on the exact turning point.
    return values && values->Upper >= 10 && values->Lower <= -10;
  };
  EXPECT_TRUE(WaitUntil(swungBothWays, 10000)) << "the shoulder swings to both sides";

  ClickRunButton(Ctl::StopBtn());
  EXPECT_FALSE(MainForm->Session().Running()) << Status().toStdString();
  // No error was collected anywhere in the whole job.
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
}

}  // namespace
