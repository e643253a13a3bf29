// The program check's marks in the instruction list: a warning picture and
// a tooltip on each row with a finding, following the edits of the program
// and of the node list.
#include <QTreeWidget>

#include "programcheck.h"
#include "programfixture.h"
#include "windowcontrols.h"

namespace {

// Builds one instruction word by setting each field of a TInsStu in turn and returning the packed
// Word, so the constants below are written by field rather than as raw numbers.
std::uint32_t Ins(unsigned type, unsigned channel, unsigned addr, std::uint16_t value) {
  TInsStu w;
  w.SetInsType(type);
  w.SetChannel_CountIndex(channel);
  w.SetAddr_InsIndex(addr);
  w.SetPWM_Delay_Count(value);
  return w.Word;
}

const std::uint32_t ReadMeaCan5 = Ins(InsReadMea, 1, 5, 0);
const std::uint32_t PWMTooHigh = Ins(InsSendPWM, 1, 0, 1500);
const std::uint32_t Delay10 = Ins(InsDelay, 0, 0, 10);
// GotoRow0 jumps back to row 0; its check finding is the one named in the comment.
const std::uint32_t GotoRow0 = Ins(InsGoto, 0, 0, 0);  // counter 1, never loaded
const std::uint32_t End = Ins(InsEnd, 0, 0, 0);

const QString NoNodeCan5 = QStringLiteral("No node of the node list has address 05 on CAN");
const QString NoEnd = QStringLiteral("The program has no End: the board runs on past its last instruction");

class ProgramMarksTest : public TProgramFixture {
 protected:
  // Builds the database and program, then fails at once if start-up reported any error, so a later
  // mark mismatch is never hiding a load failure.
  void Start(const std::vector<std::uint32_t>& words) {
    MakeDatabase();
    PutProgram(words);
    CreateProgram();
    ASSERT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
  }

  // The tooltip of every row, "" for a row without findings; a marked row
  // has the warning picture and the same tooltip in each column.
  static QStringList Marks() {
    // The picture and the tooltip must agree: a row has the picture exactly when its column-0
    // tooltip is non-empty, and every other column repeats that tooltip.
    QStringList marks;
    for (int i = 0; i < InsRows::Count(); ++i) {
      const QString tip = InsRows::ToolTip(i, 0);
      EXPECT_EQ(!InsRows::HasPicture(i), tip.isEmpty()) << "row " << i;
      for (int column = 1; column < InsRows::Model()->columnCount(); ++column)
        EXPECT_EQ(InsRows::ToolTip(i, column), tip);
      marks << tip;
    }
    return marks;
  }

  static void Select(int row) { InsRows::Select(row); }

  // Only name, channel and address are set; the other fields keep TNodeStu's defaults.
  static TNodeStu NodeRecord(int channel, int addr) {
    TNodeStu node;
    node.NodeName = QStringLiteral("n");
    node.Channel = channel;
    node.Addr = addr;
    return node;
  }

  // The node editor confirmed with the record's values.
  void AddNode(int channel, int addr) {
    // Opens the node editor through the Nodes add action and loads the record into the dialog;
    // Shown must be true or the node was never offered for confirmation.
    ASSERT_TRUE(
        AnswerNodeDlg([] { MainForm->Nodes().NodeAdd(); }, [=](TNodeDlg& d) { d.LoadNode(NodeRecord(channel, addr)); })
            .Shown);
  }

  // The row is selected first because InsEdit acts on the selected instruction.
  void EditInstruction(int row, std::uint32_t word) {
    Select(row);
    ASSERT_TRUE(
        AnswerInsDlg([] { MainForm->Instructions().InsEdit(); }, [=](TInsDlg& d) { d.LoadInst(TInsStu{word}); }));
  }
};

TEST_F(ProgramMarksTest, StartUpMarksTheStoredProgramForTheStoredNodes) {
  MakeDatabase();
  // The stored node Hip sits on channel 2 (RS485) at address 5, so the CAN read of address 5 still
  // finds no node.
  SqlNode(QStringLiteral("Hip"), 2, 5);
  PutProgram({ReadMeaCan5, PWMTooHigh, Delay10, GotoRow0, End});
  CreateProgram();
  // The stored PWM value 1500 appears as 150 in the message, the Delay and End rows carry no
  // finding, and the Goto's counter is never loaded.
  const QStringList expected = {NoNodeCan5, "PWM 150 is outside -100 to 100", "",
                                "Counter 1 is loaded by no SetCount before this Goto", ""};
  EXPECT_EQ(Marks(), expected);
  EXPECT_TRUE(Errors.Texts().isEmpty());
}

TEST_F(ProgramMarksTest, ASoundProgramShowsNoMarks) {
  Start({Delay10, End});
  EXPECT_EQ(Marks(), QStringList({"", ""}));
}

TEST_F(ProgramMarksTest, MarksFollowTheEditsOfTheProgram) {
  Start({ReadMeaCan5, Delay10, End});
  EXPECT_EQ(Marks(), QStringList({NoNodeCan5, "", ""}));

  // Rewriting the only flagged word into a Delay must clear its mark.
  EditInstruction(0, Delay10);
  EXPECT_EQ(Marks(), QStringList({"", "", ""})) << "edited into a sound word";

  Select(1);
  // InsInsert with row 1 selected puts the new word at row 1, pushing the Delay down, as the
  // expected marks show.
  ASSERT_TRUE(
      AnswerInsDlg([] { MainForm->Instructions().InsInsert(); }, [](TInsDlg& d) { d.LoadInst(TInsStu{ReadMeaCan5}); }));
  EXPECT_EQ(Marks(), QStringList({"", NoNodeCan5, "", ""})) << "inserted";

  Select(1);
  // Each move acts on the selected row and the selection follows it, so the next move carries on
  // with the same instruction.
  MainForm->Instructions().InsMoveDown();
  EXPECT_EQ(Marks(), QStringList({"", "", NoNodeCan5, ""})) << "moved down";
  MainForm->Instructions().InsMoveTop();
  EXPECT_EQ(Marks(), QStringList({NoNodeCan5, "", "", ""})) << "moved to the top";
  MainForm->Instructions().InsMoveBottom();
  EXPECT_EQ(Marks(), QStringList({"", "", "", NoNodeCan5})) << "moved below the End, which still counts";
  MainForm->Instructions().InsMoveUp();
  EXPECT_EQ(Marks(), QStringList({"", "", NoNodeCan5, ""})) << "moved up";

  Select(3);
  MainForm->Instructions().InsDelete();
  // With the End gone, the last row gets the no-End finding added below its own finding, joined by
  // a newline.
  EXPECT_EQ(Marks(), QStringList({"", "", NoNodeCan5 + "\n" + NoEnd})) << "the End deleted";
  Select(2);
  MainForm->Instructions().InsDelete();
  // The no-End finding moves to whichever row is now last.
  EXPECT_EQ(Marks(), QStringList({"", NoEnd}));
  ASSERT_TRUE(AnswerInsDlg([] { MainForm->Instructions().InsAdd(); }, [](TInsDlg& d) { d.LoadInst(TInsStu{End}); }));
  EXPECT_EQ(Marks(), QStringList({"", "", ""})) << "an End added";
  // InsClear returns true here and leaves no rows, so Marks() gives an empty list.
  EXPECT_TRUE(MainForm->Instructions().InsClear());
  EXPECT_EQ(Marks(), QStringList());
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
}

TEST_F(ProgramMarksTest, MarksFollowTheNodeList) {
  // Channel 2 is the RS485 bus in the messages, so the SendNM to address 9 has its own
  // missing-node finding.
  Start({ReadMeaCan5, Ins(InsSendNM, 2, 9, 0x0001), End});
  const QString noNodeRs485At9 = QStringLiteral("No node of the node list has address 09 on RS485");
  EXPECT_EQ(Marks(), QStringList({NoNodeCan5, noNodeRs485At9, ""}));

  AddNode(1, 5);
  EXPECT_EQ(Marks(), QStringList({"", noNodeRs485At9, ""})) << "the CAN node added";
  AddNode(2, 9);
  EXPECT_EQ(Marks(), QStringList({"", "", ""})) << "the RS485 node added";

  // Row 0 is the CAN node added first; moving it to address 6 brings the CAN finding back while
  // the RS485 node still satisfies row 1.
  Ctl::NodeList()->setCurrentItem(Ctl::NodeList()->topLevelItem(0));
  ASSERT_TRUE(
      AnswerNodeDlg([] { MainForm->Nodes().NodeEdit(); }, [](TNodeDlg& d) { d.LoadNode(NodeRecord(1, 6)); }).Shown);
  EXPECT_EQ(Marks(), QStringList({NoNodeCan5, "", ""})) << "the CAN node moved to address 6";

  Ctl::NodeList()->setCurrentItem(Ctl::NodeList()->topLevelItem(1));
  // Row 1 is the RS485 node at address 9.
  MainForm->Nodes().NodeDelete();
  EXPECT_EQ(Marks(), QStringList({NoNodeCan5, noNodeRs485At9, ""})) << "the RS485 node deleted";

  AddNode(1, 5);
  EXPECT_EQ(Marks(), QStringList({"", noNodeRs485At9, ""}));
  // Clearing the node list brings back both missing-node findings.
  MainForm->Nodes().NodeClear();
  EXPECT_EQ(Marks(), QStringList({NoNodeCan5, noNodeRs485At9, ""})) << "the node list cleared";
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
}

// Reports rewrite the node list's columns many times a second; the marks
// are not made again for them.
TEST_F(ProgramMarksTest, ReportsLeaveTheMarksAlone) {
  MakeDatabase();
  SqlNode(QStringLiteral("Knee"), 1, 5);
  // Without an End, the Delay on the last row carries the no-End finding.
  PutProgram({ReadMeaCan5, Delay10});
  PlugBoardInto(1);
  CreateProgram();
  EXPECT_EQ(Marks(), QStringList({"", NoEnd}));
  int changes = 0;
  // Any rewrite of the instruction rows would emit dataChanged on the list's model, so a count of
  // zero shows the reports did not touch the marks.
  QObject::connect(Ctl::InsList()->model(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
  SendFromBoard({MakeReport(ReportKindPos, 1, 5, 10, 1234), MakeReport(ReportKindPos, 1, 5, 20, 1300)});
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Marks(), QStringList({"", NoEnd}));
}

}  // namespace
