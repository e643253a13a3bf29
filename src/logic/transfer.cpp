#include "transfer.h"

#include "bustext.h"
#include "nodetexts.h"

namespace {

constexpr std::uint32_t ShortTimeOut = 100;
constexpr std::uint32_t NodeTimeOut = 250;
constexpr std::uint32_t EraseTimeOut = 350;
constexpr std::uint32_t StoreTimeOut = 250;

constexpr int LoadedAngle = 60;
constexpr int LoadedInterv = 50;

// Counts the transactions of a sequence as they are done.
class TProgressCounter {
 public:
  TProgressCounter(const TProgressFn& progress, int total) : FProgress(progress), FTotal(total) {}
  void SetTotal(int total) { FTotal = total; }
  int Done() const { return FDone; }
  void Step() {
    ++FDone;
    if (FProgress) FProgress(FDone, FTotal);
  }

 private:
  const TProgressFn& FProgress;
  int FTotal;
  int FDone = 0;
};

// One transaction of a read, counted.
bool Ask(const TTransactFn& transact, TProgressCounter& counter, const TPayloadStu& request, TPayloadStu& answer) {
  const bool ok = transact(request, answer, ShortTimeOut);
  counter.Step();
  return ok;
}

enum class TStepsEnd { Stopped, StoreFailed, Done };

// The answer to the last step, Store, does not stop anything; the caller
// may look at it.
TStepsEnd RunSteps(const std::vector<TTransferStep>& steps, const TTransactFn& transact, TProgressCounter& counter) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    TPayloadStu answer;
    const bool ok = transact(steps[i].Request, answer, steps[i].TimeoutMs);
    counter.Step();
    if (!ok) return i + 1 == steps.size() ? TStepsEnd::StoreFailed : TStepsEnd::Stopped;
  }
  return TStepsEnd::Done;
}

// What a read of the board hands over as it goes: its counts, its bus
// settings, each node and each word. Each returns false to end the read.
class TBoardReading {
 public:
  virtual ~TBoardReading() = default;
  virtual bool Counts(const TCounts& counts) = 0;
  virtual bool BusConfig(const TBusConfigBlock& block) = 0;
  virtual bool Node(int index, const TNodeAnswer& node) = 0;
  virtual bool Word(int index, std::uint32_t word) = 0;
};

enum class TReadEnd { Complete, Failed, Ended };  // Failed: a transaction; Ended: by the reading

// Load's transactions: LoadBegin, GetCounts, GetBusConfig, one GetNode per
// node and one GetInst per word.
TReadEnd ReadBoard(const TTransactFn& transact, TProgressCounter& counter, TBoardReading& reading) {
  TPayloadStu answer;
  const auto read = [&](const TPayloadStu& request, const auto& take) {
    if (!Ask(transact, counter, request, answer)) return TReadEnd::Failed;
    return take() ? TReadEnd::Complete : TReadEnd::Ended;
  };
  TCounts counts;
  TReadEnd end = read(MakeRequest(CmdLoadBegin), [] { return true; });
  if (end == TReadEnd::Complete)
    end = read(MakeRequest(CmdGetCounts), [&] {
      counts = ReadCounts(answer);
      return reading.Counts(counts);
    });
  if (end == TReadEnd::Complete)
    end = read(MakeRequest(CmdGetBusConfig), [&] { return reading.BusConfig(ReadBusConfig(answer)); });
  for (int i = 0; i < counts.Nodes && end == TReadEnd::Complete; ++i)
    end = read(MakeGetNode(i), [&] { return reading.Node(i, ReadNodeAnswer(answer)); });
  for (int i = 0; i < counts.Words && end == TReadEnd::Complete; ++i)
    end = read(MakeGetInst(i), [&] { return reading.Word(i, ReadInstAnswer(answer)); });
  return end;
}

// Load's reading: everything goes to the sink, the words only once all
// have come.
class TLoadReading : public TBoardReading {
 public:
  TLoadReading(TLoadSink& sink, TProgressCounter& counter, TLoadOutcome& outcome)
      : FSink(sink), FCounter(counter), FOutcome(outcome) {}

  bool Counts(const TCounts& counts) override {
    FOutcome.Counts = counts;
    if (counts.Words > MaxInsCount) {
      FOutcome.Result = TLoadResult::TooManyWords;
      return false;
    }
    FCounter.SetTotal(3 + counts.Nodes + counts.Words);
    Words.reserve(static_cast<std::size_t>(counts.Words));
    return true;
  }
  bool BusConfig(const TBusConfigBlock& block) override {
    FSink.BusConfigRead(block);
    return true;
  }
  bool Node(int index, const TNodeAnswer& node) override {
    FSink.NodeRead(LoadedNode(index, node));
    return true;
  }
  bool Word(int, std::uint32_t word) override {
    Words.push_back(TInsStu{word});
    return true;
  }

  std::vector<TInsStu> Words;

 private:
  TLoadSink& FSink;
  TProgressCounter& FCounter;
  TLoadOutcome& FOutcome;
};

int ReadBackCount(const TProgrammedImage& sent) {
  return 3 + static_cast<int>(sent.Nodes.size()) + static_cast<int>(sent.Words.size());
}

QString FlagText(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

// The bus settings by their names in the configuration table.
const std::vector<std::pair<const char*, std::function<QString(const TBusConfigBlock&)>>>& SettingTexts() {
  static const std::vector<std::pair<const char*, std::function<QString(const TBusConfigBlock&)>>> texts = {
      {"CANBaud", [](const TBusConfigBlock& b) { return QString::number(b.CANBaud); }},
      {"RS485Baud", [](const TBusConfigBlock& b) { return QString::number(b.RS485Baud); }},
      {"Pri", [](const TBusConfigBlock& b) { return QString::number(b.Pri); }},
      {"IsExtID", [](const TBusConfigBlock& b) { return FlagText(b.IsExtID); }},
      {"AutoStart", [](const TBusConfigBlock& b) { return FlagText(b.AutoStart); }},
      {"AutoRpt", [](const TBusConfigBlock& b) { return FlagText(b.AutoRpt); }},
      {"PWMRpt", [](const TBusConfigBlock& b) { return FlagText(b.PWMRpt); }},
  };
  return texts;
}

// "CAN 05": the bus by its name (by its code when it has none) and the address.
QString NodeText(const TNodeAnswer& node) {
  const QString bus = node.Channel >= 0 ? BusText(static_cast<unsigned>(node.Channel)) : QString();
  return QStringLiteral("%1 %2").arg(bus.isEmpty() ? QString::number(node.Channel) : bus, NodeAddrText(node.Addr));
}

QString WordText(std::uint32_t word) {
  return QStringLiteral("0x") + QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0')).toUpper();
}

QString CountText(int count, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// A reading that compares each part with what is expected. The first
// difference ends the read when only that one is wanted; otherwise every
// difference is listed.
class TCompareReading : public TBoardReading {
 public:
  TCompareReading(const TProgrammedImage& expected, bool firstOnly, TProgressCounter& counter)
      : FExpected(expected), FFirstOnly(firstOnly), FCounter(counter) {}

  bool Counts(const TCounts& counts) override {
    FCounter.SetTotal(FCounter.Done() + 1 + counts.Nodes + counts.Words);
    if (!Same("Node count", QString::number(FExpected.Nodes.size()), QString::number(counts.Nodes))) return false;
    if (!Same("Word count", QString::number(FExpected.Words.size()), QString::number(counts.Words))) return false;
    return counts.Words <= MaxInsCount;
  }
  bool BusConfig(const TBusConfigBlock& block) override {
    for (const auto& [name, text] : SettingTexts()) {
      if (!Same(QStringLiteral("Setting %1").arg(QLatin1String(name)), text(FExpected.Config), text(block)))
        return false;
    }
    return true;
  }
  bool Node(int index, const TNodeAnswer& node) override {
    if (index >= static_cast<int>(FExpected.Nodes.size())) return true;
    const TNodeAnswer& expected = FExpected.Nodes[static_cast<std::size_t>(index)];
    return Same(QStringLiteral("Node %1").arg(index + 1), NodeText(expected), NodeText(node));
  }
  bool Word(int index, std::uint32_t word) override {
    if (index >= static_cast<int>(FExpected.Words.size())) return true;
    return Same(QStringLiteral("Word %1").arg(index + 1), WordText(FExpected.Words[static_cast<std::size_t>(index)]),
                WordText(word));
  }

  const std::vector<TBoardDifference>& Differences() const { return FDifferences; }

 private:
  // False when the read is to end here.
  bool Same(const QString& what, const QString& expected, const QString& held) {
    if (expected == held) return true;
    FDifferences.push_back({what, expected, held});
    return !FFirstOnly;
  }

  const TProgrammedImage& FExpected;
  const bool FFirstOnly;
  TProgressCounter& FCounter;
  std::vector<TBoardDifference> FDifferences;
};

// The bus settings the board keeps, field by field, between the two records
// that hold them (they share the names).
template <typename To, typename From>
void CopyBusFields(To& to, const From& from) {
  to.CANBaud = from.CANBaud;
  to.RS485Baud = from.RS485Baud;
  to.Pri = from.Pri;
  to.IsExtID = from.IsExtID;
  to.AutoStart = from.AutoStart;
  to.AutoRpt = from.AutoRpt;
  to.PWMRpt = from.PWMRpt;
}

}  // namespace

TBusConfigBlock BusConfigOf(const TConfigStu& config) {
  TBusConfigBlock block;
  CopyBusFields(block, config);
  return block;
}

void TakeBusConfig(TConfigStu& config, const TBusConfigBlock& block) { CopyBusFields(config, block); }

std::vector<TTransferStep> ProgramSteps(const TConfigStu& config, const std::vector<TNodeStu>& nodes,
                                        const TInsStu* words, int count) {
  std::vector<TTransferStep> steps;
  steps.reserve(3 + nodes.size() + static_cast<std::size_t>(count));
  steps.push_back({MakeSetBusConfig(BusConfigOf(config)), ShortTimeOut});
  steps.push_back({MakeErase(), EraseTimeOut});
  for (const TNodeStu& node : nodes) steps.push_back({MakeAddNode(node.Channel, node.Addr), NodeTimeOut});
  for (int i = 0; i < count; ++i) steps.push_back({MakeSetInst(i, words[i].Word), ShortTimeOut});
  steps.push_back({MakeStore(), StoreTimeOut});
  return steps;
}

bool RunProgram(const std::vector<TTransferStep>& steps, const TTransactFn& transact, const TProgressFn& progress) {
  TProgressCounter counter(progress, static_cast<int>(steps.size()));
  return RunSteps(steps, transact, counter) != TStepsEnd::Stopped;
}

TVerifyOutcome RunProgramAndVerify(const std::vector<TTransferStep>& steps, const TTransactFn& transact,
                                   const TProgressFn& progress) {
  const TProgrammedImage sent = ProgrammedImage(steps);
  TProgressCounter counter(progress, static_cast<int>(steps.size()) + ReadBackCount(sent));
  switch (RunSteps(steps, transact, counter)) {
    case TStepsEnd::Stopped:
      return {TVerifyResult::Stopped, {}};
    case TStepsEnd::StoreFailed:
      return {TVerifyResult::NotStored, {}};
    case TStepsEnd::Done:
      break;
  }
  TCompareReading reading(sent, true, counter);
  switch (ReadBoard(transact, counter, reading)) {
    case TReadEnd::Failed:
      return {TVerifyResult::ReadBackStopped, {}};
    case TReadEnd::Ended: {
      const TBoardDifference& first = reading.Differences().front();
      return {TVerifyResult::Different,
              QStringLiteral("%1: sent %2, board holds %3").arg(first.What, first.Expected, first.Held)};
    }
    case TReadEnd::Complete:
      break;
  }
  return {TVerifyResult::Verified, QStringLiteral("Program verified: %1, %2")
                                       .arg(CountText(static_cast<int>(sent.Nodes.size()), "node", "nodes"),
                                            CountText(static_cast<int>(sent.Words.size()), "word", "words"))};
}

// A request carries its values in the bytes where the answer to the
// matching read carries them, so the answers' readers read the requests too.
TProgrammedImage ProgrammedImage(const std::vector<TTransferStep>& steps) {
  TProgrammedImage sent;
  for (const TTransferStep& step : steps) {
    switch (step.Request.Code()) {
      case CmdSetBusConfig:
        sent.Config = ReadBusConfig(step.Request);
        break;
      case CmdAddNode:
        sent.Nodes.push_back(ReadNodeAnswer(step.Request));
        break;
      case CmdSetInst:
        sent.Words.push_back(ReadInstAnswer(step.Request));
        break;
      default:
        break;
    }
  }
  return sent;
}

// The reading ends the read early only for a board that holds more words
// than a program takes; the counts then tell the difference.
TCompareOutcome CompareBoard(const TProgrammedImage& expected, const TTransactFn& transact,
                             const TProgressFn& progress) {
  TProgressCounter counter(progress, ReadBackCount(expected));
  TCompareReading reading(expected, false, counter);
  const bool complete = ReadBoard(transact, counter, reading) != TReadEnd::Failed;
  return {complete, reading.Differences()};
}

TNodeStu LoadedNode(int index, const TNodeAnswer& answer) {
  TNodeStu node;
  node.NodeName = QStringLiteral("Node%1").arg(index + 1);
  node.Channel = answer.Channel;
  node.Addr = answer.Addr;
  node.Angle = LoadedAngle;
  node.Interv = LoadedInterv;
  return node;
}

TLoadOutcome RunLoad(const TTransactFn& transact, TLoadSink& sink, const TProgressFn& progress) {
  TLoadOutcome outcome;
  // The total is known once the board has told its counts.
  TProgressCounter counter(progress, 3);
  TLoadReading reading(sink, counter, outcome);
  if (ReadBoard(transact, counter, reading) != TReadEnd::Complete) return outcome;
  sink.ProgramRead(reading.Words);
  outcome.Result = TLoadResult::Complete;
  return outcome;
}

QString TooManyWordsText(int words) {
  return QStringLiteral("The board holds %1 instruction words; at most %2 fit. Nothing was loaded.")
      .arg(words)
      .arg(MaxInsCount);
}
