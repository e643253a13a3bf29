// The run session: starting and stopping the board's program, the run
// timer and the poll cycle while it runs, the board's clock, the dispatcher
// of the frames that nobody waits for (device errors, start and stop
// answers, reports), and the run limits that stop the board when a node
// runs hot, draws too much current or falls silent. It owns the run state;
// the window and the charts listen to it.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "datetime.h"
#include "frame.h"
#include "pollcycle.h"
#include "records.h"
#include "runlimits.h"
#include "transact.h"

class TCommMod;

// Takes every report with the local date-time of its board tick. Called on
// the report path, one plain call per report.
class TReportListener {
 public:
  virtual ~TReportListener() = default;
  virtual void ReportArrived(const TReport& report, TDateTime time) = 0;
};

class TRunSession : public QObject {
  Q_OBJECT
 public:
  static constexpr int RunTimerInterval = 300;
  static constexpr std::uint32_t RunCommandTimeoutMs = 100;

  // `config` tells whether the board reports by itself; it belongs to the
  // settings and outlives the session.
  TRunSession(TCommMod& link, const TConfigStu& config, QObject* owner = nullptr);

  // The number of nodes a poll cycle asks reports for (4 each).
  std::function<int()> NodeCount = [] { return 0; };
  // The status line.
  std::function<void(const QString&)> ShowStatus = [](const QString&) {};
  // The computer's clock that the board's ticks are set against.
  std::function<TDateTime()> Clock = Now;
  // The ticked nodes (bus code, address): watched for silence from Start.
  std::function<std::vector<std::pair<int, int>>()> WatchedNodes = [] { return std::vector<std::pair<int, int>>(); };

  void AddReportListener(TReportListener* listener);

  bool Running() const { return FRunning; }
  const TPollCycle& PollCycle() const { return FPoll; }
  std::uint16_t DevTick() const { return FDevTick; }
  TDateTime TimeBase() const { return FTimeBase; }
  QTimer& RunTimer() { return FRunTimer; }
  TCommMod& Link() { return FLink; }

  // The run limits in force, and the node names for their texts. New limits
  // take effect at once, also during a run.
  TLimitChecker& Limits() { return FLimits; }
  // A node ticked or unticked during the run is watched for silence from
  // now, or no longer.
  void WatchNode(int bus, int addr, bool watched) { FLimits.Watch(bus, addr, watched); }
  // Where every trip and the board's answer to its Stop are appended, one
  // line per event (limits.log in the current directory unless set).
  void SetLimitsLog(const QString& path) { FLimitsLog = path; }
  // The limit that tripped in this run, kept until the next Start.
  const std::optional<TLimitTrip>& Trip() const { return FTrip; }
  // A trip's Stop has not been answered yet: it is sent again on every tick
  // and the run counts as running until the board answers.
  bool StopPending() const { return FStopPending; }
  // The link calls this once the frames that arrived together are
  // dispatched: a trip one of them caused stops the board now, ahead of
  // the window's repaint and whatever else already waits in the event queue.
  void FramesDispatched() { StopForLimit(); }

  // Start and Stop of the board's program; false (the state as it was) when
  // the board did not take the command.
  bool Start();
  bool Stop();
  // Takes over a run of the board's program that was started before (by
  // another program, or by the board itself): the run counts as running,
  // polled and checked as after Start, without sending Start. The board's
  // clock is set by the first report.
  void Follow();
  // Every tick of the run timer while running: Ticked, then the silence
  // check and the poll; after a trip, the Stop again while it is pending.
  void RunTimerTimer();

  // A request and its answer, the wait shown on the status line first.
  bool Transact(const TPayloadStu& request, TPayloadStu& answer, std::uint32_t timeoutMs);
  // How the last transaction ended.
  TTransactEnd LastTransactEnd() const { return FLastTransactEnd; }

  // The link's dispatcher: shows device errors on the status line and hands
  // start and stop answers and reports on. False only for a device error
  // other than 0.
  bool DispatchPayload(const TPayloadStu& payload);
  void ShowDeviceError(int code);

  // The board's clock: its program started at `tick`, which stands for now;
  // a later tick moves the time base on.
  void RestartTimeBase(std::uint16_t tick);
  void AdvanceTimeBase(std::uint16_t tick);
  // A report: counted for the poll cycle, given its date-time, handed to
  // the listeners and checked against the limits.
  void HandleReport(const TPayloadStu& payload);

 protected:
  bool event(QEvent* event) override;

 signals:
  void RunningChanged(bool running);
  // A tick of the run timer while running, before its poll.
  void Ticked();
  // A limit was crossed (time, node, kind, value and limit) by the report
  // being handed on or on a tick; its Stop is queued. Once per run at most.
  void LimitCrossed(const TLimitTrip& trip);
  // A limit tripped; its Stop has just been sent. Once per run at most.
  void LimitTripped(const TLimitTrip& trip);
  // The board has not answered a trip's Stop (true), or it has at last.
  void StopPendingChanged(bool pending);

 private:
  bool RunCommand(TCommand command);
  // The run begins: the poll cycle, the limits, the timer.
  void BeginRun();
  void SetRunning(bool running);
  void PollTick();
  // Keeps the trip and queues its Stop: the trip may be seen in the middle
  // of another transaction's wait, and transactions must not nest.
  void TripBy(const TLimitTrip& trip);
  void StopForLimit();
  void StopAgainForLimit();
  void ForgetTrip();
  void SetStopPending(bool pending);
  // Appends one event to limits.log; a failure is kept for the status line.
  void LogLimitEvent(const QString& line);
  // What the status line says about the trip: what stopped the run, or that
  // the board has not stopped; and a log that could not be written.
  QString TripStatusText() const;
  void ShowTripStatus();
  // After a trip the status line keeps telling it until the next Start:
  // while its Stop is pending every other text gives way to the warning,
  // once the run has stopped the texts that only clear the line do.
  void ShowPassingStatus(const QString& text);

  TCommMod& FLink;
  const TConfigStu& FConfig;
  std::vector<TReportListener*> FListeners;
  QTimer FRunTimer;
  bool FRunning = false;
  TPollCycle FPoll;
  std::uint16_t FDevTick = 0;
  TDateTime FTimeBase = 0.0;
  bool FClockUnset = false;  // a followed run: the first report sets the board's clock
  TTransactEnd FLastTransactEnd = TTransactEnd::Answered;
  TLimitChecker FLimits;
  std::optional<TLimitTrip> FTrip;
  bool FStopForLimitDue = false;  // the trip's first Stop is yet to be sent
  bool FStopPending = false;
  QString FLimitsLog = QStringLiteral("limits.log");
  QString FLogProblem;  // the last failure to write limits.log in this trip
};

// The text the status line shows while a transaction waits.
const QString& WaitResponseText();
