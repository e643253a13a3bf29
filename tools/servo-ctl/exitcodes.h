// The exit codes of servo-ctl, and the error that ends a command with one of
// them and a one-line message for standard error.
#pragma once

#include <QString>

#include "exception.h"

enum TExitCode : int {
  ExitDone = 0,
  ExitDifferent = 1,  // a difference, a refusal of the board, a limit tripped while monitoring
  ExitUsage = 2,
  ExitNoAnswer = 3,  // the board did not answer within the time-out
  ExitPortOrDatabase = 4,
};

class ECtlError : public Exception {
 public:
  ECtlError(TExitCode code, const QString& message) : Exception(message), FCode(code) {}
  TExitCode Code() const { return FCode; }

 private:
  TExitCode FCode;
};
