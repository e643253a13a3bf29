// Program (without and with its read-back) and Load of 64 nodes and 256
// words through the real window, the
// link module and a pseudo-terminal, against servo-board-sim. Every round
// starts from the same state: a fresh database with the 64 nodes and the
// 256 words, and a fresh window (Load adds the nodes it reads to the list).
// The transactions counted are the requests the board received, from its
// frame log. Figures: wall time, time per transaction and this process's
// CPU time. A pseudo-terminal moves bytes without the line's pace, so the
// wall time here is the software time; a real line adds at least 24 bytes
// of 10 bits at 512000 baud per transaction, which is printed beside it.
//   transfer_bench [ROUNDS]   (SERVO_BOARD_SIM names the simulator; by
//                              default the one of this build tree)
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>

#include "benchsupport.h"
#include "comm.h"
#include "data.h"
#include "errordisplay.h"
#include "mainform.h"
#include "program.h"
#include "schema.h"

namespace {

constexpr int NodeCount = 64;
constexpr double LineMsPerTransaction = 24.0 * 10 * 1000 / 512000;

void FillDatabase() {
  QFile::remove(QStringLiteral("Korvane.mdb"));
  CreateDatabaseFile(QStringLiteral("Korvane.mdb"));
  TDataMod store;
  store.DataModuleCreate();
  store.UpdateCOMPort(QStringLiteral("COM1"));
  for (int i = 0; i < NodeCount; ++i) {
    TNodeStu node = MakeNode(QStringLiteral("n%1").arg(i), 1 + i % 2, i + 1);
    store.InsertNode(node);
  }
  TInsStu words[MaxInsCount];
  for (int i = 0; i < MaxInsCount; ++i) words[i].Word = 0x00640009u + (std::uint32_t(i) << 24);
  store.WriteInsts(words, MaxInsCount);
}

// The requests the board has received so far: the "rx" lines of its frame log.
class TBoardRequests {
 public:
  explicit TBoardRequests(const QString& log) : FLog(log) {}

  // The requests received since the last call.
  int Since() {
    QFile log(FLog);
    if (!log.open(QIODevice::ReadOnly)) return -1;
    int total = 0;
    for (const QByteArray& line : log.readAll().split('\n')) total += line.startsWith("rx ");
    const int since = total - FCounted;
    FCounted = total;
    return since;
  }

 private:
  QString FLog;
  int FCounted = 0;
};

template <typename T>
T* Control(const char* name) {
  return MainForm->findChild<T*>(QString::fromLatin1(name));
}

// Sets the Verify box as the operator does.
void SetVerify(bool on) {
  QCheckBox* box = Control<QCheckBox>("VerifyCheck");
  if (box->isChecked() != on) box->click();
}

void Measure(const char* name, const char* button, TBoardRequests& requests) {
  requests.Since();
  QElapsedTimer wall;
  const double cpu0 = ProcessCpuSeconds();
  wall.start();
  Control<QPushButton>(button)->click();
  const double ms = wall.nsecsElapsed() / 1e6;
  const double cpuMs = (ProcessCpuSeconds() - cpu0) * 1000;
  const int transactions = requests.Since();
  const QString status = Control<QLabel>("BotPanel")->text();
  std::printf("%-15s %4d transactions: %7.1f ms wall, %6.3f ms each, CPU %6.1f ms (a real line adds %.0f ms); %s\n",
              name, transactions, ms, ms / transactions, cpuMs, transactions * LineMsPerTransaction,
              status.isEmpty() ? "done" : qPrintable(status));
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  SetErrorSink([](const QString& text) { std::fprintf(stderr, "error: %s\n", qPrintable(text)); });
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  const QString log = dir.filePath(QStringLiteral("frames.log"));
  QProcess board;
  board.start(VirtualBoardProgram(), {"--com", "1", "--dir", dir.path(), "--log", log});
  if (!board.waitForReadyRead(5000)) {
    std::fprintf(stderr, "the virtual board did not start\n");
    return 1;
  }
  TBoardRequests requests(log);
  std::printf(
      "Program, Program with verification and Load, %d nodes and %d words, against servo-board-sim on a "
      "pseudo-terminal\n",
      NodeCount, MaxInsCount);
  for (int round = 0; round < rounds; ++round) {
    FillDatabase();
    CreateProgramObjects();
    if (!CommMod->Uart.Active()) {
      std::fprintf(stderr, "the port did not open\n");
      return 1;
    }
    const int nodes = Control<QTreeWidget>("NodeList")->topLevelItemCount();
    SetVerify(false);
    Measure("Program", "ProgramBtn", requests);
    SetVerify(true);
    Measure("Program+verify", "ProgramBtn", requests);
    Measure("Load", "LoadBtn", requests);
    std::printf("                the list held %d nodes before Load and %d after\n", nodes,
                Control<QTreeWidget>("NodeList")->topLevelItemCount());
    DestroyProgramObjects();
  }
  board.terminate();
  board.waitForFinished(5000);
  return 0;
}
