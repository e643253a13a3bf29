// The virtual board's node faults: the --heat and --silence options as the
// command line gives them, and what they do to the reports of the board.
#include "nodefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board.h"
#include "options.h"
#include "simwords.h"

namespace {

// Leaving the temperature or the current as nullopt lets that value come from the board's model,
// as the test of either value alone shows.
THeatFault Heat(int bus, int addr, TFaultStart start, std::optional<int> temp, std::optional<int> hundredths) {
  THeatFault heat;
  heat.Bus = bus;
  heat.Addr = addr;
  heat.Start = start;
  heat.TempC = temp;
  heat.CurrentHundredths = hundredths;
  return heat;
}

TSilenceFault Silence(int bus, int addr, TFaultStart start) {
  TSilenceFault silence;
  silence.Bus = bus;
  silence.Addr = addr;
  silence.Start = start;
  return silence;
}

// A start that waits for the demand (SetFaultsDemanded) instead of a time; After gives one that
// many milliseconds after each Start.
constexpr TFaultStart OnDemand{true, 0};
constexpr TFaultStart After(std::uint64_t ms) { return {false, ms}; }

// Options are kept in command-line order, whether the value is a separate word or follows '='. The
// current is written in amperes and kept in hundredths: 4.5 gives 450, 0.07 gives 7, 327.67 gives
// 32767. usr1 as WHEN gives the on-demand start, an empty field gives nullopt, and bus 0, address
// 255, WHEN 4294967295 and temperatures -126 and 127 are all accepted.
TEST(NodeFaultOptions, HeatAndSilenceAreTakenAsOftenAsGiven) {
  const TOptionsParse parsed =
      ParseOptions({"--heat", "1:5:2000:95:4.5", "--heat=2:6:usr1::0.07", "--heat", "0:255:0:-126:", "--silence",
                    "2:6:3000", "--silence=1:5:usr1", "--heat", "1:7:4294967295:127:327.67"});
  ASSERT_TRUE(parsed.Ok) << parsed.Error;
  EXPECT_EQ(parsed.Options.Heats,
            (std::vector<THeatFault>{Heat(1, 5, After(2000), 95, 450), Heat(2, 6, OnDemand, std::nullopt, 7),
                                     Heat(0, 255, After(0), -126, std::nullopt),
                                     Heat(1, 7, After(4294967295u), 127, 32767)}));
  EXPECT_EQ(parsed.Options.Silences, (std::vector<TSilenceFault>{Silence(2, 6, After(3000)), Silence(1, 5, OnDemand)}));
  EXPECT_TRUE(ParseOptions({}).Options.Heats.empty());
  EXPECT_TRUE(ParseOptions({}).Options.Silences.empty());
}

TEST(NodeFaultOptions, RefusesWhatIsNoFaultWithTheFormInTheMessage) {
  // Refused: temperatures outside -126 to 127, currents above 327.67 or with more than two
  // decimals, a sign, an exponent or a bare point, and WHEN past 4294967295 or neither a number
  // nor usr1.
  const std::vector<std::string> heats = {
      "1:5:2000:95",        // a field short
      "1:5:2000:95:4.5:1",  // one too many
      "1:5:2000::",         // neither temperature nor current
      "256:5:0:95:",        // bus past a byte
      "1:256:0:95:",        // address past a byte
      "x:5:0:95:",         "1:5:soon:95:", "1:5:-1:95:",  "1:5:4294967296:95:",
      "1:5:usr2:95:",      "1:5:0:128:",   "1:5:0:-127:", "1:5:0:95.5:",
      "1:5:0::327.68",     "1:5:0::4.555", "1:5:0::-1",   "1:5:0::.5",
      "1:5:0::4.",         "1:5:0::1e2",   "1:5:0:+95:",  "",
  };
  for (const std::string& heat : heats) {
    const TOptionsParse parsed = ParseOptions({"--heat", heat});
    EXPECT_FALSE(parsed.Ok) << heat;
    // rfind from position 0 returns 0 only when the message starts with the form, so this checks a
    // prefix.
    EXPECT_EQ(parsed.Error.rfind("--heat needs BUS:ADDR:WHEN:TEMP:CURRENT (", 0), 0u) << parsed.Error;
    EXPECT_NE(parsed.Error.find(", not '" + heat + "'"), std::string::npos) << parsed.Error;
  }
  // The silence messages are checked only for their start.
  for (const char* silence : {"2:6", "2:6:100:1", "2:6:later", "2:-6:100", ""}) {
    const TOptionsParse parsed = ParseOptions({"--silence", silence});
    EXPECT_FALSE(parsed.Ok) << silence;
    EXPECT_EQ(parsed.Error.rfind("--silence needs BUS:ADDR:WHEN (", 0), 0u) << parsed.Error;
  }
  // A --heat with no value after it is refused with the same form.
  EXPECT_EQ(ParseOptions({"--heat"}).Error.rfind("--heat needs BUS:ADDR:WHEN:TEMP:CURRENT", 0), 0u);
}

// Two nodes reporting by themselves every 100 ms: position, measurement,
// and the PWM value sent to each.
TBoard ReportingBoard() {
  // Automatic and PWM reports both on, so the board sends positions, measurements and the PWM
  // values it sets without being asked.
  TBoardImage image;
  image.Config.AutoRpt = true;
  image.Config.PWMRpt = true;
  image.Nodes = {{1, 5}, {2, 6}};
  image.Program = {ReadPos(0, 0), ReadMea(0, 0),  SendPWM(1, 5, 100), SendPWM(2, 6, 100),
                   Delay(100),    SetCount(0, 2), Goto(0, 0)};
  return TBoard(image);
}

// A report with the 16-bit board tick it carried, which Of filters on.
struct TSeen {
  std::uint16_t Tick;
  TReport Report;
};

// Runs the board on in 1 ms steps and takes the reports it sends.
std::vector<TSeen> RunAndTake(TBoard& board, std::uint64_t fromMs, std::uint64_t toMs) {
  std::vector<TSeen> seen;
  // toMs is inclusive: 0 to 599 runs 600 one-millisecond steps, and the reports of each step are
  // taken before the next.
  for (std::uint64_t t = fromMs; t <= toMs; ++t) {
    board.AdvanceTo(t);
    for (const TPayloadStu& p : board.TakeUnsolicited()) seen.push_back({ReadReport(p).Tick, ReadReport(p)});
  }
  return seen;
}

// The reports of one node and kind whose tick passes `when`; being a function pointer, it takes
// only lambdas without captures.
std::vector<TReport> Of(const std::vector<TSeen>& seen, int bus, int addr, TReportKind kind, bool (*when)(int)) {
  std::vector<TReport> reports;
  for (const TSeen& s : seen) {
    if (s.Report.Bus == bus && s.Report.Addr == addr && s.Report.Kind == kind && when(s.Tick))
      reports.push_back(s.Report);
  }
  return reports;
}

bool Always(int) { return true; }

TPayloadStu Start() { return MakeRequest(CmdStart); }

// Over 600 ms at one round per 100 ms each node gives six measurements, and a fault at 250 ms
// splits them three before and three after. 450 is 4.50 in hundredths. The other node's
// measurements and the heated node's position and PWM reports stay as the model makes them.
TEST(NodeFaults, AHeatedNodeReportsTheGivenValuesFromTheGivenTimeAfterEachStart) {
  TBoard board = ReportingBoard();
  board.SetNodeFaults(TNodeFaults({Heat(1, 5, After(250), 95, 450)}, {}));
  board.Handle(Start());
  std::vector<TSeen> seen = RunAndTake(board, 0, 599);
  const auto before = [](int tick) { return tick < 250; };
  const auto after = [](int tick) { return tick >= 250; };
  const std::vector<TReport> cool = Of(seen, 1, 5, TReportKind::Measurement, before);
  const std::vector<TReport> hot = Of(seen, 1, 5, TReportKind::Measurement, after);
  ASSERT_EQ(cool.size(), 3u);
  ASSERT_EQ(hot.size(), 3u);
  for (const TReport& r : cool) EXPECT_LT(r.Temperature, 30) << "the model's temperature before the time";
  for (const TReport& r : hot) {
    EXPECT_EQ(r.Temperature, 95);
    EXPECT_EQ(r.Value, 450);
  }
  for (const TReport& r : Of(seen, 2, 6, TReportKind::Measurement, after)) EXPECT_LT(r.Temperature, 30);
  for (const TReport& r : Of(seen, 1, 5, TReportKind::Position, after)) EXPECT_EQ(r.KindByte, ReportKindPos);
  for (const TReport& r : Of(seen, 1, 5, TReportKind::PWM, after)) EXPECT_EQ(r.Value, 100);

  // Stop, a pause until 1000 ms, and a new Start: the 250 ms count again from this Start, so of
  // the six measurements in the next 600 ms the first three are cool and the last three hot.
  board.Handle(MakeRequest(CmdStop));
  board.AdvanceTo(1000);
  board.Handle(Start());
  seen = RunAndTake(board, 1000, 1599);
  const std::vector<TReport> again = Of(seen, 1, 5, TReportKind::Measurement, Always);
  ASSERT_EQ(again.size(), 6u);
  for (std::size_t i = 0; i < again.size(); ++i)
    EXPECT_EQ(again[i].Temperature == 95, i >= 3) << "counted afresh from the new Start: " << i;
}

// Within the first 100 ms each node sends one measurement: node 1:5 keeps the model's temperature
// of 25 beside its forced current, node 2:6 the model's current below 200 beside its forced
// temperature.
TEST(NodeFaults, EitherValueAloneKeepsTheOtherFromTheModel) {
  TBoard board = ReportingBoard();
  board.SetNodeFaults(
      TNodeFaults({Heat(1, 5, After(0), std::nullopt, 1234), Heat(2, 6, After(0), 101, std::nullopt)}, {}));
  board.Handle(Start());
  const std::vector<TSeen> seen = RunAndTake(board, 0, 99);
  const std::vector<TReport> grip = Of(seen, 1, 5, TReportKind::Measurement, Always);
  const std::vector<TReport> wrist = Of(seen, 2, 6, TReportKind::Measurement, Always);
  ASSERT_EQ(grip.size(), 1u);
  ASSERT_EQ(wrist.size(), 1u);
  EXPECT_EQ(grip[0].Value, 1234);
  EXPECT_EQ(grip[0].Temperature, 25);
  EXPECT_EQ(wrist[0].Temperature, 101);
  EXPECT_LT(wrist[0].Value, 200);
}

// Before 250 ms the silenced node sends three reports of each kind and after it none, while the
// other node sends all six of each.
TEST(NodeFaults, ASilencedNodeSendsNoReportOfAnyKindFromTheGivenTime) {
  TBoard board = ReportingBoard();
  board.SetNodeFaults(TNodeFaults({}, {Silence(2, 6, After(250))}));
  board.Handle(Start());
  const std::vector<TSeen> seen = RunAndTake(board, 0, 599);
  for (TReportKind kind : {TReportKind::Position, TReportKind::Measurement, TReportKind::PWM}) {
    EXPECT_EQ(Of(seen, 2, 6, kind, [](int tick) { return tick < 250; }).size(), 3u);
    EXPECT_TRUE(Of(seen, 2, 6, kind, [](int tick) { return tick >= 250; }).empty());
    EXPECT_EQ(Of(seen, 1, 5, kind, Always).size(), 6u) << "the other node goes on";
  }
  EXPECT_EQ(board.ReportsProduced(), seen.size()) << "left-out reports are not numbered for the poll";
}

// Each round lasts 100 ms, one measurement per node; both on-demand faults act only in the round
// while the demand is set.
TEST(NodeFaults, FaultsOnDemandLastFromTheDemandToItsEnd) {
  TBoard board = ReportingBoard();
  board.SetNodeFaults(TNodeFaults({Heat(1, 5, OnDemand, 99, std::nullopt)}, {Silence(2, 6, OnDemand)}));
  board.Handle(Start());
  const auto runRound = [&](std::uint64_t from) { return RunAndTake(board, from, from + 99); };
  std::vector<TSeen> seen = runRound(0);
  EXPECT_NE(Of(seen, 1, 5, TReportKind::Measurement, Always).at(0).Temperature, 99);
  EXPECT_EQ(Of(seen, 2, 6, TReportKind::Measurement, Always).size(), 1u);
  board.SetFaultsDemanded(true);
  seen = runRound(100);
  EXPECT_EQ(Of(seen, 1, 5, TReportKind::Measurement, Always).at(0).Temperature, 99);
  EXPECT_TRUE(Of(seen, 2, 6, TReportKind::Measurement, Always).empty());
  board.SetFaultsDemanded(false);
  seen = runRound(200);
  EXPECT_NE(Of(seen, 1, 5, TReportKind::Measurement, Always).at(0).Temperature, 99);
  EXPECT_EQ(Of(seen, 2, 6, TReportKind::Measurement, Always).size(), 1u);
}

}  // namespace
