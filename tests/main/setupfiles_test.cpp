// Set-up files from the instruction list's menu in the real window: "Save
// set-up as..." writes what korvane-db export writes, "Open set-up..." takes
// a saved set-up into a fresh database and the window shows it as after a
// fresh start; a broken file, a cancelled question and a running program
// leave the database as it was.
#include <QMenu>
#include <QMessageBox>

#include "programfixture.h"
#include "tablecontents.h"

namespace {

// The ASSERTs return only from this helper, so a failed open or a short write marks the test
// failed while the caller goes on; Truncate lets a shorter text fully replace a longer one.
void WriteFile(const QString& fileName, const QByteArray& bytes) {
  QFile file(fileName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Finds the entry by its visible text, so a renamed entry must be renamed here as well; a missing
// menu or entry throws, which ends the calling test with the message.
QAction* MenuEntry(const char* text) {
  auto* menu = Ctl::InsList()->findChild<QMenu*>(QStringLiteral("InsListMenu"));
  if (!menu) throw std::runtime_error("the instruction list has no menu");
  for (QAction* action : menu->actions())
    if (action->text() == QLatin1String(text)) return action;
  throw std::runtime_error(std::string("the instruction list's menu has no entry ") + text);
}

void TriggerSave() { MenuEntry("Save set-up as...")->trigger(); }
void TriggerOpen() { MenuEntry("Open set-up...")->trigger(); }

// Runs `action`; when it asks a question, the operator answers with
// `button`. The question's text; empty when none was asked.
QString AnswerQuestion(const std::function<void()>& action, QMessageBox::StandardButton button) {
  QString text;
  QTimer answer;
  // While no modal message box is active, for example while the file dialog is up, the slot
  // returns and the zero-interval timer fires again on the next pass of whichever event loop runs;
  // it stops at the first box, so only one question is answered.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    answer.stop();
    text = box->text();
    box->button(button)->click();
  });
  // Started before the action because the action blocks inside the modal dialogs' own event loops,
  // which are what fire the timer; if no question comes, the timer ends with this function and the
  // text stays empty.
  answer.start(0);
  action();
  return text;
}

// What the window shows of the set-up: the settings' controls, the node
// list, the series of the charts and the instruction list's rows.
QStringList ShownSetup() {
  // Each entry is one line, such as an object name, '=' and an index, so comparing two lists
  // points at the control that differs; a node line ends with its check state number glued to the
  // last column, and a chart line with 1 or 0 for the series' visibility.
  QStringList shown;
  for (QComboBox* box : {Ctl::PortSel(), Ctl::RS485BaudSel(), Ctl::CANBaudSel()})
    shown << box->objectName() + '=' + QString::number(box->currentIndex());
  for (QCheckBox* check : {Ctl::IsExtCheck(), Ctl::AutoStartCheck(), Ctl::AutoRptCheck(), Ctl::PWMRptCheck(),
                           Ctl::PWMCheck(), Ctl::PosCheck(), Ctl::CurrentCheck(), Ctl::TempCheck()})
    shown << check->objectName() + '=' + QString::number(check->isChecked());
  shown << QStringLiteral("Pri=") + Ctl::PriEdit()->text();
  QTreeWidget* nodes = Ctl::NodeList();
  for (int i = 0; i < nodes->topLevelItemCount(); ++i) {
    QStringList row;
    for (int c = 0; c < nodes->columnCount(); ++c) row << nodes->topLevelItem(i)->text(c);
    shown << QStringLiteral("node ") + row.join('|') + QString::number(nodes->topLevelItem(i)->checkState(0));
  }
  for (QCustomPlot* chart : {Ctl::AngleChart(), Ctl::CurrChart(), Ctl::TempChart()}) {
    for (int i = 0; i < chart->graphCount(); ++i)
      shown << chart->objectName() + ' ' + chart->graph(i)->name() + QString::number(chart->graph(i)->visible());
  }
  for (int i = 0; i < InsRows::Count(); ++i) {
    QStringList row;
    for (int c = 0; c < TProgramListModel::ColumnCount; ++c) row << InsRows::Text(i, c) << InsRows::ToolTip(i, c);
    shown << QStringLiteral("word ") + row.join('|');
  }
  return shown;
}

// The demo database of korvane-db with a fifth node whose name has a space
// and non-ASCII letters, and settings away from their initial values.
class SetupFilesTest : public TProgramFixture {
 protected:
  void SetUp() override {
    // The demo database is made by the tool and then altered before the window starts, so the
    // window reads the altered set-up at start.
    ASSERT_FALSE(qEnvironmentVariable("KORVANE_DB").isEmpty()) << "KORVANE_DB is not set";
    RunTool({"init", "--demo", DatabaseFile()});
    SqlNode(QStringLiteral("Größe Ω"), 2, 0x21, 15, 250);
    Sql(QStringLiteral("UPDATE ConfigTable SET Pri = 7, CANBaud = 3, IsExtID = 1"));
    StartWindow();
  }

  void StartWindow() {
    CreateProgram();
    MainForm->show();
    QCoreApplication::processEvents();
  }

  void RestartWindow() {
    DestroyProgram();
    StartWindow();
  }

  void RunTool(const QStringList& args) const {
    // The tool runs in the work directory, so relative names such as DatabaseFile() and "tool.txt"
    // resolve there; a nonzero exit fails the test with the tool's error output.
    const TProcessRun run = RunProcess(qEnvironmentVariable("KORVANE_DB"), args, Cwd.Path());
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  }

  TTableContents Tables() const { return TableContentsOf(Cwd.File(DatabaseFile())); }

  // Saves through the menu into `name` in the work directory; its path.
  QString SaveAs(const char* name) {
    const QString path = Cwd.File(QString::fromUtf8(name));
    EXPECT_TRUE(AnswerFileDialog(TriggerSave, path));
    return path;
  }

  // "Open set-up..." with `path` chosen and the question answered with
  // `button`; the question's text.
  QString OpenAnswering(const QString& path, QMessageBox::StandardButton button) {
    QString question;
    // AnswerFileDialog answers the file dialog that the open action shows; the question timer
    // fires meanwhile but skips that dialog, which is no message box, and answers the question
    // that follows.
    EXPECT_TRUE(AnswerFileDialog([&] { question = AnswerQuestion(TriggerOpen, button); }, path));
    return question;
  }
};

TEST_F(SetupFilesTest, TheInstructionListMenuOffersBothEntries) {
  // The menu is requested through the custom-context-menu signal rather than a real click; it must
  // show within 5000 ms and is hidden again before its entries are compared in order.
  EXPECT_EQ(Ctl::InsList()->contextMenuPolicy(), Qt::CustomContextMenu);
  auto* menu = Ctl::InsList()->findChild<QMenu*>(QStringLiteral("InsListMenu"));
  ASSERT_NE(menu, nullptr);
  emit Ctl::InsList()->customContextMenuRequested(QPoint(10, 10));
  EXPECT_TRUE(WaitUntil([menu] { return menu->isVisible(); }, 5000)) << "a right click shows the menu";
  menu->hide();
  QStringList entries;
  for (QAction* action : menu->actions()) entries << action->text();
  EXPECT_EQ(entries, QStringList({"Save set-up as...", "Open set-up..."}));
}

TEST_F(SetupFilesTest, ASavedSetupOpensInAFreshDatabaseAsItWasAndShowsAsAfterAStart) {
  const TTableContents source = Tables();
  const QString path = SaveAs("lab setup.txt");
  ASSERT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();

  // The program goes away before its database file is deleted and a new one is made; the empty
  // node list then proves the window shows the new database.
  DestroyProgram();
  ASSERT_TRUE(QFile::remove(Cwd.File(DatabaseFile())));
  MakeDatabase();
  StartWindow();
  ASSERT_EQ(Ctl::NodeList()->topLevelItemCount(), 0);

  const QString question = OpenAnswering(path, QMessageBox::Yes);
  // The question must name the chosen file and the counts that are about to be stored.
  EXPECT_TRUE(question.contains(path)) << question.toStdString();
  EXPECT_TRUE(question.contains(QStringLiteral("5 nodes and 17 words"))) << question.toStdString();
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
  EXPECT_EQ(Tables(), source);

  // Taken before the restart, so the comparison demands that opening a set-up leaves the window
  // exactly as a fresh start over the same database would.
  const QStringList shown = ShownSetup();
  EXPECT_EQ(Ctl::NodeList()->topLevelItemCount(), 5);
  EXPECT_EQ(InsRows::Count(), 17);
  EXPECT_GT(Ctl::AngleChart()->graphCount(), 0) << "the ticked nodes have their series";
  RestartWindow();
  EXPECT_EQ(ShownSetup(), shown) << "the window shows the set-up as after a fresh start";
}

// Both files come from the same database, one through the menu and one from the tool's export, and
// must match byte for byte, header line included.
TEST_F(SetupFilesTest, SavingWritesWhatTheToolExportsByteForByte) {
  const QString path = SaveAs("window.txt");
  RunTool({"export", DatabaseFile(), "tool.txt"});
  const QByteArray saved = FileContents(path);
  EXPECT_TRUE(saved.startsWith("korvane-setup 1\n"));
  EXPECT_EQ(saved, FileContents(Cwd.File("tool.txt")));
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
}

TEST_F(SetupFilesTest, ASaveThatCannotBeWrittenShowsTheErrorAndLeavesNoFile) {
  const QString path = QStringLiteral("/sys/setup.txt");  // refused even to root
  EXPECT_TRUE(AnswerFileDialog(TriggerSave, path));
  ASSERT_EQ(Errors.Texts().size(), 1);
  EXPECT_TRUE(Errors.Texts().front().startsWith(QStringLiteral("Cannot write ") + path))
      << Errors.Texts().front().toStdString();
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(SetupFilesTest, SavingWarnsOfWhatOpeningWouldRefuse) {
  // The program is destroyed before the Twin node goes in and restarted after, so the window reads
  // a database holding two nodes at one bus address.
  DestroyProgram();
  SqlNode(QStringLiteral("Twin"), 1, 0x01);
  StartWindow();
  const QString path = SaveAs("twice.txt");
  RunTool({"export", DatabaseFile(), "tool.txt"});
  EXPECT_EQ(FileContents(path), FileContents(Cwd.File("tool.txt"))) << "the file is written all the same";
  // Exactly one warning: the path, the line numbers of both clashing nodes and the sentence about
  // Open set-up.
  ASSERT_EQ(Errors.Texts().size(), 1);
  EXPECT_EQ(Errors.Texts().front().toStdString(),
            (path + ": line 21: duplicate node: bus CAN address 01 is already on line 20\n"
                    "Open set-up refuses the file until that is changed.")
                .toStdString());
}

// From must occur in the saved file, which the test asserts; QByteArray::replace turns every
// occurrence into To; Error is the text expected after the path and ': '.
struct TBrokenSetup {
  const char* Name;
  const char* From;  // a text of the demo's set-up file
  const char* To;    // what it becomes
  const char* Error;
};

void PrintTo(const TBrokenSetup& c, std::ostream* os) { *os << c.Name; }

class SetupFilesBroken : public SetupFilesTest, public ::testing::WithParamInterface<TBrokenSetup> {};

TEST_P(SetupFilesBroken, AreRefusedWithTheirLineBeforeAnyQuestion) {
  const QString good = SaveAs("good.txt");
  const QByteArray goodText = FileContents(good);
  ASSERT_TRUE(goodText.contains(GetParam().From));
  const QString bad = Cwd.File(QStringLiteral("bad.txt"));
  WriteFile(bad, QByteArray(goodText).replace(GetParam().From, GetParam().To));
  // Digest and shown set-up are taken after the bad file is written, so they cover only what the
  // open might change.
  const QByteArray before = FileDigest();
  const QStringList shown = ShownSetup();

  // A refused file gets no question, so the returned text is empty; the single error is the path,
  // the case's message and a closing sentence.
  EXPECT_EQ(OpenAnswering(bad, QMessageBox::Yes), QString()) << "no question for a refused file";
  ASSERT_EQ(Errors.Texts().size(), 1);
  EXPECT_EQ(
      Errors.Texts().front().toStdString(),
      (bad + ": " + GetParam().Error + "\nThe settings, the nodes and the program are as they were.").toStdString());
  EXPECT_EQ(FileDigest(), before);
  EXPECT_EQ(ShownSetup(), shown);
}

// Each case's Name becomes the test's suffix; CutShort swaps the "\nend\n" text for one newline,
// which removes the closing end line.
INSTANTIATE_TEST_SUITE_P(
    Files, SetupFilesBroken,
    ::testing::Values(TBrokenSetup{"UnknownInstruction", "0x02580008  Delay 600ms", "0x02580008  Wait 600ms",
                                   "line 33: unknown instruction 'Wait'"},
                      TBrokenSetup{"DuplicateNode", "RS485   06", "CAN     02",
                                   "line 23: duplicate node: bus CAN address 02 is already on line 21"},
                      TBrokenSetup{"CutShort", "\nend\n", "\n",
                                   "line 45: the file ends without the end line 'end': it is cut short"}),
    [](const ::testing::TestParamInfo<TBrokenSetup>& info) { return std::string(info.param.Name); });

TEST_F(SetupFilesTest, NoAtTheQuestionChangesNothing) {
  const QString path = SaveAs("setup.txt");
  // Pri goes from 7 to 9 in the file, so any stored open would change the digest; an unchanged
  // digest then shows that No stored nothing.
  WriteFile(path, FileContents(path).replace("Pri = 7", "Pri = 9"));
  const QByteArray before = FileDigest();
  const QStringList shown = ShownSetup();

  EXPECT_FALSE(OpenAnswering(path, QMessageBox::No).isEmpty());
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
  EXPECT_EQ(FileDigest(), before);
  EXPECT_EQ(ShownSetup(), shown);
}

TEST_F(SetupFilesTest, AFailureWhileStoringShowsItAndChangesNothing) {
  const QString path = SaveAs("setup.txt");
  WriteFile(path, FileContents(path).replace("Pri = 7", "Pri = 9"));
  // The trigger aborts any update of the instruction row whose Index is 16 with the message
  // 'refused', so storing fails after it has begun; the unchanged digest demands that none of the
  // open's earlier writes remain.
  Sql(
      QStringLiteral("CREATE TRIGGER t BEFORE UPDATE ON InsTable WHEN NEW.[Index] = 16 "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  const QByteArray before = FileDigest();
  const QStringList shown = ShownSetup();

  EXPECT_FALSE(OpenAnswering(path, QMessageBox::Yes).isEmpty());
  ASSERT_EQ(Errors.Texts().size(), 1);
  EXPECT_EQ(Errors.Texts().front().toStdString(),
            (path + ": refused\nThe settings, the nodes and the program are as they were.").toStdString());
  EXPECT_EQ(FileDigest(), before);
  EXPECT_EQ(ShownSetup(), shown);
}

class SetupFilesRunning : public SetupFilesTest {
 protected:
  // Replaces the fixture's SetUp: a plain database with port COM1 and one node, the board on port
  // 1, the window started and the program running.
  void SetUp() override {
    MakeDatabase();
    Sql(QStringLiteral("UPDATE ConfigTable SET COMPort = 'COM1'"));
    SqlNode(QStringLiteral("A"), 1, 5);
    PlugBoardInto(1);
    StartWindow();
    StartRunning();
  }
};

TEST_F(SetupFilesRunning, OpeningIsRefusedWhileTheProgramRuns) {
  const QString path = SaveAs("setup.txt");
  ASSERT_TRUE(Errors.Texts().isEmpty()) << "saving is allowed while running";
  const QByteArray before = FileDigest();

  // AnswerFileDialog returns false because no file dialog appears; the database file stays the
  // same and the session keeps running.
  EXPECT_FALSE(AnswerFileDialog(TriggerOpen, path)) << "refused before a file is chosen";
  ASSERT_EQ(Errors.Texts().size(), 1);
  EXPECT_TRUE(Errors.Texts().front().contains(QStringLiteral("while the board's program runs")))
      << Errors.Texts().front().toStdString();
  EXPECT_EQ(FileDigest(), before);
  EXPECT_TRUE(MainForm->Session().Running());
}

}  // namespace
