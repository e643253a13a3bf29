/*
 * Drives the instruction list in the real window: loading at start-up, Add, Insert and Edit
 * through the instruction dialog, Delete, Clear, the four move buttons, the 256-word limit, the
 * focus rule and writes that fail. Each test stores a program with PutProgram, creates the window
 * through Start, acts through the toolbar buttons or the dialog, and then calls ExpectOneProgram.
 * That check requires the list rows, the buffer in memory and InsTable to hold the same program.
 * Failures come from SQLite triggers or from a second sqlite3 process that holds an exclusive
 * lock, and each is expected to show one error and leave everything as it was.
 */
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <functional>

#include "instext.h"
#include "programfixture.h"
#include "updown.h"
#include "windowcontrols.h"

namespace {

// Returns the raw 32-bit form of the word that MakeInsWord builds from these four fields.
std::uint32_t Ins(unsigned type, unsigned channel, unsigned addr, std::uint16_t value) {
  return MakeInsWord(type, channel, addr, value).Word;
}

// The PWM is given in tenths, so the editor's -45 becomes SendPWM(2, 0x1F, -450).
std::uint32_t SendPWM(unsigned bus, unsigned addr, int tenths) {
  return Ins(InsSendPWM, bus, addr, static_cast<std::uint16_t>(tenths));
}
// Bus and address are 0.
std::uint32_t Delay(std::uint16_t ms) { return Ins(InsDelay, 0, 0, ms); }

// n words that all differ: Send PWM to address k.
std::vector<std::uint32_t> Words(int n) {
  std::vector<std::uint32_t> words;
  // Address k % 256 and PWM 10 * (k % 100) repeat together only after 6400 words, so k = 3 gives
  // address 3 and PWM 30 while k = 259 gives address 3 and PWM 590.
  for (int k = 0; k < n; ++k) words.push_back(SendPWM(1, k % 256, 10 * (k % 100)));
  return words;
}

// order lists the old indexes in their new order; {0, 2, 1, 3, 4} swaps rows 1 and 2.
std::vector<std::uint32_t> Reordered(const std::vector<std::uint32_t>& words, const std::vector<int>& order) {
  std::vector<std::uint32_t> result;
  for (int k : order) result.push_back(words[k]);
  return result;
}

void ChooseType(TInsDlg& d, const char* item) {
  // The text must match an entry exactly; otherwise findText gives -1 and the combo box is left
  // with nothing selected.
  d.TypeSel->setCurrentIndex(d.TypeSel->findText(QString::fromLatin1(item)));
}

void FillDelay(TInsDlg& d, int ms) {
  ChooseType(d, "Delay");
  d.DelayUpDown->SetPosition(ms);
}

class InsListTest : public TProgramFixture {
 protected:
  // The window is shown and the instruction list is given focus because the buttons act only on
  // the list that holds the focus; the ASSERT stops the test if the focus did not land there.
  void Start(const std::vector<std::uint32_t>& words) {
    MakeDatabase();
    PutProgram(words);
    CreateProgram();
    ASSERT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
    ShowActive();
    Ctl::Pages()->setCurrentWidget(Ctl::InsSheet());
    Ctl::InsList()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), Ctl::InsList());
  }

  static QTreeView* List() { return Ctl::InsList(); }

  // Six columns joined with '|', the caption first, so empty columns show as "||".
  static QString RowText(int row) {
    QStringList texts;
    for (int column = 0; column < 6; ++column) texts << InsRows::Text(row, column);
    return texts.join(QLatin1Char('|'));
  }

  static QStringList Captions() {
    QStringList captions;
    for (int row = 0; row < InsRows::Count(); ++row) captions << InsRows::Text(row, 0);
    return captions;
  }

  static int Selected() { return InsRows::Selected(); }

  static void Select(int row) { InsRows::Select(row); }

  static void Press(QToolButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // The list shows the program in memory row by row, the selected row is
  // the current one, and the table holds the same program.
  void ExpectOneProgram() const {
    // Each expected row is the caption followed by five word texts; QStringList::value returns an
    // empty string past the end, so a word with fewer texts gives empty columns.
    ASSERT_EQ(InsRows::Count(), MainForm->Program().Count());
    for (int row = 0; row < MainForm->Program().Count(); ++row) {
      const QStringList texts = InsWordTexts(MainForm->Program().Word(row));
      QStringList expected = {InsRowCaption(row)};
      for (int column = 0; column < 5; ++column) expected << texts.value(column);
      EXPECT_EQ(RowText(row), expected.join(QLatin1Char('|'))) << "row " << row;
    }
    // With a row selected, the list's current row must be that same row.
    if (Selected() >= 0) {
      EXPECT_EQ(InsRows::Current(), Selected());
    }
    EXPECT_EQ(StoredProgram(), ProgramInMemory());
  }
};

// Nine stored words appear as nine rows with captions 001 to 009; the row appended last, index 8,
// is selected, and the header is hidden.
TEST_F(InsListTest, StartUpShowsTheStoredProgramWithoutHeaders) {
  Start({0x012C'0511u, 0xFFC9'1A01u, 0x0000'7F22u, 0x0000'0313u, 0x0001'0317u, 0x01F4'0008u, 0x0064'0009u, 0x0000'00FEu,
         0x0000'052Fu});
  const QStringList rows = {
      "001|SendPWM|CAN|Addr:05|PWM:30|",  "002|SendPWM|CAN+485|Addr:1A|PWM:-5|", "003|ReadPos|RS485|Addr:7F||",
      "004|ReadMeasu|CAN|Addr:03||",      "005|SendNM|CAN|Addr:03|Cmd:01 00|",   "006|Delay|500ms|||",
      "007|SetCount|Index:1|Value:100||", "008|Goto|Count:16|Inst:001||",        "009|End||||",
  };
  ASSERT_EQ(InsRows::Count(), rows.size());
  for (int row = 0; row < rows.size(); ++row) EXPECT_EQ(RowText(row), rows[row]);
  EXPECT_EQ(MainForm->Program().Count(), 9);
  EXPECT_EQ(Selected(), 8) << "the last row appended is selected";
  EXPECT_TRUE(List()->header()->isHidden());
  ExpectOneProgram();
}

// Only 256 of the 300 stored words are read, and start-up leaves the table alone; the first
// operation that writes, here a delete, trims the table, since ExpectOneProgram then requires it
// to hold the 255 words that are in memory.
TEST_F(InsListTest, StartUpShowsAtMost256Rows) {
  Start(Words(300));
  EXPECT_EQ(MainForm->Program().Count(), 256);
  ASSERT_EQ(InsRows::Count(), 256);
  EXPECT_EQ(Captions().last(), QStringLiteral("256"));
  EXPECT_EQ(StoredProgram().size(), 300u) << "start-up writes nothing";
  MainForm->Instructions().InsDelete();  // the first rewrite leaves the table at the program's size
  EXPECT_EQ(MainForm->Program().Count(), 255);
  ExpectOneProgram();
}

TEST_F(InsListTest, AnEmptyTableGivesAnEmptyList) {
  Start({});
  EXPECT_EQ(MainForm->Program().Count(), 0);
  EXPECT_EQ(InsRows::Count(), 0);
  EXPECT_EQ(Selected(), -1);
}

// Text in the InsType of row 2 gives one error naming that column and an empty program, and
// start-up stops before the port is opened.
TEST_F(InsListTest, AnUnreadableRowEndsStartUpWithAnEmptyProgram) {
  MakeDatabase();
  PutProgram(Words(4));
  Sql(QStringLiteral("UPDATE InsTable SET InsType = 'x' WHERE [Index] = 2"));
  PlugBoardInto(1);
  CreateProgram();
  ASSERT_EQ(Errors.Texts().size(), 1);
  EXPECT_TRUE(Errors.Texts().at(0).contains(QLatin1String("InsType"))) << Errors.Texts().at(0).toStdString();
  EXPECT_EQ(MainForm->Program().Count(), 0);
  EXPECT_EQ(InsRows::Count(), 0);
  EXPECT_FALSE(CommMod->Uart.Active()) << "start-up ended before the port was opened";
}

// Inserting at row 1 renumbers the captions 001 to 006 and pushes the old word 1 down to index 2,
// while the selection stays on the new row.
TEST_F(InsListTest, InsertAtTheSecondOfFiveRows) {
  const std::vector<std::uint32_t> words = Words(5);
  Start(words);
  Select(1);
  EXPECT_TRUE(AnswerInsDlg([] { Press(Ctl::InsertBtn()); }, [](TInsDlg& d) { FillDelay(d, 500); }));
  EXPECT_EQ(InsDlg->windowTitle(), QStringLiteral("Add inst"));
  EXPECT_EQ(Captions(), (QStringList{"001", "002", "003", "004", "005", "006"}));
  EXPECT_EQ(RowText(1), QStringLiteral("002|Delay|500ms|||"));
  EXPECT_EQ(Selected(), 1);
  // The new word took its unused bits from the word that was at its slot.
  const std::uint32_t inserted = (words[1] & 0x0000'FFF0u) | Delay(500);
  EXPECT_EQ(StoredProgram(), (std::vector<std::uint32_t>{words[0], inserted, words[1], words[2], words[3], words[4]}));
  ExpectOneProgram();
}

// With no row selected, Insert appends at the end, so the new row is index 3.
TEST_F(InsListTest, InsertWithoutASelectedRowAdds) {
  Start(Words(3));
  List()->clearSelection();
  EXPECT_TRUE(AnswerInsDlg([] { Press(Ctl::InsertBtn()); }, [](TInsDlg& d) { ChooseType(d, "End"); }));
  EXPECT_EQ(RowText(3), QStringLiteral("004|End||||"));
  EXPECT_EQ(Selected(), 3);
  ExpectOneProgram();
}

// Add appends at the end even though row 0 is selected; channel index 2 shows as RS485.
TEST_F(InsListTest, AddAppendsAndSelectsTheNewRow) {
  Start(Words(3));
  Select(0);
  EXPECT_TRUE(AnswerInsDlg([] { Press(Ctl::AddBtn()); },
                           [](TInsDlg& d) {
                             ChooseType(d, "Send PWM");
                             d.ChannelSel->setCurrentIndex(2);
                             d.AddrHexEdit->setText(QStringLiteral("1F"));
                             d.PWMUpDown->SetPosition(-45);
                           }));
  EXPECT_EQ(RowText(3), QStringLiteral("004|SendPWM|RS485|Addr:1F|PWM:-45|"));
  EXPECT_EQ(Selected(), 3);
  EXPECT_EQ(StoredProgram().back(), SendPWM(2, 0x1F, -450));
  ExpectOneProgram();
}

// Each of the three editor buttons is answered with Cancel; no statement may run and the selection
// stays on row 1.
TEST_F(InsListTest, CancelledEditorChangesNothing) {
  Start(Words(3));
  Select(1);
  const long before = Statements();
  for (QToolButton* button : {Ctl::AddBtn(), Ctl::InsertBtn(), Ctl::EditBtn()}) {
    EXPECT_TRUE(AnswerInsDlg([button] { Press(button); }, [](TInsDlg& d) { FillDelay(d, 10); }, false));
  }
  EXPECT_EQ(Statements(), before);
  EXPECT_EQ(StoredProgram(), Words(3));
  EXPECT_EQ(Selected(), 1);
  ExpectOneProgram();
}

// A double click opens the editor for row 0 although PriEdit has the focus; the stored PWM of 500
// tenths shows as "50".
TEST_F(InsListTest, EditingSendPWMIntoDelayKeepsBusAndAddressBits) {
  Start({SendPWM(2, 0x33, 500), Delay(10)});
  // A double click edits the row under the mouse, wherever the focus is.
  Ctl::PriEdit()->setFocus();
  const QRect cell = List()->visualRect(InsRows::Model()->index(0, 0));
  EXPECT_TRUE(AnswerInsDlg(
      [&] {
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
      },
      [](TInsDlg& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Edit inst"));
        EXPECT_EQ(d.PWMEdit->text(), QStringLiteral("50"));
        FillDelay(d, 250);
      }));
  EXPECT_EQ(RowText(0), QStringLiteral("001|Delay|250ms|||"));
  EXPECT_EQ(StoredProgram().front(), 0x00FA'3328u) << "bus 2 and address 33 stay in the word";
  EXPECT_EQ(Selected(), 0);
  ExpectOneProgram();
}

// Rows is the program's length, Row the row that is deleted, and SelectedAfter the expected
// selection, with -1 meaning none.
struct TDeleteCase {
  const char* Name;
  int Rows, Row;
  int SelectedAfter;
};

class InsDeleteTest : public InsListTest, public testing::WithParamInterface<TDeleteCase> {};

// Middle: deleting row 2 of 5 selects row 2, the row that moved up. Last: deleting row 2 of 3
// selects row 1. The slot freed in memory keeps its old word.
TEST_P(InsDeleteTest, SelectsTheRowThatTookItsPlace) {
  const TDeleteCase& c = GetParam();
  const std::vector<std::uint32_t> words = Words(c.Rows);
  Start(words);
  Select(c.Row);
  Press(Ctl::DelBtn());
  std::vector<std::uint32_t> left = words;
  left.erase(left.begin() + c.Row);
  EXPECT_EQ(StoredProgram(), left);
  EXPECT_EQ(Selected(), c.SelectedAfter);
  QStringList captions;
  for (int row = 0; row < c.Rows - 1; ++row) captions << InsRowCaption(row);
  EXPECT_EQ(Captions(), captions);
  EXPECT_EQ(MainForm->Program().Word(c.Rows - 1).Word, words[c.Rows - 1]) << "the freed slot keeps its old word";
  ExpectOneProgram();
}

INSTANTIATE_TEST_SUITE_P(Rows, InsDeleteTest,
                         testing::Values(TDeleteCase{"Last", 3, 2, 1}, TDeleteCase{"Only", 1, 0, -1},
                                         TDeleteCase{"Middle", 5, 2, 2}, TDeleteCase{"First", 4, 0, 0}),
                         [](const testing::TestParamInfo<TDeleteCase>& info) { return std::string(info.param.Name); });

struct TMoveCase {
  const char* Name;
  QToolButton* (*Button)();  // the button, found in the window
  int Row;
  // Every move case expects exactly one selected row afterwards.
  std::vector<int> Order;  // empty: nothing moves and nothing is written
  int SelectedAfter;
};

class InsMoveTest : public InsListTest, public testing::WithParamInterface<TMoveCase> {};

// At the edges the file's digest, the statement count and the program must all stay as they were.
TEST_P(InsMoveTest, ReordersTheProgramOrDoesNothingAtTheEdges) {
  const TMoveCase& c = GetParam();
  const std::vector<std::uint32_t> words = Words(5);
  Start(words);
  Select(c.Row);
  const QByteArray file = FileDigest();
  const long before = Statements();
  Press(c.Button());
  if (c.Order.empty()) {
    EXPECT_EQ(Statements(), before) << "nothing is written";
    EXPECT_EQ(FileDigest(), file);
    EXPECT_EQ(ProgramInMemory(), words);
  } else {
    EXPECT_EQ(StoredProgram(), Reordered(words, c.Order));
  }
  EXPECT_EQ(Selected(), c.SelectedAfter);
  EXPECT_EQ(List()->selectionModel()->selectedRows().size(), 1);
  ExpectOneProgram();
}

// For example, Top on row 3 gives the order {3, 0, 1, 2, 4} and selects row 0.
INSTANTIATE_TEST_SUITE_P(Moves, InsMoveTest,
                         testing::Values(TMoveCase{"Up", &Ctl::UpBtn, 2, {0, 2, 1, 3, 4}, 1},
                                         TMoveCase{"Down", &Ctl::DownBtn, 2, {0, 1, 3, 2, 4}, 3},
                                         TMoveCase{"Top", &Ctl::TopBtn, 3, {3, 0, 1, 2, 4}, 0},
                                         TMoveCase{"Bottom", &Ctl::BotBtn, 1, {0, 2, 3, 4, 1}, 4},
                                         TMoveCase{"UpOnTheFirst", &Ctl::UpBtn, 0, {}, 0},
                                         TMoveCase{"TopOnTheFirst", &Ctl::TopBtn, 0, {}, 0},
                                         TMoveCase{"DownOnTheLast", &Ctl::DownBtn, 4, {}, 4},
                                         TMoveCase{"BottomOnTheLast", &Ctl::BotBtn, 4, {}, 4}),
                         [](const testing::TestParamInfo<TMoveCase>& info) { return std::string(info.param.Name); });

// With 200 rows the list has to scroll; after Bottom the moved row, now 199, must lie wholly
// inside the viewport, and after Top row 0 must.
TEST_F(InsListTest, MovesScrollTheSelectedRowIntoView) {
  Start(Words(200));
  Select(0);
  Press(Ctl::BotBtn());
  ASSERT_EQ(Selected(), 199);
  const QRect row = List()->visualRect(InsRows::Model()->index(199, 0));
  EXPECT_TRUE(List()->viewport()->rect().contains(row)) << "the moved row is entirely visible";
  Press(Ctl::TopBtn());
  EXPECT_EQ(Selected(), 0);
  EXPECT_TRUE(List()->viewport()->rect().contains(List()->visualRect(InsRows::Model()->index(0, 0))));
  ExpectOneProgram();
}

// Clear empties the list and the table, yet memory slot 3 keeps its old word; clearing an empty
// program still writes to the table and raises no error.
TEST_F(InsListTest, ClearEmptiesListAndTableButKeepsTheSlots) {
  const std::vector<std::uint32_t> words = Words(4);
  Start(words);
  Press(Ctl::ClearBtn());
  EXPECT_EQ(MainForm->Program().Count(), 0);
  EXPECT_EQ(InsRows::Count(), 0);
  EXPECT_TRUE(StoredProgram().empty());
  EXPECT_EQ(MainForm->Program().Word(3).Word, words[3]);
  // An empty program is cleared again: the table is still written.
  const long before = Statements();
  EXPECT_TRUE(MainForm->Instructions().InsClear());
  EXPECT_GT(Statements(), before);
  EXPECT_TRUE(Errors.Texts().isEmpty());
  ExpectOneProgram();
}

// With all 256 slots in use, Add and Insert open no dialog, run no SQL and show no error.
TEST_F(InsListTest, AFullProgramRefusesAddAndInsertSilently) {
  Start(Words(256));
  Select(10);
  const long before = Statements();
  EXPECT_FALSE(AnswerInsDlg([] { Press(Ctl::AddBtn()); }, [](TInsDlg& d) { FillDelay(d, 1); }));
  EXPECT_FALSE(AnswerInsDlg([] { Press(Ctl::InsertBtn()); }, [](TInsDlg& d) { FillDelay(d, 1); }));
  EXPECT_EQ(Statements(), before);
  EXPECT_EQ(MainForm->Program().Count(), 256);
  EXPECT_TRUE(Errors.Texts().isEmpty());
  ExpectOneProgram();
}

// 255 words plus one Add fills the last slot, whose caption is 256.
TEST_F(InsListTest, TheLastFreeSlotGivesRow256) {
  Start(Words(255));
  EXPECT_TRUE(AnswerInsDlg([] { Press(Ctl::AddBtn()); }, [](TInsDlg& d) { ChooseType(d, "End"); }));
  EXPECT_EQ(RowText(255), QStringLiteral("256|End||||"));
  EXPECT_EQ(Selected(), 255);
  ExpectOneProgram();
}

TEST_F(InsListTest, ButtonsActOnlyOnTheListWithTheFocus) {
  Start(Words(4));
  Select(2);
  const long before = Statements();
  // With neither list focused no button acts; with the node list focused the
  // instruction-only buttons do nothing (the others act on the nodes).
  const std::vector<QToolButton*> allButtons = {Ctl::AddBtn(),  Ctl::InsertBtn(), Ctl::EditBtn(),
                                                Ctl::DelBtn(),  Ctl::ClearBtn(),  Ctl::UpBtn(),
                                                Ctl::DownBtn(), Ctl::TopBtn(),    Ctl::BotBtn()};
  const std::vector<QToolButton*> instructionOnly = {Ctl::InsertBtn(), Ctl::UpBtn(), Ctl::DownBtn(), Ctl::TopBtn(),
                                                     Ctl::BotBtn()};
  // Each focus widget is paired with the buttons that must do nothing while it has the focus.
  const std::pair<QWidget*, const std::vector<QToolButton*>*> cases[] = {{Ctl::PriEdit(), &allButtons},
                                                                         {Ctl::NodeList(), &instructionOnly}};
  for (const auto& [focus, buttons] : cases) {
    focus->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), focus);
    for (QToolButton* button : *buttons) {
      EXPECT_FALSE(AnswerInsDlg([button] { Press(button); }, [](TInsDlg& d) { FillDelay(d, 1); }))
          << button->objectName().toStdString();
    }
  }
  EXPECT_EQ(Statements(), before);
  EXPECT_EQ(InsRows::Count(), 4);
  EXPECT_EQ(Selected(), 2);
  // Once the instruction list has the focus again, Up works and moves the selection from 2 to 1.
  Ctl::InsList()->setFocus();
  Press(Ctl::UpBtn());
  EXPECT_EQ(Selected(), 1);
  ExpectOneProgram();
}

TEST_F(InsListTest, ListTableAndMemoryAgreeAfterEveryOperation) {
  Start(Words(6));
  // The count goes 6, 6, 7, 7, 7, 6, 7, 7, 7, then 0 after Clear; the final Insert has no selected
  // row and appends, which leaves the one row checked at the end.
  const std::function<void()> steps[] = {
      [] {
        Select(5);
        Press(Ctl::TopBtn());
      },
      [] { EXPECT_TRUE(AnswerInsDlg([] { Press(Ctl::InsertBtn()); }, [](TInsDlg& d) { ChooseType(d, "Read Mea"); })); },
      [] {
        Select(0);
        Press(Ctl::DownBtn());
      },
      [] { EXPECT_TRUE(AnswerInsDlg([] { Press(Ctl::EditBtn()); }, [](TInsDlg& d) { ChooseType(d, "Goto"); })); },
      [] {
        Select(2);
        Press(Ctl::DelBtn());
      },
      [] { EXPECT_TRUE(AnswerInsDlg([] { Press(Ctl::AddBtn()); }, [](TInsDlg& d) { FillDelay(d, 60000); })); },
      [] {
        Select(3);
        Press(Ctl::BotBtn());
      },
      [] { Press(Ctl::UpBtn()); },
      [] { Press(Ctl::ClearBtn()); },
      [] { EXPECT_TRUE(AnswerInsDlg([] { Press(Ctl::InsertBtn()); }, [](TInsDlg& d) { ChooseType(d, "End"); })); },
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    steps[i]();
    ExpectOneProgram();
  }
  EXPECT_EQ(MainForm->Program().Count(), 1);
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
}

// A write that fails: the table refuses every change of its rows.
struct TFailCase {
  const char* Name;
  QToolButton* (*Button)();  // the button, found in the window
  int Row;
  bool Editor;  // the operation opens the instruction editor
};

class InsWriteFailsTest : public InsListTest, public testing::WithParamInterface<TFailCase> {};

TEST_P(InsWriteFailsTest, KeepsListTableAndMemoryOnTheOldProgram) {
  const TFailCase& c = GetParam();
  const std::vector<std::uint32_t> words = Words(5);
  Start(words);
  Select(c.Row);
  // One trigger for each of INSERT, UPDATE and DELETE, so whichever statement an operation runs
  // first is aborted with the same message.
  for (const char* change : {"INSERT", "UPDATE", "DELETE"}) {
    Sql(QStringLiteral("CREATE TRIGGER Refuse%1 BEFORE %1 ON InsTable BEGIN SELECT RAISE(ABORT, "
                       "'the instructions are locked'); END")
            .arg(QLatin1String(change)));
  }
  const QStringList rows = [] {
    QStringList texts;
    for (int row = 0; row < InsRows::Count(); ++row) texts << RowText(row);
    return texts;
  }();
  // Taken before the operation, so the test can show that every slot in memory is restored and not
  // only the counted ones.
  const auto buffer = MainForm->Program().Words();
  const bool shown = AnswerInsDlg([&] { Press(c.Button()); }, [](TInsDlg& d) { FillDelay(d, 70); });
  EXPECT_EQ(shown, c.Editor);
  ASSERT_EQ(Errors.Texts().size(), 1) << "the error is shown";
  EXPECT_TRUE(Errors.Texts().at(0).contains(QLatin1String("the instructions are locked")))
      << Errors.Texts().at(0).toStdString();
  EXPECT_EQ(MainForm->Program().Count(), 5);
  EXPECT_EQ(MainForm->Program().Words(), buffer) << "every slot is as it was";
  EXPECT_EQ(StoredProgram(), words);
  QStringList after;
  for (int row = 0; row < InsRows::Count(); ++row) after << RowText(row);
  EXPECT_EQ(after, rows);
  EXPECT_EQ(Selected(), c.Row);
  ExpectOneProgram();
}

INSTANTIATE_TEST_SUITE_P(
    Operations, InsWriteFailsTest,
    testing::Values(TFailCase{"Add", &Ctl::AddBtn, 2, true}, TFailCase{"Insert", &Ctl::InsertBtn, 2, true},
                    TFailCase{"Edit", &Ctl::EditBtn, 2, true}, TFailCase{"Delete", &Ctl::DelBtn, 2, false},
                    TFailCase{"Clear", &Ctl::ClearBtn, 2, false}, TFailCase{"Up", &Ctl::UpBtn, 2, false},
                    TFailCase{"Down", &Ctl::DownBtn, 2, false}, TFailCase{"Top", &Ctl::TopBtn, 2, false},
                    TFailCase{"Bottom", &Ctl::BotBtn, 2, false}),
    [](const testing::TestParamInfo<TFailCase>& info) { return std::string(info.param.Name); });

// sqlite3 holds the file under an exclusive lock until it is told to let go.
class TLockingProcess {
 public:
  // BEGIN EXCLUSIVE takes the lock at once, and waiting for the printed 'locked' ensures the lock
  // is held before the constructor returns. It throws if sqlite3 does not start, or prints
  // nothing, within 5 seconds.
  explicit TLockingProcess(const QString& file) {
    FProcess.start(QStringLiteral("sqlite3"), {file});
    if (!FProcess.waitForStarted(5000)) throw std::runtime_error("sqlite3 did not start");
    FProcess.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
    while (!FProcess.readAllStandardOutput().contains("locked")) {
      if (!FProcess.waitForReadyRead(5000)) throw std::runtime_error("sqlite3 did not lock the file");
    }
  }
  // Rolls back, quits and closes the input, so the lock is released when the scope ends; it waits
  // up to 5 seconds for the process to exit.
  ~TLockingProcess() {
    FProcess.write("ROLLBACK;\n.quit\n");
    FProcess.closeWriteChannel();
    FProcess.waitForFinished(5000);
  }
  TLockingProcess(const TLockingProcess&) = delete;
  TLockingProcess& operator=(const TLockingProcess&) = delete;

 private:
  QProcess FProcess;
};

// Delete is pressed while the other process holds the file; one error mentioning "locked" must
// appear and nothing may change. After the lock's scope has ended, the same Delete must succeed
// and leave 3 rows.
TEST_F(InsListTest, AFileLockedByAnotherProcessKeepsTheOldProgram) {
  const std::vector<std::uint32_t> words = Words(4);
  Start(words);
  Select(1);
  {
    const TLockingProcess lock(Cwd.File(DatabaseFile()));
    Press(Ctl::DelBtn());
  }
  ASSERT_EQ(Errors.Texts().size(), 1);
  EXPECT_TRUE(Errors.Texts().at(0).contains(QLatin1String("locked"))) << Errors.Texts().at(0).toStdString();
  EXPECT_EQ(MainForm->Program().Count(), 4);
  EXPECT_EQ(ProgramInMemory(), words);
  EXPECT_EQ(Selected(), 1);
  ExpectOneProgram();
  // Once the lock is gone the same operation goes through.
  Press(Ctl::DelBtn());
  EXPECT_EQ(MainForm->Program().Count(), 3);
  ExpectOneProgram();
}

}  // namespace
