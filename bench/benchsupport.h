// What the benchmarks share: the process's CPU time, the virtual board's
// executable, a working directory where the program finds a fresh database
// and a COM1 that leads nowhere, a database whose board reports by itself,
// ticked nodes in the window and a full set of run limits.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data.h"
#include "insword.h"
#include "mainform.h"
#include "nodelistpanel.h"
#include "runlimits.h"
#include "schema.h"

// User and system CPU seconds of this process.
// What the status line says after a good Program: nothing, or that the
// board holds what was sent.
inline bool ProgramSucceeded(const QString& status) {
  return status.isEmpty() || status.startsWith(QStringLiteral("Program verified:"));
}

inline double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// SERVO_BOARD_SIM names the virtual board; by default the one of this build tree.
// A figure of this process from /proc/self/status in kB ("VmRSS:" the
// resident memory, "VmHWM:" its peak); -1 when it is not there.
inline long ProcessStatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string name(field);
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
  }
  return -1;
}

inline long ResidentKb() { return ProcessStatusKb("VmRSS:"); }

inline QString VirtualBoardProgram() {
  const QByteArray given = qgetenv("SERVO_BOARD_SIM");
  if (!given.isEmpty()) return QString::fromLocal8Bit(given);
  return QCoreApplication::applicationDirPath() + "/../tools/servo-board-sim/servo-board-sim";
}

// A fresh Korvane.mdb in the current directory, and COM1 linked to nowhere so
// that no real port is ever opened.
inline void PrepareWorkDirWithoutPort() {
  CreateDatabaseFile(QStringLiteral("Korvane.mdb"));
  QDir().mkpath(QStringLiteral("dosdevices"));
  QFile::link(QStringLiteral("/nonexistent/serial-port"), QStringLiteral("dosdevices/com1"));
}

// A program that has the board read the position and the measurements of
// every node every millisecond.
inline std::vector<TInsStu> ReadEveryMillisecond() {
  const auto word = [](unsigned type, std::uint16_t value) { return TInsStu{MakeInsWord(type, 0, 0, value).Word}; };
  return {word(InsReadPos, 0), word(InsReadMea, 0), word(InsDelay, 1), word(InsSetCount, 2), word(InsGoto, 0)};
}

// A program that has the board send a PWM value to every node (bus 0,
// address 0) every millisecond, the value going up and down by 5 degrees a
// step between -80 and 80 degrees.
inline std::vector<TInsStu> PWMToEveryNodeEveryMillisecond() {
  std::vector<TInsStu> program;
  const auto send = [&program](int tenths) {
    program.push_back({MakeInsWord(InsSendPWM, 0, 0, static_cast<std::uint16_t>(tenths)).Word});
    program.push_back({MakeInsWord(InsDelay, 0, 0, 1).Word});
  };
  for (int tenths = -800; tenths < 800; tenths += 50) send(tenths);
  for (int tenths = 800; tenths > -800; tenths -= 50) send(tenths);
  program.push_back({MakeInsWord(InsSetCount, 0, 0, 2).Word});
  program.push_back({MakeInsWord(InsGoto, 0, 0).Word});
  return program;
}

// A Korvane.mdb in the current directory with the given nodes on COM1, the
// board reporting by itself (PWM values too), and the given program.
inline void FillReportingDatabase(const std::vector<TNodeStu>& nodes,
                                  std::vector<TInsStu> program = ReadEveryMillisecond()) {
  CreateDatabaseFile(QStringLiteral("Korvane.mdb"));
  TDataMod store;
  store.DataModuleCreate();
  store.UpdateCOMPort(QStringLiteral("COM1"));
  store.UpdateAutoRpt(true);
  store.UpdatePWMRpt(true);
  for (TNodeStu node : nodes) store.InsertNode(node);
  store.WriteInsts(program.data(), static_cast<std::int32_t>(program.size()));
}

// `count` nodes N0, N1, ... in the window's list, on the two buses in turn
// (addresses 1, 1, 2, 2, ...), all ticked.
inline void AddTickedNodes(int count) {
  for (int i = 0; i < count; ++i) {
    auto node = std::make_unique<TNodeStu>();
    node->NodeName = QStringLiteral("N%1").arg(i);
    node->Channel = 1 + i % 2;
    node->Addr = 1 + i / 2;
    MainForm->Nodes().NodeRowAdd(std::move(node));
  }
  MainForm->Nodes().CheckFirstNodes(count);
}

// Every limit on by default, and an override of the temperature for every
// other one of `count` nodes numbered as AddTickedNodes does.
inline TLimitSet EveryLimit(int count, int maxTemp) {
  TLimitSet limits;
  limits.Default.MaxTemp = maxTemp;
  limits.Default.MaxCurrent = 3.0;
  limits.Default.SilenceMs = 60000;
  limits.Default.Consecutive = 3;
  for (int node = 0; node < count; node += 2) {
    TNodeLimits over;
    over.Bus = 1 + node % 2;
    over.Addr = 1 + node / 2;
    over.Values.MaxTemp = 90;
    limits.Overrides.push_back(over);
  }
  return limits;
}
