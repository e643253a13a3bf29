// Soak: a run as the operator has it, against servo-board-sim reporting
// unasked at about the line's full rate, for a given time (600 s unless told
// otherwise). The database holds two nodes, ticked in the node list, so the
// charts keep a series of every kind for each, and a program that has the
// board read the position and the measurements of both every millisecond:
// 4,000 report frames a second of the 4,266 that 512000 baud carries. The
// shown window sends them to the board with its Program button and starts the
// run with its Start button; the reports go through the real dispatcher into
// the node list and the charts, which keep every point.
// Figures, every 10 s and at the end: reports handled, reports missing from
// the board's tick sequence, bytes the frame finder passed over, bytes lost
// to a full receive queue, the points the charts hold, the program's memory
// and its growth since Start per point held, and the program's CPU in the
// last 10 s; at the end the virtual board's CPU too, and the run file the
// program recorded. With --no-recording a regular file stands where the
// folder of the run files would go, so the recording stops at Start: run it
// both ways to see what recording costs. With SOAK_SCREENSHOTS naming a
// folder, the window is saved there at the end at 1280 x 780, as it shows
// (following.png) and with "Show all" on the current chart
// (current-show-all.png); run it under Xvfb for the real look.
// With --pwm-to-all the database holds 64 nodes, all ticked, and the board's
// program sends a PWM value to address 0 of bus 0 every millisecond, so
// that every node's PWM series gets a point from each report.
//   soak_bench [SECONDS] [--no-recording] [--pwm-to-all]   (SERVO_BOARD_SIM
//                names the simulator; by default the one of this build tree)
#include <qcustomplot.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "chartboard.h"
#include "comm.h"
#include "data.h"
#include "errordisplay.h"
#include "mainform.h"
#include "program.h"
#include "runrecording.h"
#include "schema.h"
#include "transact.h"
#include "windowcontrols.h"

namespace {

constexpr int SampleEveryMs = 10000;

// User and system CPU seconds of another process, from /proc/PID/stat.
double ChildCpuSeconds(qint64 pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Counts the reports and the ticks missing from each node's sequence of
// each kind (the board reports every node every millisecond).
class TReportTally {
 public:
  void Take(const TPayloadStu& p) {
    if (p.Head() != HeadReport) return;
    ++Reports;
    const TReport r = ReadReport(p);
    const int key = (r.Bus & 0xFF) << 16 | r.Addr << 8 | (r.Kind == TReportKind::Measurement ? 0 : r.KindByte);
    const auto last = FLastTick.find(key);
    if (last != FLastTick.end()) {
      const int step = static_cast<std::uint16_t>(r.Tick - last->second);
      if (step > 1 && step < 30000) Missing += static_cast<unsigned long long>(step - 1);
      if (step == 0 || step >= 30000) ++OutOfOrder;
    }
    FLastTick[key] = r.Tick;
  }

  unsigned long long Reports = 0;
  unsigned long long Missing = 0;
  unsigned long long OutOfOrder = 0;

 private:
  std::map<int, std::uint16_t> FLastTick;
};

// The window's controls by their names.
template <typename T>
T* Control(const char* name) {
  T* control = MainForm->findChild<T*>(QString::fromLatin1(name));
  if (!control) std::fprintf(stderr, "soak: the window has no %s\n", name);
  return control;
}

const char* const ChartNames[] = {"AngleChart", "CurrChart", "TempChart"};

struct TChartPoints {
  unsigned long long Points = 0;
  int Series = 0;
};

TChartPoints ChartPoints() {
  TChartPoints held;
  for (const char* name : ChartNames) {
    const QCustomPlot* chart = Control<QCustomPlot>(name);
    for (int i = 0; chart && i < chart->graphCount(); ++i) {
      held.Points += static_cast<unsigned long long>(SeriesAt(*chart, i)->Store().Count());
      ++held.Series;
    }
  }
  return held;
}

// The window counts as running while Stop is the button to press.
bool WindowRuns() {
  return !Control<QPushButton>("StartBtn")->isEnabled() && Control<QPushButton>("StopBtn")->isEnabled();
}

QString StatusLine() { return Control<QLabel>("BotPanel")->text(); }

constexpr int PWMNodeCount = 64;

// The nodes as AddTickedNodes numbers them: N0, N1, ... on the two buses in
// turn, addresses 1, 1, 2, 2, ...
std::vector<TNodeStu> NumberedNodes(int count) {
  std::vector<TNodeStu> nodes;
  for (int i = 0; i < count; ++i) nodes.push_back(MakeNode(QStringLiteral("N%1").arg(i), 1 + i % 2, 1 + i / 2));
  return nodes;
}

struct TSoakOptions {
  int Seconds = 600;
  bool Recording = true;
  bool PWMToAll = false;
};

bool ReadOptions(int argc, char** argv, TSoakOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-recording") {
      options.Recording = false;
    } else if (arg == "--pwm-to-all") {
      options.PWMToAll = true;
    } else if (i == 1 && std::atoi(argv[i]) > 0) {
      options.Seconds = std::atoi(argv[i]);
    } else {
      return false;
    }
  }
  return true;
}

// Memory grown since Start, per point the charts hold.
double BytesPerPoint(long grownKb, unsigned long long points) {
  return points == 0 ? 0.0 : grownKb * 1024.0 / static_cast<double>(points);
}

}  // namespace

void SaveScreenshots(const QString& folder) {
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  MainForm->resize(1280, 780);  // as an operator watching a long run has it
  QCoreApplication::processEvents();
  MainForm->grab().save(QDir(folder).filePath(QStringLiteral("following.png")));
  MainForm->Charts().ShowWholeRun(MainForm->Charts().CurrChart());
  QCoreApplication::processEvents();
  MainForm->grab().save(QDir(folder).filePath(QStringLiteral("current-show-all.png")));
  MainForm->Charts().FollowNewest(MainForm->Charts().CurrChart());
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TApplication app(argc, argv);
  TSoakOptions options;
  if (!ReadOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: soak_bench [SECONDS] [--no-recording] [--pwm-to-all]\n");
    return 2;
  }
  const int seconds = options.Seconds;
  const bool recording = options.Recording;
  SetErrorSink([](const QString& text) { std::fprintf(stderr, "soak: error shown: %s\n", qPrintable(text)); });
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  if (options.PWMToAll) {
    FillReportingDatabase(NumberedNodes(PWMNodeCount), PWMToEveryNodeEveryMillisecond());
  } else {
    FillReportingDatabase({MakeNode(QStringLiteral("Left"), 1, 5), MakeNode(QStringLiteral("Right"), 2, 6)});
  }
  if (!recording) QFile(QStringLiteral("runs")).open(QIODevice::WriteOnly);
  QProcess sim;
  sim.start(VirtualBoardProgram(), {"--com", "1", "--dir", dir.path()});
  if (!sim.waitForReadyRead(5000)) {
    std::fprintf(stderr, "soak: the virtual board did not start (%s)\n", qPrintable(VirtualBoardProgram()));
    return 1;
  }

  CreateProgramObjects();
  if (!MainForm || !CommMod->Uart.Active()) {
    std::fprintf(stderr, "soak: the program did not open COM1\n");
    return 1;
  }
  MainForm->Nodes().CheckFirstNodes(MainForm->Nodes().Count());
  for (const char* name : {"ProgramBtn", "StartBtn", "StopBtn"}) {
    if (!Control<QPushButton>(name)) return 1;
  }
  for (const char* name : ChartNames) {
    if (!Control<QCustomPlot>(name)) return 1;
  }
  if (!Control<QLabel>("BotPanel")) return 1;
  // The operator's window has long been painted when Start is pressed.
  MainForm->show();
  QElapsedTimer painting;
  painting.start();
  while (!MainForm->windowHandle()->isExposed() && painting.elapsed() < 5000) QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  TReportTally tally;
  CommMod->OnDispatch = [&tally](const TPayloadStu& p) {
    tally.Take(p);
    return MainForm->Session().DispatchPayload(p);
  };
  Control<QPushButton>("ProgramBtn")->click();
  if (!ProgramSucceeded(StatusLine())) {
    std::fprintf(stderr, "soak: Program failed: %s\n", qPrintable(StatusLine()));
    return 1;
  }
  Control<QPushButton>("StartBtn")->click();
  if (!WindowRuns()) {
    std::fprintf(stderr, "soak: Start failed: %s\n", qPrintable(StatusLine()));
    return 1;
  }
  const TChartPoints atStart = ChartPoints();
  std::printf("soak: %d series in the charts, %llu points at Start\n", atStart.Series, atStart.Points);

  const long startKb = ResidentKb();
  const double startCpu = ProcessCpuSeconds();
  const double startSimCpu = ChildCpuSeconds(sim.processId());
  double lastCpu = startCpu;
  double lastSeconds = 0;
  int samplesNotRunning = 0;
  QElapsedTimer clock;
  clock.start();
  QTimer sample;
  QObject::connect(&sample, &QTimer::timeout, [&] {
    const double s = clock.elapsed() / 1000.0;
    const double cpu = ProcessCpuSeconds();
    const long kb = ResidentKb();
    const TChartPoints held = ChartPoints();
    samplesNotRunning += !WindowRuns();
    std::printf(
        "%6.0f s: %llu reports, %llu missing, %llu bytes passed over, %llu lost to a full queue; "
        "%llu points held, RSS %ld kB (%+ld kB since Start, %.1f bytes per point); "
        "CPU %.1f%% of one core in the last %.0f s%s\n",
        s, tally.Reports, tally.Missing, static_cast<unsigned long long>(CommMod->RxBuffer().Skipped),
        static_cast<unsigned long long>(CommMod->Uart.LostBytes()), held.Points, kb, kb - startKb,
        BytesPerPoint(kb - startKb, held.Points), 100 * (cpu - lastCpu) / (s - lastSeconds), s - lastSeconds,
        WindowRuns() ? "" : "; the window is not running");
    std::fflush(stdout);
    lastCpu = cpu;
    lastSeconds = s;
  });
  sample.start(SampleEveryMs);
  QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
  app.exec();

  const double wall = clock.elapsed() / 1000.0;
  const double cpu = ProcessCpuSeconds() - startCpu;
  const double simCpu = ChildCpuSeconds(sim.processId()) - startSimCpu;
  const long endKb = ResidentKb();
  const TChartPoints held = ChartPoints();
  const bool ranToTheEnd = WindowRuns() && samplesNotRunning == 0;
  SaveScreenshots(qEnvironmentVariable("SOAK_SCREENSHOTS"));
  const bool recordedToTheEnd = MainForm->Recording().Recorder().Recording();
  const QString runFile = MainForm->Recording().Recorder().FileName();
  const std::int64_t dropped = MainForm->Recording().Recorder().DroppedPoints();
  Control<QPushButton>("StopBtn")->click();
  // Taken after Stop, like the tally, so that both count the same reports.
  const std::uint64_t lostBytes = CommMod->Uart.LostBytes();
  const std::uint64_t skippedBytes = CommMod->RxBuffer().Skipped;
  const bool stopped = !WindowRuns();
  const QString stopStatus = StatusLine();
  DestroyProgramObjects();
  const qint64 runFileBytes = runFile.isEmpty() ? 0 : QFileInfo(runFile).size();
  sim.terminate();
  sim.waitForFinished(5000);

  std::printf("soak of %.0f s, the shown window running against servo-board-sim reporting unasked:\n", wall);
  std::printf("  window running         %s from Start to the end\n", ranToTheEnd ? "yes" : "NO");
  std::printf("  reports handled        %llu (%.0f per second)\n", tally.Reports, tally.Reports / wall);
  std::printf("  reports missing        %llu (gaps in each node's tick sequence), %llu out of order\n", tally.Missing,
              tally.OutOfOrder);
  std::printf("  bytes passed over      %llu by the frame finder (no valid frame in them)\n",
              static_cast<unsigned long long>(skippedBytes));
  std::printf("  bytes lost             %llu to a full receive queue (the user-interface thread fell behind)\n",
              static_cast<unsigned long long>(lostBytes));
  std::printf("  points held            %llu in %d series of the charts (%.0f per second)\n", held.Points, held.Series,
              (held.Points - atStart.Points) / wall);
  std::printf("  resident memory        %ld kB at Start, %ld kB at the end (%+ld kB, %.1f bytes per point held)\n",
              startKb, endKb, endKb - startKb, BytesPerPoint(endKb - startKb, held.Points));
  std::printf("  CPU, program           %.1f s (%.1f%% of one core)\n", cpu, 100 * cpu / wall);
  std::printf("  CPU, virtual board     %.1f s (%.1f%% of one core)\n", simCpu, 100 * simCpu / wall);
  if (recording) {
    std::printf("  recording              %s to the end, %lld bytes in %s, %lld values dropped\n",
                recordedToTheEnd ? "went on" : "did NOT go on", static_cast<long long>(runFileBytes),
                qPrintable(QFileInfo(runFile).fileName()), static_cast<long long>(dropped));
  } else {
    std::printf("  recording              off\n");
  }
  std::printf("  Stop                   %s%s\n",
              stopped ? "the window stopped" : "the window did NOT stop: ", stopped ? "" : qPrintable(stopStatus));
  return ranToTheEnd && stopped ? 0 : 1;
}
