// Program and Load: which requests go to the board in which order, and how
// the answers fold back into the settings, the node list and the program.
// The sequences are plain code; the main window runs them through its
// transactions and applies what they read.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "frame.h"
#include "insword.h"
#include "records.h"

// One transaction: sends the request and waits up to timeoutMs for its
// answer; true when a proper answer came.
using TTransactFn = std::function<bool(const TPayloadStu& request, TPayloadStu& answer, std::uint32_t timeoutMs)>;
// Called after every transaction: how many are done of the total known so
// far (Load knows its total only once the board has told its counts).
using TProgressFn = std::function<void(int done, int total)>;

struct TTransferStep {
  TPayloadStu Request;
  std::uint32_t TimeoutMs = 0;
};

// The bus-configuration block of the stored settings.
TBusConfigBlock BusConfigOf(const TConfigStu& config);
// The settings of a block read from the board put into `config`; its other
// settings stay.
void TakeBusConfig(TConfigStu& config, const TBusConfigBlock& block);

// The requests of Program in order: the bus settings, Erase, one AddNode per
// node (bus code and address), one SetInst per program word, Store.
std::vector<TTransferStep> ProgramSteps(const TConfigStu& config, const std::vector<TNodeStu>& nodes,
                                        const TInsStu* words, int count);

// Runs the steps in order and stops at the first that fails. The answer to
// the last step (Store) is not looked at. True when every step before it
// succeeded.
bool RunProgram(const std::vector<TTransferStep>& steps, const TTransactFn& transact, const TProgressFn& progress = {});

enum class TVerifyResult {
  Stopped,          // a step before Store failed; nothing was read back
  NotStored,        // the board did not store; nothing was read back
  ReadBackStopped,  // a transaction of the read-back failed
  Different,        // the board holds something else than was sent
  Verified,
};

struct TVerifyOutcome {
  TVerifyResult Result = TVerifyResult::Stopped;
  // For Different the first difference ("Word 17: sent 0x012C0311, board
  // holds 0x012C0111"), for Verified "Program verified: 4 nodes, 10 words".
  QString Text;
};

// Program, then, once the board has stored, the read-back of its bus
// settings, node list and every word with Load's transactions, compared in
// that order with what the steps sent; the read stops at the first
// difference. The progress counts the read-back as well.
TVerifyOutcome RunProgramAndVerify(const std::vector<TTransferStep>& steps, const TTransactFn& transact,
                                   const TProgressFn& progress = {});

// What the steps of Program leave on the board, as Load reads it back: the
// bus settings, the node list (bus code and address) and the words.
struct TProgrammedImage {
  TBusConfigBlock Config;
  std::vector<TNodeAnswer> Nodes;
  std::vector<std::uint32_t> Words;
};

TProgrammedImage ProgrammedImage(const std::vector<TTransferStep>& steps);

// One thing the board holds otherwise than expected: what it is ("Word 17",
// "Node count", "Setting Pri"), and its text as expected and as held
// ("0x012C0311", "CAN 05", "on").
struct TBoardDifference {
  QString What;
  QString Expected;
  QString Held;

  bool operator==(const TBoardDifference& o) const {
    return What == o.What && Expected == o.Expected && Held == o.Held;
  }
};

struct TCompareOutcome {
  bool Complete = false;  // false: a transaction of the read failed
  std::vector<TBoardDifference> Differences;
};

// Reads the board with Load's transactions and compares it with `expected`
// in reading order (counts, settings, nodes, words), listing every
// difference; the nodes and words are compared where both sides have them,
// a count that differs stands for the rest. A board that holds more words
// than a program can take is compared by its counts only.
TCompareOutcome CompareBoard(const TProgrammedImage& expected, const TTransactFn& transact,
                             const TProgressFn& progress = {});

// What Load hands over as it reads, in this order.
class TLoadSink {
 public:
  virtual ~TLoadSink() = default;
  // The board's bus settings.
  virtual void BusConfigRead(const TBusConfigBlock& block) = 0;
  // One node of the board's table, as a new record ("Node<i+1>", angle 60,
  // interval 50).
  virtual void NodeRead(const TNodeStu& node) = 0;
  // The whole program, only once every word has arrived.
  virtual void ProgramRead(const std::vector<TInsStu>& words) = 0;
};

enum class TLoadResult {
  Complete,
  Stopped,       // a transaction failed; what was handed over so far stays
  TooManyWords,  // the board holds more words than the program can take; nothing was handed over
};

struct TLoadOutcome {
  TLoadResult Result = TLoadResult::Stopped;
  TCounts Counts;  // what the board said it holds, once it has said it
};

// The node record Load makes of the board's node `index`.
TNodeStu LoadedNode(int index, const TNodeAnswer& answer);

// Reads the bus settings, the nodes and the program from the board.
TLoadOutcome RunLoad(const TTransactFn& transact, TLoadSink& sink, const TProgressFn& progress = {});

// The status text for a board whose program does not fit.
QString TooManyWordsText(int words);
