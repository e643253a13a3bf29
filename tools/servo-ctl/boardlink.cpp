/*
 * Turns the board's transactions into the errors that end a command. The constructor hands the
 * link's dispatch and end-of-frames callbacks to the run session, and Open must succeed before any
 * transaction. Each transaction goes through the lambda of Transact, which records a failed one
 * with its command code, time-out and the board's device error text. RaiseFailure turns that
 * record, with the port name, into a one-line message and exit code through TransactError.
 */
#include "boardlink.h"

#include "frame.h"

namespace {

// Names request codes for messages; a code not listed reads as "a request", as in "no answer from
// the board on COM3 to a request within 500 ms".
const char* CommandName(int code) {
  switch (code) {
    case CmdLoadBegin:
      return "LoadBegin";
    case CmdGetCounts:
      return "GetCounts";
    case CmdSetBusConfig:
      return "SetBusConfig";
    case CmdGetBusConfig:
      return "GetBusConfig";
    case CmdGetNode:
      return "GetNode";
    case CmdAddNode:
      return "AddNode";
    case CmdStart:
      return "Start";
    case CmdStop:
      return "Stop";
    case CmdSetInst:
      return "SetInst";
    case CmdGetInst:
      return "GetInst";
    case CmdErase:
      return "Erase";
    case CmdStore:
      return "Store";
    default:
      return "a request";
  }
}

// Port errors may span lines, and every message on standard error must stay on one line.
QString OneLine(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char(' ')); }

}  // namespace

ECtlError TransactError(TTransactEnd end, int command, std::uint32_t timeoutMs, const QString& refusal,
                        const QString& portName) {
  const QString name = QLatin1String(CommandName(command));
  // NotSent gives exit 4 and Refused gives exit 1. NoAnswer, Answered and any value outside the
  // enum all reach the no-answer message (exit 3) after the switch.
  switch (end) {
    case TTransactEnd::NotSent:
      return {ExitPortOrDatabase, QStringLiteral("%1: %2 could not be sent").arg(portName, name)};
    case TTransactEnd::Refused:
      return {ExitDifferent, QStringLiteral("the board refused %1: %2").arg(name, refusal)};
    case TTransactEnd::NoAnswer:
    case TTransactEnd::Answered:
      break;
  }
  return {ExitNoAnswer,
          QStringLiteral("no answer from the board on %1 to %2 within %3 ms").arg(portName, name).arg(timeoutMs)};
}

// FLink is declared before FSession, so the link exists when the session is built on it. The
// callbacks capture this, which is why the class cannot be copied.
TBoardLink::TBoardLink(const TConfigStu& config) : FSession(FLink, config) {
  FLink.OnDispatch = [this](const TPayloadStu& payload) { return FSession.DispatchPayload(payload); };
  FLink.OnFramesDispatched = [this] { FSession.FramesDispatched(); };
}

void TBoardLink::Open(const QString& portName) {
  FPortName = portName;
  if (FLink.OpenPort(portName)) return;
  const TPortOpenError& error = FLink.OpenError();
  // An open that fails with an empty message is reported as a name that is no port rather than as
  // a system error.
  if (error.Message.isEmpty())
    throw ECtlError(ExitPortOrDatabase,
                    QStringLiteral("'%1' is no port name (COM and a number, or a device path)").arg(portName));
  throw ECtlError(ExitPortOrDatabase, QStringLiteral("%1: %2").arg(portName, OneLine(error.Whole())));
}

TTransactFn TBoardLink::Transact() {
  return [this](const TPayloadStu& request, TPayloadStu& answer, std::uint32_t timeoutMs) {
    // Each failed transaction replaces the record, so RaiseFailure reports the most recent one.
    if (FSession.Transact(request, answer, timeoutMs)) return true;
    FFailure = TFailure{FSession.LastTransactEnd(), request.Code(), timeoutMs,
                        QString::fromUtf8(DeviceErrorText(answer.S8(1)))};
    return false;
  };
}

void TBoardLink::RaiseFailure() const {
  // A sequence that stopped with no failed transaction recorded is reported as no answer (exit 3).
  if (!FFailure) throw ECtlError(ExitNoAnswer, QStringLiteral("the board did not take the sequence"));
  throw TransactError(FFailure->End, FFailure->Command, FFailure->TimeoutMs, FFailure->Refusal, FPortName);
}
