// Program, Program with its read-back and Load as plain sequences, run
// against the virtual board's own core in the same process: which requests
// go out, in which order, what the answers give back and what the read-back
// finds.
#include "transfer.h"

#include <gtest/gtest.h>

#include "board.h"

namespace {

TConfigStu Config(int canBaud, int rs485Baud, int pri, bool ext) {
  TConfigStu c;
  c.CANBaud = canBaud;
  c.RS485Baud = rs485Baud;
  c.Pri = pri;
  c.IsExtID = ext;
  c.AutoStart = true;
  c.PWMRpt = true;
  return c;
}

TNodeStu Node(int channel, int addr) { return MakeNode({}, channel, addr); }

// The board's core answering each request at once; it can be told to stay
// silent from a given request on, as a board that stops answering.
class TBoardLine {
 public:
  explicit TBoardLine(TBoardImage stored = {}) : Board(std::move(stored)) {}

  TTransactFn Transact() {
    // The lambda captures this, so the TBoardLine must outlive every use of the returned function.
    // Each call records the request code and timeout before deciding whether to answer, so Sent
    // and Timeouts also list requests that went unanswered.
    return [this](const TPayloadStu& request, TPayloadStu& answer, std::uint32_t timeoutMs) {
      Sent.push_back(request.Code());
      Timeouts.push_back(timeoutMs);
      // Requests are counted from 1, and request n is answered only while n <= AnswerCount. With
      // AnswerCount 1 the first request is answered, and the second and every later one return
      // false without reaching the board.
      if (static_cast<int>(Sent.size()) > AnswerCount) return false;
      const std::vector<TPayloadStu> answers = Board.Handle(request);
      if (answers.empty()) return false;
      answer = answers.front();
      // A call succeeds on any non-error answer, or on an error answer whose byte 1 is zero. Any
      // other error answer is still copied out but reported as a failure.
      return !answer.IsError() || answer.U8(1) == 0;
    };
  }

  TBoard Board;
  std::vector<int> Sent;
  std::vector<std::uint32_t> Timeouts;
  // 1 << 30 is far above any request count in these tests, so the board answers everything until a
  // test lowers this.
  int AnswerCount = 1 << 30;
};

// Records what Load hands over.
struct TRecordingSink : TLoadSink {
  // Each callback only appends, so the sizes of these vectors show how many times Load handed
  // something over, including zero.
  void BusConfigRead(const TBusConfigBlock& block) override { Configs.push_back(block); }
  void NodeRead(const TNodeStu& node) override { Nodes.push_back(node); }
  void ProgramRead(const std::vector<TInsStu>& words) override { Programs.push_back(words); }

  std::vector<TBusConfigBlock> Configs;
  std::vector<TNodeStu> Nodes;
  std::vector<std::vector<TInsStu>> Programs;
};

std::vector<TInsStu> Words(int count) {
  std::vector<TInsStu> words;
  // Word i is 0x00010001 * (i + 1), so both halves carry the 1-based index. Word 1 is 0x00010001
  // and word 3 is 0x00030003, which the expected texts below rely on.
  for (int i = 0; i < count; ++i) words.push_back(TInsStu{0x00010001u * static_cast<unsigned>(i + 1)});
  return words;
}

TEST(ProgramTest, EmptyListsSendSettingsEraseAndStoreOnly) {
  TBoardLine line;
  // A null word pointer with a count of 0 stands for an empty program, and no node list is passed
  // either.
  const auto steps = ProgramSteps(Config(1, 2, 3, false), {}, nullptr, 0);
  EXPECT_TRUE(RunProgram(steps, line.Transact()));
  EXPECT_EQ(line.Sent, (std::vector<int>{CmdSetBusConfig, CmdErase, CmdStore}));
  // Each request has its own timeout: 100 ms for the settings, 350 ms for the erase and 250 ms for
  // the store.
  EXPECT_EQ(line.Timeouts, (std::vector<std::uint32_t>{100, 350, 250}));
}

TEST(ProgramTest, NodesAndWordsGoOutInOrderAndTheBoardStoresThem) {
  TBoardLine line;
  const std::vector<TNodeStu> nodes = {Node(1, 5), Node(2, 9), Node(1, 7)};
  const std::vector<TInsStu> words = Words(10);
  std::vector<std::pair<int, int>> progress;
  const auto steps = ProgramSteps(Config(4, 3, 40, true), nodes, words.data(), 10);
  // 16 steps are 1 settings + 1 erase + 3 nodes + 10 words + 1 store.
  ASSERT_EQ(steps.size(), 16u);
  EXPECT_TRUE(RunProgram(steps, line.Transact(), [&](int done, int total) { progress.push_back({done, total}); }));
  ASSERT_EQ(progress.size(), 16u);
  EXPECT_EQ(progress.back(), std::make_pair(16, 16));
  // Index 2 is the first AddNode, after SetBusConfig and Erase.
  EXPECT_EQ(line.Timeouts[2], 250u) << "AddNode waits 250 ms";
  const TBoardImage& stored = line.Board.Stored();
  // 40 is 0b101000, whose low five bits 0b01000 give 8.
  EXPECT_EQ(stored.Config.Pri, 8) << "40 goes out as its low five bits";
  EXPECT_TRUE(stored.Config.IsExtID);
  ASSERT_EQ(stored.Nodes.size(), 3u);
  EXPECT_EQ(stored.Nodes[1], (TNodeEntry{2, 9}));
  ASSERT_EQ(stored.Program.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(stored.Program[i], words[i].Word);
}

TEST(ProgramTest, StopsAtTheFirstFailureButIgnoresTheStoreAnswer) {
  TBoardLine line;
  line.AnswerCount = 1;  // the board goes silent after the bus settings
  // Only SetBusConfig is answered, so the Erase goes out unanswered and the sequence ends before
  // the node is sent.
  EXPECT_FALSE(RunProgram(ProgramSteps(Config(0, 0, 0, false), {Node(1, 1)}, nullptr, 0), line.Transact()));
  EXPECT_EQ(line.Sent, (std::vector<int>{CmdSetBusConfig, CmdErase}));

  TBoardLine storeLost;
  storeLost.AnswerCount = 3;  // everything but the store is answered
  // The steps are SetBusConfig, Erase, AddNode and Store. With three answered, only the Store
  // fails, and RunProgram still returns true.
  EXPECT_TRUE(RunProgram(ProgramSteps(Config(0, 0, 0, false), {Node(1, 1)}, nullptr, 0), storeLost.Transact()));
  EXPECT_EQ(storeLost.Sent.size(), 4u);
}

// Node i gets channel 1 or 2 in turn and address 10 + i; the words match Words(words), so tests
// can compare Load's results with the same helpers.
TBoardImage BoardWith(int nodes, int words) {
  TBoardImage image;
  image.Config.CANBaud = 2;
  image.Config.RS485Baud = 5;
  image.Config.Pri = 8;
  image.Config.AutoRpt = true;
  for (int i = 0; i < nodes; ++i)
    image.Nodes.push_back({static_cast<std::uint8_t>(1 + i % 2), static_cast<std::uint8_t>(10 + i)});
  for (const TInsStu& w : Words(words)) image.Program.push_back(w.Word);
  return image;
}

TEST(LoadTest, ThreeNodesAndTenWordsTakeSixteenTransactions) {
  TBoardLine line(BoardWith(3, 10));
  TRecordingSink sink;
  int lastDone = 0, lastTotal = 0;
  const TLoadOutcome outcome = RunLoad(line.Transact(), sink, [&](int d, int t) { lastDone = d, lastTotal = t; });
  EXPECT_EQ(outcome.Result, TLoadResult::Complete);
  EXPECT_EQ(outcome.Counts.Nodes, 3);
  EXPECT_EQ(outcome.Counts.Words, 10);
  // 16 transactions are LoadBegin, GetCounts, GetBusConfig, one GetNode per node (3) and one
  // GetInst per word (10).
  EXPECT_EQ(line.Sent.size(), 16u);
  EXPECT_EQ(std::make_pair(lastDone, lastTotal), std::make_pair(16, 16));
  ASSERT_EQ(sink.Configs.size(), 1u);
  // The settings do not depend on the counts, so the config of an empty image is the expected one.
  EXPECT_EQ(sink.Configs[0], BoardWith(0, 0).Config);
  ASSERT_EQ(sink.Nodes.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // Names, angle and interval are not read from the board. Load fills them in as Node1, Node2,
    // ... with angle 60 and interval 50.
    EXPECT_EQ(sink.Nodes[i].NodeName, QStringLiteral("Node%1").arg(i + 1));
    EXPECT_EQ(sink.Nodes[i].Channel, 1 + i % 2);
    EXPECT_EQ(sink.Nodes[i].Addr, 10 + i);
    EXPECT_EQ(sink.Nodes[i].Angle, 60);
    EXPECT_EQ(sink.Nodes[i].Interv, 50);
  }
  ASSERT_EQ(sink.Programs.size(), 1u);
  EXPECT_EQ(sink.Programs[0], Words(10));
}

TEST(LoadTest, AnEmptyBoardGivesAnEmptyProgram) {
  TBoardLine line;
  TRecordingSink sink;
  EXPECT_EQ(RunLoad(line.Transact(), sink).Result, TLoadResult::Complete);
  EXPECT_TRUE(sink.Nodes.empty());
  ASSERT_EQ(sink.Programs.size(), 1u);
  EXPECT_TRUE(sink.Programs[0].empty());
}

TEST(LoadTest, AStopHandsOverOnlyWhatCameBeforeIt) {
  struct TCase {
    int Answered;
    std::size_t Configs, Nodes, Programs;
  };
  // 1 LoadBegin, 2 GetCounts, 3 GetBusConfig, 4-6 nodes, 7-16 words.
  const TCase cases[] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 0, 0}, {5, 1, 2, 0}, {6 + 5, 1, 3, 0}, {15, 1, 3, 0}};
  // With 2 answered, the settings read fails and nothing is handed over. With 5 answered, two
  // nodes arrive. With 11, all three nodes and five words are read. With 15, nine of ten words are
  // read, and still no program is handed over.
  for (const TCase& c : cases) {
    TBoardLine line(BoardWith(3, 10));
    line.AnswerCount = c.Answered;
    TRecordingSink sink;
    EXPECT_EQ(RunLoad(line.Transact(), sink).Result, TLoadResult::Stopped) << c.Answered;
    EXPECT_EQ(sink.Configs.size(), c.Configs) << c.Answered;
    EXPECT_EQ(sink.Nodes.size(), c.Nodes) << c.Answered;
    EXPECT_EQ(sink.Programs.size(), c.Programs) << c.Answered << ": a partial program is never handed over";
  }
}

TEST(LoadTest, ABoardWithMoreWordsThanFitIsRefusedBeforeAnythingIsRead) {
  std::vector<int> sent;
  // The board answers every request. Its GetCounts answer claims 3 nodes in byte 1 and 300 words
  // in the 16-bit field at byte 2.
  const TTransactFn board = [&](const TPayloadStu& request, TPayloadStu& answer, std::uint32_t) {
    sent.push_back(request.Code());
    answer = MakeAnswer(request.Code());
    if (request.Code() == CmdGetCounts) {
      answer.Bytes[1] = 3;
      answer.SetU16(2, 300);
    }
    return true;
  };
  TRecordingSink sink;
  const TLoadOutcome outcome = RunLoad(board, sink);
  EXPECT_EQ(outcome.Result, TLoadResult::TooManyWords);
  EXPECT_EQ(outcome.Counts.Words, 300);
  // The word count is checked straight after GetCounts, so GetBusConfig never goes out.
  EXPECT_EQ(sent, (std::vector<int>{CmdLoadBegin, CmdGetCounts}));
  EXPECT_TRUE(sink.Configs.empty());
  EXPECT_TRUE(sink.Nodes.empty());
  EXPECT_EQ(TooManyWordsText(300), "The board holds 300 instruction words; at most 256 fit. Nothing was loaded.");
}

TEST(LoadTest, ExactlyTheMostWordsThatFitAreLoaded) {
  // 256 words is exactly the limit named in TooManyWordsText, so the load is complete rather than
  // refused.
  TBoardLine line(BoardWith(0, 256));
  TRecordingSink sink;
  EXPECT_EQ(RunLoad(line.Transact(), sink).Result, TLoadResult::Complete);
  ASSERT_EQ(sink.Programs.size(), 1u);
  EXPECT_EQ(sink.Programs[0].size(), 256u);
}

// ---------------------------------------------------------------------------
// Program with verification

// Three nodes and twenty words; word 17 is 0x012C0311, whose bit 9 the
// corrupting board turns over.
struct TVerifyCase {
  std::vector<TNodeStu> Nodes = {Node(1, 5), Node(2, 9), Node(1, 7)};
  // words[16] is the 17th word, and the texts count words from 1.
  std::vector<TInsStu> Program = [] {
    std::vector<TInsStu> words = Words(20);
    words[16].Word = 0x012C0311;
    return words;
  }();
  std::vector<TTransferStep> Steps() const {
    // Programming this case takes 1 + 1 + 3 + 20 + 1 = 26 transactions, the 26 used throughout the
    // tests below.
    return ProgramSteps(Config(4, 3, 8, true), Nodes, Program.data(), static_cast<int>(Program.size()));
  }
};

// The read-back order: three fixed requests, then one GetNode per node and one GetInst per word.
// For 3 nodes and 20 words that is 26 codes.
std::vector<int> ReadBackCodes(int nodes, int words) {
  std::vector<int> codes = {CmdLoadBegin, CmdGetCounts, CmdGetBusConfig};
  codes.insert(codes.end(), static_cast<std::size_t>(nodes), CmdGetNode);
  codes.insert(codes.end(), static_cast<std::size_t>(words), CmdGetInst);
  return codes;
}

std::vector<int> Tail(const std::vector<int>& codes, std::size_t from) {
  // from is clamped to the size, so a start past the end gives an empty vector instead of an
  // invalid iterator.
  return {codes.begin() + static_cast<std::ptrdiff_t>(std::min(from, codes.size())), codes.end()};
}

TEST(VerifyTest, AGoodBoardIsReadBackWholeAndSaysVerified) {
  const TVerifyCase program;
  TBoardLine line;
  std::vector<std::pair<int, int>> progress;
  const TVerifyOutcome outcome = RunProgramAndVerify(program.Steps(), line.Transact(), [&](int d, int t) {
    progress.push_back({d, t});
  });
  EXPECT_EQ(outcome.Result, TVerifyResult::Verified);
  EXPECT_EQ(outcome.Text, "Program verified: 3 nodes, 20 words");
  const std::size_t programmed = 3 + 3 + 20;
  EXPECT_EQ(Tail(line.Sent, programmed), ReadBackCodes(3, 20));
  // 52 callbacks are the 26 programming steps and the 26 read-back transactions.
  ASSERT_EQ(progress.size(), programmed + 3 + 3 + 20);
  EXPECT_EQ(progress.front(), std::make_pair(1, 52)) << "the total counts the read-back from the start";
  EXPECT_EQ(progress.back(), std::make_pair(52, 52));
  EXPECT_EQ(line.Board.Stored().Program.size(), 20u);
}

TEST(VerifyTest, OneNodeAndOneWordAreCountedInTheSingular) {
  TBoardLine line;
  const std::vector<TInsStu> words = Words(1);
  const auto steps = ProgramSteps(Config(0, 0, 0, false), {Node(1, 1)}, words.data(), 1);
  EXPECT_EQ(RunProgramAndVerify(steps, line.Transact()).Text, "Program verified: 1 node, 1 word");
}

TEST(VerifyTest, ACorruptingBoardIsNamedByItsFirstDifferenceAndTheReadStopsThere) {
  struct TCase {
    const char* Corrupt;
    const char* Says;
    std::size_t ReadBack;  // transactions of the read-back up to the difference
  };
  const TCase cases[] = {
      {"word:17", "Word 17: sent 0x012C0311, board holds 0x012C0111", 3 + 3 + 17},
      {"word:1", "Word 1: sent 0x00010001, board holds 0x00010201", 3 + 3 + 1},
      {"node:2", "Node 2: sent RS485 09, board holds RS485 08", 3 + 2},
      {"setting:Pri", "Setting Pri: sent 8, board holds 9", 3},
      {"setting:IsExtID", "Setting IsExtID: sent on, board holds off", 3},
      {"setting:PWMRpt", "Setting PWMRpt: sent on, board holds off", 3},
      {"setting:CANBaud", "Setting CANBaud: sent 4, board holds 5", 3},
  };
  const TVerifyCase program;
  for (const TCase& c : cases) {
    TBoardLine line;
    line.Board.SetCorruptions(TCorruptions({*ParseCorruption(c.Corrupt)}));
    int lastDone = 0, lastTotal = 0;
    const TVerifyOutcome outcome =
        RunProgramAndVerify(program.Steps(), line.Transact(), [&](int d, int t) { lastDone = d, lastTotal = t; });
    EXPECT_EQ(outcome.Result, TVerifyResult::Different) << c.Corrupt;
    EXPECT_EQ(outcome.Text, c.Says) << c.Corrupt;
    // Dropping the 26 programming requests leaves only the read-back, which ends at the
    // transaction that showed the difference. A settings difference ends after GetBusConfig (3),
    // and node 2 ends after 3 + 2.
    EXPECT_EQ(Tail(line.Sent, 26).size(), c.ReadBack) << c.Corrupt;
    // Progress stops short: done ends at 26 plus the read-back count, while the total stays at 52.
    EXPECT_EQ(lastDone, static_cast<int>(26 + c.ReadBack)) << c.Corrupt;
    EXPECT_EQ(lastTotal, 52) << c.Corrupt;
  }
}

TEST(VerifyTest, OfSeveralDifferencesTheFirstInReadingOrderIsNamed) {
  const TVerifyCase program;
  TBoardLine line;
  line.Board.SetCorruptions(TCorruptions({*ParseCorruption("word:3"), *ParseCorruption("node:3")}));
  // Nodes are read before words, so the node-3 difference is found first and word 3 is never
  // reached.
  EXPECT_EQ(RunProgramAndVerify(program.Steps(), line.Transact()).Text, "Node 3: sent CAN 07, board holds CAN 06");
}

// A board that says it holds one node fewer than it took.
TEST(VerifyTest, ABoardThatKeptFewerNodesNamesTheCount) {
  const TVerifyCase program;
  TBoardLine line;
  const TTransactFn transact = [&](const TPayloadStu& request, TPayloadStu& answer, std::uint32_t timeoutMs) {
    // Each call builds a fresh lambda from line, so the board and its request log are shared with
    // the unwrapped path.
    const bool ok = line.Transact()(request, answer, timeoutMs);
    // Lowers byte 1 of the GetCounts answer from 3 to 2, so the count differs before any node is
    // read.
    if (request.Code() == CmdGetCounts) answer.Bytes[1] = static_cast<std::uint8_t>(answer.Bytes[1] - 1);
    return ok;
  };
  const TVerifyOutcome outcome = RunProgramAndVerify(program.Steps(), transact);
  EXPECT_EQ(outcome.Result, TVerifyResult::Different);
  EXPECT_EQ(outcome.Text, "Node count: sent 3, board holds 2");
}

TEST(VerifyTest, NothingIsReadBackAfterAFailedStepOrStore) {
  const TVerifyCase program;
  TBoardLine stopped;
  // Four answers cover SetBusConfig, Erase and two AddNodes, so the fifth request fails and
  // nothing follows.
  stopped.AnswerCount = 4;  // silent from the third node on
  EXPECT_EQ(RunProgramAndVerify(program.Steps(), stopped.Transact()).Result, TVerifyResult::Stopped);
  EXPECT_EQ(stopped.Sent.size(), 5u);

  TBoardLine storeLost;
  // 25 of the 26 steps are answered. Only the Store is lost, and no read-back request goes out.
  storeLost.AnswerCount = 25;  // everything but the store is answered
  const TVerifyOutcome notStored = RunProgramAndVerify(program.Steps(), storeLost.Transact());
  EXPECT_EQ(notStored.Result, TVerifyResult::NotStored);
  EXPECT_TRUE(notStored.Text.isEmpty()) << "the failed transaction's own text stays on the status line";
  EXPECT_EQ(storeLost.Sent.size(), 26u);
}

TEST(VerifyTest, AReadBackThatFailsHasNoFindingOfItsOwn) {
  const TVerifyCase program;
  TBoardLine line;
  // 30 answers cover the 26 programming steps, the three fixed read-back requests and the first
  // GetNode. The 31st request, the second GetNode, fails.
  line.AnswerCount = 26 + 3 + 1;  // silent from the second node's read on
  const TVerifyOutcome outcome = RunProgramAndVerify(program.Steps(), line.Transact());
  EXPECT_EQ(outcome.Result, TVerifyResult::ReadBackStopped);
  EXPECT_TRUE(outcome.Text.isEmpty());
  EXPECT_EQ(line.Sent.size(), 26u + 3 + 2);
}

// The comparison of a board with a set-up, without programming it first:
// every difference in reading order.
TEST(CompareTest, EveryDifferenceIsListedInReadingOrder) {
  const TVerifyCase program;
  TBoardLine line;
  line.Board.SetCorruptions(TCorruptions({*ParseCorruption("setting:Pri"), *ParseCorruption("node:2"),
                                          *ParseCorruption("word:3"), *ParseCorruption("word:17")}));
  // The board is programmed first. Clearing Sent afterwards leaves only the comparison's requests
  // in the log.
  ASSERT_TRUE(RunProgram(program.Steps(), line.Transact()));
  line.Sent.clear();
  std::pair<int, int> last;
  // ProgrammedImage derives the expected board from the same steps, and the progress total of 26
  // counts only the read-back.
  const TCompareOutcome outcome = CompareBoard(ProgrammedImage(program.Steps()), line.Transact(), [&](int d, int t) {
    last = {d, t};
  });
  EXPECT_TRUE(outcome.Complete);
  const std::vector<TBoardDifference> expected = {{"Setting Pri", "8", "9"},
                                                  {"Node 2", "RS485 09", "RS485 08"},
                                                  {"Word 3", "0x00030003", "0x00030203"},
                                                  {"Word 17", "0x012C0311", "0x012C0111"}};
  EXPECT_EQ(outcome.Differences, expected);
  EXPECT_EQ(line.Sent, ReadBackCodes(3, 20)) << "the whole board is read";
  EXPECT_EQ(last, std::make_pair(26, 26));
}

TEST(CompareTest, CountsThatDifferStandForTheRestAndAFailedReadIsNotComplete) {
  const TVerifyCase program;
  TBoardLine line;
  std::vector<TInsStu> fewer = program.Program;
  fewer.resize(18);
  const std::vector<TNodeStu> more = {Node(1, 5), Node(2, 9), Node(1, 7), Node(2, 1)};
  // The board is given 4 nodes and 18 words but compared with 3 and 20. Only the two count lines
  // are expected, not differences item by item, yet all 3 + 4 + 18 requests are still sent.
  ASSERT_TRUE(RunProgram(ProgramSteps(Config(4, 3, 8, true), more, fewer.data(), 18), line.Transact()));
  line.Sent.clear();
  const TCompareOutcome outcome = CompareBoard(ProgrammedImage(program.Steps()), line.Transact());
  EXPECT_TRUE(outcome.Complete);
  const std::vector<TBoardDifference> expected = {{"Node count", "3", "4"}, {"Word count", "20", "18"}};
  EXPECT_EQ(outcome.Differences, expected);
  EXPECT_EQ(line.Sent, ReadBackCodes(4, 18));

  TBoardLine silent;
  // Only LoadBegin is answered, so the comparison ends incomplete and with no differences.
  silent.AnswerCount = 1;  // silent from GetCounts on
  const TCompareOutcome stopped = CompareBoard(ProgrammedImage(program.Steps()), silent.Transact());
  EXPECT_FALSE(stopped.Complete);
  EXPECT_TRUE(stopped.Differences.empty());
}

}  // namespace
