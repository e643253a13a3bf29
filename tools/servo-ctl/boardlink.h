// The board as one command of servo-ctl talks to it: the port opened by its
// name, the run session as the link's dispatcher (the window's own), and
// transactions whose failures end the command with the exit code that tells
// them: no answer 3, a refusal 1, a port that takes nothing 4.
#pragma once

#include <QString>
#include <optional>

#include "comm.h"
#include "exitcodes.h"
#include "records.h"
#include "runsession.h"
#include "transfer.h"

class TBoardLink {
 public:
  // `config` tells the session whether the board reports by itself; it
  // outlives the link.
  explicit TBoardLink(const TConfigStu& config);
  TBoardLink(const TBoardLink&) = delete;
  TBoardLink& operator=(const TBoardLink&) = delete;

  // Opens the port; raises ECtlError (ExitPortOrDatabase) with the cause
  // when it does not open.
  void Open(const QString& portName);

  TRunSession& Session() { return FSession; }
  TCommMod& Link() { return FLink; }
  const QString& PortName() const { return FPortName; }

  // The session's transactions, for the sequences; the first failure is
  // kept.
  TTransactFn Transact();
  // Raises the failure of the transaction that failed last.
  [[noreturn]] void RaiseFailure() const;

 private:
  struct TFailure {
    TTransactEnd End = TTransactEnd::NoAnswer;
    int Command = 0;
    std::uint32_t TimeoutMs = 0;
    QString Refusal;  // the text of the board's device error
  };

  TCommMod FLink;
  TRunSession FSession;
  QString FPortName;
  std::optional<TFailure> FFailure;
};

// The one-line message and exit code of a failed transaction of `command`;
// `refusal` is the text of the device error the board answered with.
ECtlError TransactError(TTransactEnd end, int command, std::uint32_t timeoutMs, const QString& refusal,
                        const QString& portName);
