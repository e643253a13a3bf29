#include "runsession.h"

#include <QCoreApplication>
#include <QEvent>

#include "comm.h"
#include "textlog.h"
#include "timebase.h"
#include "transact.h"

namespace {

// Posted to the session when a limit trips, for a trip that the link does
// not follow with FramesDispatched (one seen on a tick, or among the frames
// of a wait for an answer). Its priority puts it before the events posted
// after it; the events that already wait in the pass of the event loop that
// posts it still come first, among them the window's repaint.
const QEvent::Type StopForLimitEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

const QString& WaitResponseText() {
  static const QString text = QStringLiteral("Wait response...");
  return text;
}

TRunSession::TRunSession(TCommMod& link, const TConfigStu& config, QObject* owner)
    : QObject(owner), FLink(link), FConfig(config), FTimeBase(Clock()) {
  FRunTimer.setObjectName(QStringLiteral("RunTimer"));
  FRunTimer.setInterval(RunTimerInterval);
  connect(&FRunTimer, &QTimer::timeout, this, &TRunSession::RunTimerTimer);
}

bool TRunSession::event(QEvent* event) {
  if (event->type() != StopForLimitEvent) return QObject::event(event);
  StopForLimit();
  return true;
}

void TRunSession::AddReportListener(TReportListener* listener) { FListeners.push_back(listener); }

bool TRunSession::Transact(const TPayloadStu& request, TPayloadStu& answer, std::uint32_t timeoutMs) {
  ShowPassingStatus(WaitResponseText());
  FLastTransactEnd = TransactTo(FLink, request, answer, timeoutMs);
  return FLastTransactEnd == TTransactEnd::Answered;
}

bool TRunSession::RunCommand(TCommand command) {
  TPayloadStu answer;
  return Transact(MakeRequest(command), answer, RunCommandTimeoutMs);
}

// The answer to Start has already restarted the time base when the
// transaction returns. The limits are checked from here on: a node that is
// over a limit now trips with its first report.
bool TRunSession::Start() {
  if (!RunCommand(CmdStart)) return false;
  BeginRun();
  return true;
}

void TRunSession::Follow() {
  FClockUnset = true;
  BeginRun();
}

void TRunSession::BeginRun() {
  FPoll.Begin(FConfig.AutoRpt ? 0 : PollSizeFor(NodeCount()));
  if (FTrip) ForgetTrip();
  FLimits.Start(WatchedNodes());
  SetRunning(true);
}

bool TRunSession::Stop() {
  if (!RunCommand(CmdStop)) return false;
  SetRunning(false);
  return true;
}

// Whatever Stop ended the run (the button's, or a trip's sent again) is the
// answer a pending trip waited for.
void TRunSession::SetRunning(bool running) {
  FRunning = running;
  if (!running) {
    FRunTimer.stop();
    FLimits.Stop();
  } else if (!FRunTimer.isActive()) {
    FRunTimer.start();
  }
  emit RunningChanged(running);
  if (!running && FStopPending) {
    SetStopPending(false);
    LogLimitEvent(LimitStopLogLine(*FTrip, QDateTime::currentDateTime(), true));
    ShowTripStatus();
  }
}

// After a trip nothing is polled any more: the run is ending.
void TRunSession::RunTimerTimer() {
  if (!FRunning) return;
  emit Ticked();
  if (FStopPending) {
    StopAgainForLimit();
    return;
  }
  if (FTrip) return;
  if (const std::optional<TLimitTrip> trip = FLimits.Tick()) {
    TripBy(*trip);
    return;
  }
  if (!FLink.Uart.Active() || FConfig.AutoRpt) return;
  PollTick();
}

void TRunSession::TripBy(const TLimitTrip& trip) {
  FTrip = trip;
  FStopForLimitDue = true;
  FLogProblem.clear();
  QCoreApplication::postEvent(this, new QEvent(StopForLimitEvent), Qt::HighEventPriority);
  emit LimitCrossed(trip);
}

// Runs once for a trip, from whichever comes first: the link's call after
// its dispatch or the posted event. The operator may have stopped the run
// between the trip and this call.
void TRunSession::StopForLimit() {
  if (!FTrip || !FStopForLimitDue) return;
  FStopForLimitDue = false;
  const bool taken = !FRunning || Stop();
  LogLimitEvent(LimitLogLine(*FTrip));
  if (!taken) {
    SetStopPending(true);
    LogLimitEvent(LimitStopLogLine(*FTrip, QDateTime::currentDateTime(), false));
  }
  ShowTripStatus();
  emit LimitTripped(*FTrip);
}

// A Stop that is answered ends the run and with it the wait (SetRunning).
void TRunSession::StopAgainForLimit() {
  if (!Stop()) ShowTripStatus();
}

// The answer to Start has cleared the status line, which the trip held
// until now.
void TRunSession::ForgetTrip() {
  FTrip.reset();
  FStopForLimitDue = false;
  FLogProblem.clear();
  ShowStatus(QString());
}

void TRunSession::SetStopPending(bool pending) {
  FStopPending = pending;
  emit StopPendingChanged(pending);
}

void TRunSession::LogLimitEvent(const QString& line) {
  const QString problem = AppendTextLine(FLimitsLog, line);
  if (!problem.isEmpty()) FLogProblem = QStringLiteral("limits.log not written: ") + problem;
}

QString TRunSession::TripStatusText() const {
  const QString trip = FStopPending ? LimitStopPendingText(*FTrip) : LimitStatusText(*FTrip);
  return FLogProblem.isEmpty() ? trip : trip + QLatin1Char('\n') + FLogProblem;
}

void TRunSession::ShowTripStatus() { ShowStatus(TripStatusText()); }

void TRunSession::ShowPassingStatus(const QString& text) {
  const bool tripTold = FTrip && (FStopPending || (!FRunning && text.isEmpty()));
  ShowStatus(tripTold ? TripStatusText() : text);
}

// Whether the poll went out is not looked at: an unanswered cycle is asked
// for again on the next tick.
void TRunSession::PollTick() {
  if (const std::optional<TPollRequest> poll = FPoll.Tick(NodeCount())) SendPoll(FLink, poll->Seq, poll->Count);
}

void TRunSession::ShowDeviceError(int code) { ShowPassingStatus(QString::fromUtf8(DeviceErrorText(code))); }

bool TRunSession::DispatchPayload(const TPayloadStu& payload) {
  if (payload.IsError()) {
    // An error answer to a poll is not shown.
    if (payload.Code() != CmdPoll) ShowDeviceError(payload.S8(1));
    return payload.U8(1) == 0;
  }
  ShowDeviceError(0);
  switch (payload.Head()) {
    case HeadStartAnswer:
      RestartTimeBase(ReadTickAnswer(payload));
      break;
    case HeadStopAnswer:
      AdvanceTimeBase(ReadTickAnswer(payload));
      break;
    case HeadReport:
      HandleReport(payload);
      break;
    default:
      break;
  }
  return true;
}

void TRunSession::RestartTimeBase(std::uint16_t tick) {
  FClockUnset = false;
  FDevTick = tick;
  FTimeBase = Clock();
}

void TRunSession::AdvanceTimeBase(std::uint16_t tick) {
  FTimeBase = AdvancedTimeBase(FTimeBase, FDevTick, tick, Clock());
  FDevTick = tick;
}

void TRunSession::HandleReport(const TPayloadStu& payload) {
  FPoll.CountReport();
  const TReport report = ReadReport(payload);
  if (FClockUnset)
    RestartTimeBase(report.Tick);
  else
    AdvanceTimeBase(report.Tick);
  for (TReportListener* listener : FListeners) listener->ReportArrived(report, FTimeBase);
  if (const std::optional<TLimitTrip> trip = FLimits.Report(report)) TripBy(*trip);
}
