// The whole-process wall time of `servo-ctl program` with 64 nodes and 256
// words against servo-board-sim on a pseudo-terminal, from the start of the
// process to its end: with the read-back (the default) and with --no-verify,
// the median, the fastest and the slowest of ROUNDS runs each (10 by
// default), and the transactions per second of the median.
//
//   build/bench/ctl_bench [ROUNDS]
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "boardprocess.h"
#include "data.h"
#include "schema.h"
#include "setupstore.h"

namespace {

constexpr int NodeCount = 64;

TSetup FullSetup() {
  TSetup setup;
  setup.Config = DefaultConfig();
  for (int i = 0; i < NodeCount; ++i) {
    const int bus = i < NodeCount / 2 ? 1 : 2;
    setup.Nodes.push_back(MakeNode(QStringLiteral("Node%1").arg(i + 1), bus, i % (NodeCount / 2) + 1, 60, 50));
  }
  for (int i = 0; i < MaxInsCount; ++i)
    setup.Words.push_back(TInsStu{0x0001'0011u + (static_cast<std::uint32_t>(i % 32 + 1) << 8)});
  return setup;
}

// Milliseconds from the start of the process to its end; negative when it
// failed.
double RunMs(const QString& dir, const QStringList& args) {
  QProcess process;
  process.setWorkingDirectory(dir);
  const auto start = std::chrono::steady_clock::now();
  process.start(QStringLiteral(SERVO_CTL_PATH), args);
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    std::fprintf(stderr, "servo-ctl %s: %s\n", qPrintable(args.join(' ')), process.readAllStandardError().constData());
    return -1;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool Report(const char* what, const QString& dir, const QStringList& args, int rounds, int transactions) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const double ms = RunMs(dir, args);
    if (ms < 0) return false;
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("%-34s median %7.1f ms  fastest %7.1f ms  slowest %7.1f ms  (%d transactions, %.0f per second)\n", what,
              median, times.front(), times.back(), transactions, transactions / median * 1000.0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  setenv("SERVO_BOARD_SIM", SERVO_BOARD_SIM_PATH, 0);
  QTemporaryDir dir;
  const QString database = dir.filePath(QStringLiteral("Korvane.mdb"));
  CreateDatabaseFile(database);
  {
    TDataMod store(nullptr, database);
    store.DataModuleCreate();
    ReplaceSetup(store, FullSetup());
  }
  const TBoardProcess board(dir.path(), 1);
  const int programmed = 3 + NodeCount + MaxInsCount;
  const int readBack = 3 + NodeCount + MaxInsCount;
  std::printf("servo-ctl program, %d nodes and %d words, %d rounds\n", NodeCount, MaxInsCount, rounds);
  const bool ok =
      Report("program (with the read-back)", dir.path(), {"program", "--quiet"}, rounds, programmed + readBack) &&
      Report("program --no-verify", dir.path(), {"program", "--no-verify", "--quiet"}, rounds, programmed) &&
      Report("verify", dir.path(), {"verify", "--quiet"}, rounds, readBack);
  return ok ? 0 : 1;
}
