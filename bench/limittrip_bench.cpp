// Figures of the run limits in the real main window (offscreen):
//  - trip latency: the shown window runs against servo-board-sim, which
//    reports every node's position and measurements every millisecond
//    unasked (about the line's full rate) and heats a node on demand
//    (SIGUSR1) above the temperature limit. For each of 100 trips: Start,
//    heat (every other trip 50 ms after Start, the others 300 ms after, once
//    the reader gathers the stream), wait for the window to stop the board,
//    cool (SIGUSR2); the figures come for each half apart. The time
//    from the crossing report to the Stop is read from the board's own frame
//    log, stamped to the microsecond: the first report of the heated node
//    over the limit after each Start, and the first Stop request after it;
//    and the program's own part of it by its clock: from that report handed
//    to the dispatcher to the Stop about to be sent.
//  - the cost of the checks on the report path: reports through the
//    dispatcher (DispatchPayload -> HandleReport, listeners and checks) with
//    64 ticked nodes during a run without limits and during one with every
//    limit set (a default and 32 overrides), the values below the limits so
//    that every report is checked all the way; and what the difference costs
//    at the line's full rate of 4,266 reports a second.
//   limittrip_bench [TRIPS]   (100 unless told otherwise; SERVO_BOARD_SIM
//                              names the simulator, by default the one of
//                              this build tree)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "benchsupport.h"
#include "comm.h"
#include "data.h"
#include "errordisplay.h"
#include "insword.h"
#include "mainform.h"
#include "nodelistpanel.h"
#include "program.h"
#include "runsession.h"
#include "windowcontrols.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr int HeatedBus = 1;
constexpr int HeatedAddr = 5;
constexpr int HeatedTemp = 95;
constexpr int TempLimit = 80;
constexpr int FullRateReports = 4266;  // 512000 baud, 12-byte frames of 10 bits a byte
constexpr int NodeCount = 64;
constexpr int MeasuredReports = 20000;
constexpr int Runs = 9;

// Two nodes on COM1, the board reporting by itself, a temperature limit for
// every node.
void FillDatabase() {
  FillReportingDatabase(
      {MakeNode(QStringLiteral("Grip"), HeatedBus, HeatedAddr), MakeNode(QStringLiteral("Wrist"), 2, 6)});
  TDataMod store;
  store.DataModuleCreate();
  TLimitSet limits;
  limits.Default.MaxTemp = TempLimit;
  store.WriteLimits(limits);
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

struct TLogLine {
  double Ms = 0;
  bool Received = false;
  std::uint8_t Payload[8] = {};
};

// "1234.567 rx FE AC 02 00 00 00 00 00 00 00 02 0A"
std::vector<TLogLine> ReadFrameLog(const QString& path) {
  std::vector<TLogLine> lines;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return lines;
  for (const QByteArray& text : file.readAll().split('\n')) {
    const QList<QByteArray> fields = text.split(' ');
    if (fields.size() != 14) continue;
    TLogLine line;
    line.Ms = fields[0].toDouble();
    line.Received = fields[1] == "rx";
    for (int i = 0; i < 8; ++i) line.Payload[i] = static_cast<std::uint8_t>(fields[4 + i].toUInt(nullptr, 16));
    lines.push_back(line);
  }
  return lines;
}

bool IsRequest(const TLogLine& line, std::uint8_t code) { return line.Received && line.Payload[0] == code; }

bool IsCrossingReport(const TLogLine& line) {
  return !line.Received && line.Payload[0] == HeadReport && static_cast<std::int8_t>(line.Payload[1]) > TempLimit &&
         line.Payload[2] == HeatedBus && line.Payload[3] == HeatedAddr;
}

// Milliseconds from each run's first crossing report to the Stop after it.
std::vector<double> TripLatencies(const std::vector<TLogLine>& log) {
  std::vector<double> latencies;
  auto at = log.begin();
  while ((at = std::find_if(at, log.end(), [](const TLogLine& l) { return IsRequest(l, CmdStart); })) != log.end()) {
    const auto crossing = std::find_if(at, log.end(), IsCrossingReport);
    const auto stop = std::find_if(crossing, log.end(), [](const TLogLine& l) { return IsRequest(l, CmdStop); });
    if (stop == log.end()) break;
    latencies.push_back(stop->Ms - crossing->Ms);
    at = stop;
  }
  return latencies;
}

// Trips in turn heat their node soon after Start, while the reader still
// takes every byte at once after Start's answer, and later, once it gathers
// the stream of reports for a moment at a time.
constexpr int ReportsBeforeHeatMs[] = {50, 300};

std::vector<double> EveryOther(const std::vector<double>& values, int first) {
  std::vector<double> taken;
  for (std::size_t i = static_cast<std::size_t>(first); i < values.size(); i += 2) taken.push_back(values[i]);
  return taken;
}

void PrintSpread(const char* what, std::vector<double> values, const char* unit) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  const auto at = [&](double q) { return values[static_cast<std::size_t>(q * (values.size() - 1))]; };
  std::printf("%s over %zu: median %.3f %s, 90%% %.3f %s, max %.3f %s (min %.3f)\n", what, values.size(), at(0.5), unit,
              at(0.9), unit, values.back(), unit, values.front());
}

using TInProcessTimes = std::shared_ptr<std::vector<double>>;

// The program's own part of a trip, by the steady clock: from the crossing
// report handed to the dispatcher to the Stop request about to be sent
// (the status line's "Wait response..." comes right before it).
TInProcessTimes TimeTheProgramsPart(TRunSession& session) {
  auto times = std::make_shared<std::vector<double>>();
  auto crossingAt = std::make_shared<std::optional<TClock::time_point>>();
  const std::function<bool(const TPayloadStu&)> dispatch = CommMod->OnDispatch;
  CommMod->OnDispatch = [dispatch, crossingAt, &session](const TPayloadStu& p) {
    const TReport r = ReadReport(p);
    const bool crossing = p.Head() == HeadReport && r.Kind == TReportKind::Measurement && r.Temperature > TempLimit &&
                          r.Bus == HeatedBus && r.Addr == HeatedAddr;
    if (crossing && session.Running() && !session.Trip() && !*crossingAt) *crossingAt = TClock::now();
    return dispatch(p);
  };
  const std::function<void(const QString&)> show = session.ShowStatus;
  session.ShowStatus = [show, crossingAt, times](const QString& text) {
    if (*crossingAt && text == WaitResponseText()) {
      times->push_back(std::chrono::duration<double, std::milli>(TClock::now() - **crossingAt).count());
      crossingAt->reset();
    }
    show(text);
  };
  return times;
}

bool Click(const char* name) {
  auto* button = MainForm->findChild<QPushButton*>(QString::fromLatin1(name));
  if (!button || !button->isEnabled()) return false;
  button->click();
  return true;
}

int MeasureTripLatency(const QString& dir, int trips) {
  FillDatabase();
  const QString logPath = QDir(dir).filePath(QStringLiteral("frames.log"));
  QProcess sim;
  const QString heat = QStringLiteral("%1:%2:usr1:%3:").arg(HeatedBus).arg(HeatedAddr).arg(HeatedTemp);
  sim.start(VirtualBoardProgram(), {"--com", "1", "--dir", dir, "--log", logPath, "--log-times", "--heat", heat});
  if (!sim.waitForReadyRead(5000)) {
    std::fprintf(stderr, "limittrip: the virtual board did not start (%s)\n", qPrintable(VirtualBoardProgram()));
    return 1;
  }
  CreateProgramObjects();
  if (!MainForm || !CommMod->Uart.Active()) {
    std::fprintf(stderr, "limittrip: the program did not open COM1\n");
    return 1;
  }
  MainForm->show();
  WaitFor([] { return MainForm->windowHandle()->isExposed(); }, 5000);
  if (!Click("ProgramBtn") || !ProgramSucceeded(Ctl::BotPanel()->text())) {
    std::fprintf(stderr, "limittrip: Program failed: %s\n", qPrintable(Ctl::BotPanel()->text()));
    return 1;
  }
  TRunSession& session = MainForm->Session();
  const TInProcessTimes inProcess = TimeTheProgramsPart(session);
  int done = 0;
  for (int attempt = 0; done < trips && attempt < trips * 2; ++attempt) {
    if (!Click("StartBtn") || !session.Running()) continue;  // an answer lost to a busy machine
    // Reports below the limit first: every other trip for longer than the
    // reader takes bytes at once after an answer, so that it gathers the
    // stream by then, as in a long run.
    WaitFor([] { return false; }, ReportsBeforeHeatMs[done % 2]);
    ::kill(static_cast<pid_t>(sim.processId()), SIGUSR1);
    const bool tripped = WaitFor([&] { return session.Trip() && !session.Running(); }, 5000);
    ::kill(static_cast<pid_t>(sim.processId()), SIGUSR2);
    if (!tripped) {
      std::fprintf(stderr, "limittrip: no trip: %s\n", qPrintable(Ctl::BotPanel()->text()));
      return 1;
    }
    ++done;
  }
  DestroyProgramObjects();
  sim.terminate();
  sim.waitForFinished(5000);
  std::printf("trip latency, window shown, board reporting 4,000 frames/s unasked, from the board's frame log:\n");
  const std::vector<double> latencies = TripLatencies(ReadFrameLog(logPath));
  for (int kind = 0; kind < 2; ++kind) {
    std::printf(" heated %d ms after Start (%s):\n", ReportsBeforeHeatMs[kind],
                kind == 0 ? "the reader still takes bytes at once" : "the reader gathers the stream");
    PrintSpread("  crossing report sent -> Stop received, trips", EveryOther(latencies, kind), "ms");
    PrintSpread("  in the program: crossing report dispatched -> Stop sent, trips", EveryOther(*inProcess, kind), "ms");
  }
  return 0;
}

// 64 nodes, each reporting its position, measurements and PWM in turn,
// below every limit.
class TReportStream {
 public:
  TPayloadStu Next() {
    const int node = FCount % NodeCount;
    const int bus = 1 + node % 2;
    const int addr = 1 + node / 2;
    const int kind = (FCount / NodeCount) % 3;
    ++FCount;
    ++FTick;
    return MakeReport(kind == 0 ? ReportKindPos : kind == 1 ? 40 : ReportKindPWM, bus, addr, FTick, 120);
  }

 private:
  long FCount = 0;
  std::uint16_t FTick = 0;
};

// Microseconds per report through the dispatcher, the best and the median
// of several runs, with the limits in force during a run of every node.
std::pair<double, double> MicrosecondsPerReport(TReportStream& stream, const TLimitSet& limits) {
  TLimitChecker& checker = MainForm->Session().Limits();
  checker.SetLimits(limits);
  std::vector<std::pair<int, int>> watched;
  for (int node = 0; node < NodeCount; ++node) watched.emplace_back(1 + node % 2, 1 + node / 2);
  std::vector<double> runs;
  for (int run = 0; run < Runs; ++run) {
    checker.Start(watched);
    const auto start = TClock::now();
    for (int i = 0; i < MeasuredReports; ++i) MainForm->Session().DispatchPayload(stream.Next());
    runs.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count() / MeasuredReports);
    checker.Stop();
    QCoreApplication::processEvents();  // the queued redraws of the run
  }
  std::sort(runs.begin(), runs.end());
  return {runs.front(), runs[runs.size() / 2]};
}

int MeasureCheckCost() {
  PrepareWorkDirWithoutPort();
  CreateProgramObjects();
  if (!MainForm) return 1;
  MainForm->resize(1280, 800);
  MainForm->show();
  AddTickedNodes(NodeCount);
  TReportStream stream;
  MicrosecondsPerReport(stream, TLimitSet());  // warm up
  // Alternated, so that a busy spell of the shared machine hits both alike.
  std::vector<std::pair<double, double>> without, with;
  for (int round = 0; round < 3; ++round) {
    without.push_back(MicrosecondsPerReport(stream, TLimitSet()));
    with.push_back(MicrosecondsPerReport(stream, EveryLimit(NodeCount, TempLimit)));
  }
  const auto best = [](const std::vector<std::pair<double, double>>& r) {
    return std::min_element(r.begin(), r.end())->first;
  };
  const double off = best(without), on = best(with);
  std::printf("report path, 64 ticked nodes, %d reports a run, best of %d runs x 3 rounds:\n", MeasuredReports, Runs);
  for (int round = 0; round < 3; ++round) {
    std::printf("  round %d: without limits %.3f us (median %.3f), every limit %.3f us (median %.3f) per report\n",
                round + 1, without[round].first, without[round].second, with[round].first, with[round].second);
  }
  std::printf("  best: without limits %.3f us, every limit %.3f us per report: %+.3f us (%+.1f%%)\n", off, on, on - off,
              100 * (on - off) / off);
  std::printf("  at the line's full rate of %d reports/s the checks take %.3f%% of one core\n", FullRateReports,
              100 * (on - off) * FullRateReports / 1e6);
  DestroyProgramObjects();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TApplication app(argc, argv);
  const int trips = argc > 1 ? std::atoi(argv[1]) : 100;
  if (trips <= 0) {
    std::fprintf(stderr, "usage: limittrip_bench [TRIPS]\n");
    return 2;
  }
  SetErrorSink([](const QString& text) { std::fprintf(stderr, "limittrip: error shown: %s\n", qPrintable(text)); });
  {
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    if (const int failed = MeasureTripLatency(dir.path(), trips)) return failed;
  }
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  return MeasureCheckCost();
}
