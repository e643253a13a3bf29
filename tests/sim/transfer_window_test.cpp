// Program and Load pressed in the real window, with the virtual board's own
// core answering on a pseudo-terminal: which requests go out, what comes
// back into the settings, the node list and the program, and what a failure
// leaves behind.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLabel>
#include <QTreeWidget>
#include <atomic>
#include <mutex>
#include <thread>

#include "board.h"
#include "programfixture.h"
#include "windowcontrols.h"

namespace {

// The board's core behind the far end of the pseudo-terminal. Every request
// is recorded; `Override` may answer instead of the board (or stay silent
// by returning an empty list).
class TCoreBoardOnLine {
 public:
  using TOverride = std::function<bool(const TPayloadStu& request, std::vector<TPayloadStu>& answers)>;

  // The serving thread starts at once and answers until destruction; FThread is assigned in the
  // body, so every other member already exists when Serve first runs.
  TCoreBoardOnLine(TPtyPair& line, TBoardImage image) : FLine(line), FBoard(std::move(image)) {
    FThread = std::thread([this] { Serve(); });
  }
  // Serve checks FStop between reads, and each read waits at most 10 ms, so the join returns soon
  // after the flag is set.
  ~TCoreBoardOnLine() {
    FStop = true;
    FThread.join();
  }

  // The copy is taken under the lock because the serving thread appends to FRequests while the
  // test reads.
  std::vector<int> Codes() const {
    std::lock_guard<std::mutex> lock(FLock);
    std::vector<int> codes;
    for (const TPayloadStu& r : FRequests) codes.push_back(r.Code());
    return codes;
  }
  TBoardImage Stored() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FBoard.Stored();
  }
  // The corruptions apply to what the board answers from then on, so set them before pressing
  // Program.
  void SetCorruptions(TCorruptions corruptions) {
    std::lock_guard<std::mutex> lock(FLock);
    FBoard.SetCorruptions(std::move(corruptions));
  }
  void SetOverride(TOverride override) {
    std::lock_guard<std::mutex> lock(FLock);
    FOverride = std::move(override);
  }

 private:
  // Bytes are collected until a whole frame is there. A start that is not a valid request frame
  // loses one byte at a time until the frames line up again: a stray byte before a 12-byte request
  // costs that byte, and the request is still answered.
  void Serve() {
    std::vector<std::uint8_t> pending;
    while (!FStop) {
      const std::vector<std::uint8_t> bytes = FLine.Read(FrameSize, 10);
      pending.insert(pending.end(), bytes.begin(), bytes.end());
      while (pending.size() >= FrameSize) {
        if (!IsValidRequestFrame(pending.data())) {
          pending.erase(pending.begin());
          continue;
        }
        Answer(PayloadOf(pending.data()));
        pending.erase(pending.begin(), pending.begin() + FrameSize);
      }
    }
  }

  // The request is recorded and its answers chosen under the lock, but written after the lock is
  // released, so the test thread's Codes or Stored never waits on the line.
  void Answer(const TPayloadStu& request) {
    std::vector<TPayloadStu> answers;
    {
      std::lock_guard<std::mutex> lock(FLock);
      FRequests.push_back(request);
      // An override that returns true replaces the board, and the board then sees nothing of that
      // request; true with an empty list means no answer at all.
      if (!FOverride || !FOverride(request, answers)) answers = FBoard.Handle(request);
    }
    for (const TPayloadStu& a : answers) FLine.Write(FrameBytes(a));
  }

  TPtyPair& FLine;
  mutable std::mutex FLock;
  TBoard FBoard;
  TOverride FOverride;
  std::vector<TPayloadStu> FRequests;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// Nodes alternate between bus 1 and bus 2 at addresses from 0x10, and word i differs only in its
// top byte: word 0 is 0x00640009, word 1 0x01640009. The baud values 2 and 5 come back as the
// selector indexes checked after a Load.
TBoardImage BoardWith(int nodes, int words) {
  TBoardImage image;
  image.Config.CANBaud = 2;
  image.Config.RS485Baud = 5;
  image.Config.Pri = 8;
  for (int i = 0; i < nodes; ++i) image.Nodes.push_back({std::uint8_t(1 + i % 2), std::uint8_t(0x10 + i)});
  for (int i = 0; i < words; ++i) image.Program.push_back(0x00640009u + (std::uint32_t(i) << 24));
  return image;
}

// The program InsTable holds when a test gives Start none.
std::vector<std::uint32_t> OldProgram() { return {0x01F40008, 0x002C0511, 0x0000000F}; }

class TransferWindowTest : public TProgramFixture {
 protected:
  // A test may have made and shaped the database file first.
  void Start(const TBoardImage& image = {}, const std::vector<std::uint32_t>& program = OldProgram()) {
    // The program goes into InsTable before CreateProgram, so the window opens with it. The core
    // is attached only after the window has opened COM1, which leads to the pseudo-terminal.
    if (!QFileInfo::exists(Cwd.File(DatabaseFile()))) MakeDatabase();
    PutProgram(program);
    PlugBoardInto(1);
    CreateProgram();
    ASSERT_TRUE(CommMod->Uart.Active());
    Core = std::make_unique<TCoreBoardOnLine>(*Board, image);
  }
  // The program goes before the board core, in the same order as the fixture's own destructor.
  void TearDown() override {
    DestroyProgram();
    Core.reset();
  }

  // Silence from the board for the request with this code and index field.
  void SilentAt(std::uint8_t code, int index) {
    // The index field is compared only for CmdGetInst; for any other code, every request with that
    // code goes unanswered.
    Core->SetOverride([=](const TPayloadStu& r, std::vector<TPayloadStu>&) {
      return r.Code() == code && (code != CmdGetInst || r.U16(2) == index);
    });
  }

  // Every cell's text of the instruction list, so that the list can be compared before and after a
  // transfer.
  std::vector<QStringList> InsRows() const {
    std::vector<QStringList> rows;
    for (int i = 0; i < InsRows::Count(); ++i) {
      QStringList texts;
      for (int c = 0; c < InsRows::Model()->columnCount(); ++c) texts << InsRows::Text(i, c);
      rows.push_back(texts);
    }
    return rows;
  }

  std::unique_ptr<TCoreBoardOnLine> Core;
};

// Verify is on by default, so this click turns it off: no read-back follows the store.
TEST_F(TransferWindowTest, ProgramWithEmptyListsSendsSettingsEraseAndStoreOnly) {
  Start();
  Sql("DELETE FROM InsTable");
  MainForm->Instructions().InsClear();
  Ctl::VerifyCheck()->click();
  Ctl::ProgramBtn()->click();
  EXPECT_EQ(Core->Codes(), (std::vector<int>{CmdSetBusConfig, CmdErase, CmdStore}));
  EXPECT_EQ(Status(), "");
  // The window is not shown, so only the label's own hidden state tells.
  EXPECT_TRUE(MainForm->findChild<QLabel*>("TransferProgress")->isHidden());
}

// With zero counts the read-back asks for no node and no word, only for the counts and the
// settings.
TEST_F(TransferWindowTest, ProgramWithEmptyListsAndVerifyReadsBackTheSettingsAndTheCounts) {
  Start();
  Sql("DELETE FROM InsTable");
  MainForm->Instructions().InsClear();
  ASSERT_TRUE(Ctl::VerifyCheck()->isChecked()) << "on by default";
  Ctl::ProgramBtn()->click();
  EXPECT_EQ(Core->Codes(),
            (std::vector<int>{CmdSetBusConfig, CmdErase, CmdStore, CmdLoadBegin, CmdGetCounts, CmdGetBusConfig}));
  EXPECT_EQ(Status(), "Program verified: 0 nodes, 0 words");
}

// The table gets (2, 9) first, yet the board must hold (1, 5) first. 16 requests: settings, erase,
// 2 nodes, 3 words and store, then load begin, counts, settings, 2 nodes and 3 words.
TEST_F(TransferWindowTest, ProgramSendsNodesInListOrderAndTheWholeProgram) {
  MakeDatabase();
  SqlNode("b", 2, 9);
  SqlNode("a", 1, 5);
  Start();
  const long before = Statements();
  Ctl::ProgramBtn()->click();
  const TBoardImage stored = Core->Stored();
  ASSERT_EQ(stored.Nodes.size(), 2u);
  EXPECT_EQ(stored.Nodes[0], (TNodeEntry{1, 5}));
  EXPECT_EQ(stored.Nodes[1], (TNodeEntry{2, 9}));
  EXPECT_EQ(stored.Program, OldProgram());
  EXPECT_EQ(Core->Codes().size(), 2 * (3u + 2 + 3)) << "the program, then the read-back";
  EXPECT_EQ(Status(), "Program verified: 2 nodes, 3 words");
  EXPECT_EQ(Control<QLabel>("TransferProgress")->text(), "16 / 16") << "the count covers the read-back";
  EXPECT_EQ(Statements(), before) << "Program changes nothing on this side";
}

// A click writes exactly one statement, and a program created again reads the unchecked box back
// from the file.
TEST_F(TransferWindowTest, TheVerifyBoxIsStoredAndShownAgainAtStartUp) {
  Start();
  EXPECT_TRUE(MainForm->Settings().Config().Verify);
  EXPECT_EQ(ConfigColumn("Verify").toInt(), 1);
  const long before = Statements();
  Ctl::VerifyCheck()->click();
  EXPECT_FALSE(MainForm->Settings().Config().Verify);
  EXPECT_EQ(ConfigColumn("Verify").toInt(), 0);
  EXPECT_EQ(Statements(), before + 1);
  DestroyProgram();
  Core.reset();
  CreateProgram();
  EXPECT_FALSE(Ctl::VerifyCheck()->isChecked());
  EXPECT_FALSE(MainForm->Settings().Config().Verify);
}

// Two nodes and twenty words, and a board that keeps one of them wrong.
TEST_F(TransferWindowTest, ADifferenceIsNamedAndNothingOnThisSideChanges) {
  // Word 17 is index 16 of the list, the one word set to 0x012C0311; node 2 is "a" on RS485
  // address 9.
  struct TCase {
    const char* Corrupt;
    const char* Says;
  };
  const TCase cases[] = {
      {"word:17", "Word 17: sent 0x012C0311, board holds 0x012C0111"},
      {"node:2", "Node 2: sent RS485 09, board holds RS485 08"},
      {"setting:RS485Baud", "Setting RS485Baud: sent 4, board holds 5"},
  };
  MakeDatabase();
  SqlNode("a", 2, 9);
  SqlNode("b", 1, 5);
  std::vector<std::uint32_t> words = BoardWith(0, 20).Program;
  words[16] = 0x012C0311;
  // Every case starts over from the same file, which Program must leave unchanged.
  for (const TCase& c : cases) {
    Start({}, words);
    ASSERT_EQ(MainForm->Program().Count(), 20);
    Core->SetCorruptions(TCorruptions({*ParseCorruption(c.Corrupt)}));
    const QByteArray file = FileDigest();
    const auto rows = InsRows();
    Ctl::ProgramBtn()->click();
    EXPECT_EQ(Status(), c.Says);
    EXPECT_EQ(FileDigest(), file) << c.Corrupt;
    EXPECT_EQ(InsRows(), rows) << c.Corrupt;
    EXPECT_EQ(Ctl::NodeList()->topLevelItemCount(), 2) << c.Corrupt;
    EXPECT_EQ(ProgramInMemory(), words) << c.Corrupt;
    DestroyProgram();
    Core.reset();
  }
}

// 7 requests: load begin, counts and settings, the one node, then three words. The loaded node is
// added after "a", named Node1.
TEST_F(TransferWindowTest, AVerifiedProgramLeavesLoadAsItWas) {
  MakeDatabase();
  SqlNode("a", 2, 9);
  Start();
  Ctl::ProgramBtn()->click();
  ASSERT_EQ(Status(), "Program verified: 1 node, 3 words");
  const std::size_t programmed = Core->Codes().size();
  Ctl::LoadBtn()->click();
  EXPECT_EQ(Status(), "");
  EXPECT_EQ(Core->Codes().size() - programmed, 3u + 1 + 3) << "Load asks for everything itself";
  ASSERT_EQ(Ctl::NodeList()->topLevelItemCount(), 2);
  EXPECT_EQ(Ctl::NodeList()->topLevelItem(1)->text(0), "Node1");
  EXPECT_EQ(ProgramInMemory(), OldProgram());
  EXPECT_EQ(StoredProgram(), OldProgram());
}

// Error code 4 on erase ends the transfer: no node, word or store request follows.
TEST_F(TransferWindowTest, EraseRefusedShowsThePasswordTextAndSendsNothingMore) {
  Start();
  Core->SetOverride([](const TPayloadStu& r, std::vector<TPayloadStu>& answers) {
    if (r.Code() != CmdErase) return false;
    answers = {MakeErrorAnswer(CmdErase, 4)};
    return true;
  });
  Ctl::ProgramBtn()->click();
  EXPECT_EQ(Status(), "The password for the inst is incorrect!");
  EXPECT_EQ(Core->Codes(), (std::vector<int>{CmdSetBusConfig, CmdErase}));
}

// After Program, the core is rebuilt around the image the board stored, so Load reads back exactly
// what was programmed.
TEST_F(TransferWindowTest, PriFortyGoesOutAsEightAndLoadsBackAsEight) {
  MakeDatabase();
  Sql("UPDATE ConfigTable SET Pri = 40");
  Start();
  ASSERT_EQ(MainForm->Settings().Config().Pri, 40);
  Ctl::ProgramBtn()->click();
  EXPECT_EQ(Core->Stored().Config.Pri, 8);
  // The new core is built before the old one is replaced, so both read the same pseudo-terminal
  // until the old one is destroyed.
  Core = std::make_unique<TCoreBoardOnLine>(*Board, Core->Stored());
  Ctl::LoadBtn()->click();
  EXPECT_EQ(MainForm->Settings().Config().Pri, 8);
  EXPECT_EQ(ConfigColumn("Pri").toInt(), 8);
  EXPECT_EQ(Ctl::PriEdit()->text(), "8");
  EXPECT_TRUE(Errors.Texts().isEmpty());
}

// 16 = 3 fixed requests (load begin, counts, settings) + 3 nodes + 10 words.
TEST_F(TransferWindowTest, LoadOfThreeNodesAndTenWordsTakesSixteenTransactions) {
  Start(BoardWith(3, 10));
  Ctl::LoadBtn()->click();
  EXPECT_EQ(Core->Codes().size(), 16u);
  EXPECT_EQ(Status(), "");
  ASSERT_EQ(Ctl::NodeList()->topLevelItemCount(), 3);
  for (int i = 0; i < 3; ++i) {
    QTreeWidgetItem* row = Ctl::NodeList()->topLevelItem(i);
    EXPECT_EQ(row->text(0), QStringLiteral("Node%1").arg(i + 1));
    EXPECT_EQ(row->text(3), "60");
    EXPECT_EQ(row->text(4), "50");
    EXPECT_EQ(row->checkState(0), Qt::Unchecked) << "loaded rows get no series";
  }
  EXPECT_EQ(TableNodes().size(), 3);
  const std::vector<std::uint32_t> words = BoardWith(0, 10).Program;
  EXPECT_EQ(ProgramInMemory(), words);
  EXPECT_EQ(StoredProgram(), words);
  EXPECT_EQ(InsRows::Count(), 10);
  EXPECT_EQ(MainForm->Settings().Config().CANBaud, 2);
  EXPECT_EQ(Ctl::CANBaudSel()->currentIndex(), 2);
  EXPECT_EQ(Ctl::RS485BaudSel()->currentIndex(), 5);
}

// The trigger makes any UPDATE of ConfigTable fail, so a written setting would show up as a
// recorded error; the board's settings are made equal to the window's.
TEST_F(TransferWindowTest, LoadOfEqualSettingsWritesNoConfigurationColumn) {
  MakeDatabase();
  // The database is made before Start, which then keeps it.
  Sql("CREATE TRIGGER NoConfigWrite BEFORE UPDATE ON ConfigTable BEGIN SELECT RAISE(FAIL, 'config written'); END");
  Start();
  TBoardImage image;
  image.Config = BusConfigOf(MainForm->Settings().Config());
  Core = std::make_unique<TCoreBoardOnLine>(*Board, image);
  Ctl::LoadBtn()->click();
  EXPECT_TRUE(Errors.Texts().isEmpty()) << Errors.Texts().join('\n').toStdString();
  EXPECT_EQ(Status(), "");
}

// The default image holds no nodes and no words, so Load must empty memory, the list and InsTable
// alike.
TEST_F(TransferWindowTest, LoadFromAnEmptyBoardEmptiesTheProgram) {
  Start();
  ASSERT_EQ(MainForm->Program().Count(), 3);
  Ctl::LoadBtn()->click();
  EXPECT_EQ(MainForm->Program().Count(), 0);
  EXPECT_EQ(InsRows::Count(), 0);
  EXPECT_TRUE(StoredProgram().empty());
}

// Word index 4 is the fifth word, so 3 fixed requests and 5 word requests go out, and the last of
// them gets no answer. The words already read stay outside the program, the list and the table.
TEST_F(TransferWindowTest, ATimeOutAtWordFiveLeavesListTableAndMemoryAsTheyWere) {
  Start(BoardWith(0, 10));
  const auto bufferBefore = MainForm->Program().Words();
  const auto rowsBefore = InsRows();
  SilentAt(CmdGetInst, 4);
  Ctl::LoadBtn()->click();
  EXPECT_EQ(Status(), "Wait response...");
  EXPECT_EQ(Core->Codes().size(), 3u + 5);
  EXPECT_TRUE(MainForm->Program().Words() == bufferBefore) << "no word read so far reached the program";
  EXPECT_EQ(MainForm->Program().Count(), 3);
  EXPECT_EQ(InsRows(), rowsBefore);
  EXPECT_EQ(StoredProgram(), OldProgram());
}

// The forged counts say 2 nodes (byte 1) and 300 words (field 2); the program stops right after
// them, before it asks for the settings.
TEST_F(TransferWindowTest, ABoardWithThreeHundredWordsIsRefusedAndNothingChanges) {
  Start(BoardWith(2, 0));
  Core->SetOverride([](const TPayloadStu& r, std::vector<TPayloadStu>& answers) {
    if (r.Code() != CmdGetCounts) return false;
    TPayloadStu counts = MakeAnswer(CmdGetCounts);
    counts.Bytes[1] = 2;
    counts.SetU16(2, 300);
    answers = {counts};
    return true;
  });
  const long before = Statements();
  Ctl::LoadBtn()->click();
  EXPECT_EQ(Status(), TooManyWordsText(300));
  EXPECT_EQ(Core->Codes(), (std::vector<int>{CmdLoadBegin, CmdGetCounts}));
  EXPECT_EQ(Statements(), before);
  EXPECT_EQ(Ctl::NodeList()->topLevelItemCount(), 0);
  EXPECT_EQ(ProgramInMemory(), OldProgram());
}

// The trigger refuses only the insert of Node2, so the list keeps Node1 and Node3 in board order.
TEST_F(TransferWindowTest, ANodeTheDatabaseRefusesIsDroppedAndTheOthersStillCome) {
  MakeDatabase();
  Sql("CREATE TRIGGER RefuseSecond BEFORE INSERT ON NodeTable WHEN NEW.NodeName = 'Node2' "
      "BEGIN SELECT RAISE(FAIL, 'refused'); END");
  Start(BoardWith(3, 0));
  Ctl::LoadBtn()->click();
  ASSERT_EQ(Ctl::NodeList()->topLevelItemCount(), 2);
  EXPECT_EQ(Ctl::NodeList()->topLevelItem(1)->text(0), "Node3");
  EXPECT_TRUE(Errors.Texts().isEmpty()) << "a refused node is dropped without a word";
  EXPECT_EQ(Status(), "");
}

}  // namespace
