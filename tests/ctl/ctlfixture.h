// servo-ctl run as a process in a temporary working directory, against
// servo-board-sim on COM1 there, with database files the test makes through
// the store. The set-up used: three nodes named as Load names them (so that
// a file loaded from the board equals the source), bus settings other than a
// new file's, and a program that swings the nodes and reads their positions
// and measurements.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "../sim/simwords.h"
#include "boardprocess.h"
#include "data.h"
#include "schema.h"
#include "setupfile.h"
#include "setupstore.h"
#include "testsupport.h"

inline TSetup SwingSetup() {
  TSetup setup;
  setup.Config = DefaultConfig();
  setup.Config.CANBaud = 4;
  setup.Config.RS485Baud = 3;
  setup.Config.Pri = 8;
  setup.Config.IsExtID = true;
  setup.Config.PWMRpt = true;
  setup.Nodes = {MakeNode("Node1", 1, 5, 60, 50), MakeNode("Node2", 1, 7, 60, 50), MakeNode("Node3", 2, 9, 60, 50)};
  setup.Words = {TInsStu{SetCount(0, 60000)}};
  for (int pwm : {300, -300}) {
    for (const TNodeStu& n : setup.Nodes) setup.Words.push_back(TInsStu{SendPWM(n.Channel, n.Addr, pwm)});
    setup.Words.push_back(TInsStu{Delay(50)});
    for (const TNodeStu& n : setup.Nodes) setup.Words.push_back(TInsStu{ReadPos(n.Channel, n.Addr)});
    for (const TNodeStu& n : setup.Nodes) setup.Words.push_back(TInsStu{ReadMea(n.Channel, n.Addr)});
  }
  setup.Words.push_back(TInsStu{Goto(0, 1)});
  setup.Words.push_back(TInsStu{End()});
  return setup;
}

class TCtlFixture : public ::testing::Test {
 protected:
  QString File(const QString& name) const { return Dir.filePath(name); }

  // A new database file holding `setup`.
  void MakeDatabase(const QString& name, const TSetup& setup) {
    CreateDatabaseFile(File(name));
    TDataMod store(nullptr, File(name));
    store.DataModuleCreate();
    ReplaceSetup(store, setup);
  }

  void StartBoard(const QStringList& options = {}) {
    Board.reset();
    Board = std::make_unique<TBoardProcess>(Dir.path(), 1, options);
  }

  TProcessRun Ctl(const QStringList& args) const { return RunProcess(CtlPath(), args, Dir.path()); }

  static QString CtlPath() { return qEnvironmentVariable("SERVO_CTL"); }

  QTemporaryDir Dir;
  std::unique_ptr<TBoardProcess> Board;
};

inline std::string Describe(const TProcessRun& run) {
  return QStringLiteral("exit %1, out: %2, err: %3").arg(run.ExitCode).arg(run.Out, run.Err).toStdString();
}
