// The MakeInst button in the real window: the dialog's choices, the bus
// summary of the node list, the program that replaces the old one in memory,
// in the list and in the table, and the cases that change nothing.
#include <gtest/gtest.h>

#include <QTreeWidget>

#include "insprogram.h"
#include "makedlg.h"
#include "programfixture.h"
#include "swingplan.h"

namespace {

// Fixture for the MakeInst tests: each test fills the node table first and then calls Start, so
// the window reads those nodes and a known old program when it is created.
class GeneratorTest : public TProgramFixture {
 public:
  using TProgramFixture::SqlNode;

 protected:
  // PutProgram has to run before CreateProgram so that the window loads OldProgram at start-up;
  // the tests in which nothing should change compare against those same two words afterwards.
  void Start() {
    PutProgram(OldProgram());
    CreateProgram();
  }

  // The fixed program present before MakeInst; CasesThatChangeNothing and
  // AProgramThatCannotBeEmptiedIsLeftAlone expect exactly these two words in memory, in the table
  // and in the list afterwards.
  static std::vector<std::uint32_t> OldProgram() { return {0x01F40008, 0x0000000F}; }

  // Presses MakeInst and answers the dialog with the choices.
  TDialogVisit Make(bool ok = true, int wave = 0, bool withReadPos = true) {
    // The click on MakeBtn is the action that opens the dialog, and the lambda sets its controls
    // before OkBtn or CancelBtn is pressed; the tests read the returned visit's Shown field to
    // tell whether the dialog came up.
    return AnswerDialog(
        MakeDlg, ok ? MakeDlg->OkBtn : MakeDlg->CancelBtn, [] { Ctl::MakeBtn()->click(); },
        std::function<void(TMakeDlg&)>([=](TMakeDlg& dialog) {
          // Wave index 0, 1 or 2; TheThreeWaveShapesGiveTheSameProgram expects the chosen index to
          // be stored in the WaveKind setting.
          dialog.WaveSel->setCurrentIndex(wave);
          dialog.MakePosCheck->setChecked(withReadPos);
        }));
  }

  // The program the plan gives for the node list as it stands, written into
  // the slots as they were before (fields a step does not name keep their
  // bits).
  static std::vector<std::uint32_t> Planned(bool withReadPos, const TInsBuf& before) {
    // Rebuilds the node records in the order the list shows them, because the plan depends on that
    // order (A, C, B in the worked example).
    std::vector<TNodeStu> nodes;
    for (int i = 0; i < Ctl::NodeList()->topLevelItemCount(); ++i) {
      nodes.push_back(*TNodeRowRecord(Ctl::NodeList()->topLevelItem(i)));
    }
    std::vector<std::uint32_t> words;
    const std::vector<TSwingStep> plan = SwingPlan(nodes, withReadPos);
    // Step i is applied over the word that was in slot i, so the fields a step leaves alone keep
    // the old bits; for that reason the caller must read before ahead of MakeInst.
    for (std::size_t i = 0; i < plan.size(); ++i) {
      TInsStu word = before[i];
      ApplySwingStep(plan[i], word);
      words.push_back(word.Word);
    }
    return words;
  }

  // Defined further down, after noderow.h has been included.
  static const TNodeStu* TNodeRowRecord(QTreeWidgetItem* item);

  // Three copies must agree with words: the buffer in memory, the rows of InsTable and the number
  // of rows in the instruction list.
  void ExpectOneProgram(const std::vector<std::uint32_t>& words) const {
    EXPECT_EQ(ProgramInMemory(), words);
    EXPECT_EQ(StoredProgram(), words);
    EXPECT_EQ(InsRows::Count(), static_cast<int>(words.size()));
  }

  QString RowText(int row, int column) const { return InsRows::Text(row, column); }
};

}  // namespace

#include "noderow.h"
#include "windowcontrols.h"

namespace {

// Maps a node-list item back to its node record through the row object attached to the item.
const TNodeStu* GeneratorTest::TNodeRowRecord(QTreeWidgetItem* item) { return TNodeRow::Of(item)->Node(); }

// Three nodes, with A and C on bus 1 at angle 30 and B on bus 2 at 45, give 13 rows; once C's
// angle is 20 no two angles match and the program grows to 15 rows with one swing per node.
TEST_F(GeneratorTest, WorkedExampleGivesThirteenRowsThenFifteenWhenAnAngleDiffers) {
  MakeDatabase();
  SqlNode("A", 1, 5, 30, 400);
  SqlNode("B", 2, 9, 45, 600);
  SqlNode("C", 1, 7, 30, 900);
  Start();
  // Starting on the wave sheet lets the test see the switch to the instruction sheet that MakeInst
  // makes.
  Ctl::Pages()->setCurrentWidget(Ctl::WaveSheet());
  // Taken before MakeInst, because Planned fills the untouched fields from these slots.
  const TInsBuf first = MainForm->Program().Words();
  EXPECT_TRUE(Make().Shown);
  EXPECT_EQ(Ctl::Pages()->currentWidget(), Ctl::InsSheet());
  ExpectOneProgram(Planned(true, first));
  ASSERT_EQ(InsRows::Count(), 13);
  EXPECT_EQ(RowText(0, 1), "SetCount");
  EXPECT_EQ(RowText(1, 3), "Addr:00");
  EXPECT_EQ(RowText(1, 4), "PWM:30");
  EXPECT_EQ(RowText(2, 2), "RS485");
  EXPECT_EQ(RowText(3, 2), "600ms");
  EXPECT_EQ(RowText(11, 1), "Goto");
  EXPECT_EQ(RowText(11, 3), "Inst:001");
  EXPECT_EQ(RowText(12, 1), "End");

  // The angle is changed in the table behind the window's back, so the window is destroyed and
  // created again to read it; the slots are read again because the first MakeInst rewrote them.
  Sql("UPDATE NodeTable SET Angle = 20 WHERE NodeName = 'C'");
  DestroyProgram();
  CreateProgram();
  const TInsBuf second = MainForm->Program().Words();
  Make();
  ASSERT_EQ(InsRows::Count(), 15);
  ExpectOneProgram(Planned(true, second));
  // One swing per node in list order (bus, then address): A, C, B.
  EXPECT_EQ(RowText(1, 3), "Addr:05");
  EXPECT_EQ(RowText(2, 3), "Addr:07");
  EXPECT_EQ(RowText(3, 3), "Addr:09");
  EXPECT_EQ(RowText(4, 2), "900ms");
}

// A single node on bus 1 with position reads switched off gives 9 rows, and the unticked choice is
// kept both in the settings and as 0 in the MakePos column.
TEST_F(GeneratorTest, OneCanNodeWithoutPositionReadsGivesNineRowsAndStoresTheChoice) {
  MakeDatabase();
  SqlNode("n", 1, 3, 15, 250);
  Start();
  const TInsBuf before = MainForm->Program().Words();
  Make(true, 0, false);
  ExpectOneProgram(Planned(false, before));
  EXPECT_EQ(InsRows::Count(), 9);
  EXPECT_FALSE(MainForm->Settings().Config().MakePos);
  EXPECT_EQ(ConfigColumn("MakePos").toInt(), 0);
}

// MakeInst is repeated on the same nodes with each wave shape; every run stores its shape in
// WaveKind, but the words must not depend on it. MakePos stays ticked throughout, so its column
// holds 1.
TEST_F(GeneratorTest, TheThreeWaveShapesGiveTheSameProgram) {
  MakeDatabase();
  SqlNode("a", 1, 3, 15, 250);
  SqlNode("b", 2, 4, 25, 100);
  Start();
  std::vector<std::vector<std::uint32_t>> programs;
  for (int wave : {0, 1, 2}) {
    Make(true, wave);
    EXPECT_EQ(MainForm->Settings().Config().WaveKind, wave);
    programs.push_back(ProgramInMemory());
  }
  EXPECT_EQ(programs[0], programs[1]);
  EXPECT_EQ(programs[0], programs[2]);
  EXPECT_EQ(ConfigColumn("MakePos").toInt(), 1);
}

// 2 * 7 + 9 = 23 rows shows that all seven nodes went into the program, including the seventh,
// whose row is unchecked.
TEST_F(GeneratorTest, UntickedRowsTakePart) {
  MakeDatabase();
  for (int i = 0; i < 7; ++i) SqlNode(QStringLiteral("n%1").arg(i), 1, i + 1, 10 + i, 100);
  Start();
  ASSERT_EQ(Ctl::NodeList()->topLevelItem(6)->checkState(0), Qt::Unchecked);
  Make();
  EXPECT_EQ(InsRows::Count(), 2 * 7 + 9);
}

TEST_F(GeneratorTest, CasesThatChangeNothing) {
  // Nodes fills the node table, Confirm picks Ok or Cancel, and DialogShown says whether the
  // dialog is expected to appear at all.
  struct TCase {
    const char* Name;
    std::function<void(GeneratorTest&)> Nodes;
    bool Confirm;
    bool DialogShown;
    const char* Error;  // the start of the text shown, or empty
  };
  // In the last case 125 nodes get angles 0 to 124, all different, and the expected refusal names
  // 257 instructions, which is more than the 256-word program can hold.
  const TCase cases[] = {
      {"an empty node list shows no dialog", [](GeneratorTest&) {}, true, false, ""},
      {"Cancel", [](GeneratorTest& t) { t.SqlNode("a", 1, 1, 10, 100); }, false, true, ""},
      {"no node on CAN or RS485",
       [](GeneratorTest& t) {
         // Buses 0 and 3 are neither of the two buses the expected error names.
         t.SqlNode("a", 0, 1, 10, 100);
         t.SqlNode("b", 3, 2, 10, 100);
       },
       true, true, "No node is on the CAN or the RS485 bus"},
      {"125 CAN nodes with different angles pass 256 words",
       [](GeneratorTest& t) {
         for (int i = 0; i < 125; ++i) t.SqlNode(QStringLiteral("n%1").arg(i), 1, i, i, 100);
       },
       true, true, "The swing program for these nodes needs 257 instructions"},
  };
  MakeDatabase();
  // Each case destroys the window before it empties the node table, and Start creates the window
  // again, so the window reads only that case's nodes together with OldProgram.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    DestroyProgram();
    Sql("DELETE FROM NodeTable");
    c.Nodes(*this);
    Start();
    Errors.Clear();
    // Counting statements around Make proves that no SQL ran at all, not merely that the stored
    // rows happen to match afterwards.
    const long before = Statements();
    // Wave 1 with no position reads is chosen here, so the later checks for WaveKind 0 and MakePos
    // true show that these choices were not saved either.
    EXPECT_EQ(Make(c.Confirm, 1, false).Shown, c.DialogShown);
    EXPECT_EQ(Statements(), before);
    ExpectOneProgram(OldProgram());
    EXPECT_EQ(MainForm->Settings().Config().WaveKind, 0);
    EXPECT_TRUE(MainForm->Settings().Config().MakePos);
    // An empty Error means that no message may appear at all.
    if (*c.Error) {
      ASSERT_EQ(Errors.Texts().size(), 1);
      EXPECT_TRUE(Errors.Texts()[0].startsWith(c.Error)) << Errors.Texts()[0].toStdString();
    } else {
      EXPECT_TRUE(Errors.Texts().isEmpty());
    }
  }
}

// The trigger makes every delete on InsTable fail with 'kept', so the old rows cannot be removed;
// the test expects that one message and the old program still in memory, in the table and in the
// list.
TEST_F(GeneratorTest, AProgramThatCannotBeEmptiedIsLeftAlone) {
  MakeDatabase();
  SqlNode("a", 1, 1, 10, 100);
  Sql("CREATE TRIGGER KeepProgram BEFORE DELETE ON InsTable BEGIN SELECT RAISE(FAIL, 'kept'); END");
  Start();
  Make();
  ASSERT_EQ(Errors.Texts().size(), 1);
  EXPECT_EQ(Errors.Texts()[0], "kept");
  ExpectOneProgram(OldProgram());
}

}  // namespace
