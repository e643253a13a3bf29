/*
 * Connects a TRunRecorder to a run session. A run's start begins a recording and its end or a lost
 * port ends it. Each report goes to the recorder with its time turned into Unix milliseconds by
 * FClock, and limit trips are added as events. A recorder failure is kept in FTrouble and shown on
 * the status line.
 */
#include "runrecording.h"

#include <cmath>

#include "comm.h"
#include "reportvalues.h"
#include "timebase.h"

TRunRecording::TRunRecording(TRunSession& session, const QString& folder, QObject* owner)
    : QObject(owner), FSession(session), FFolder(folder) {
  FSession.AddReportListener(this);
  // A run starts when the board's answer restarted the time base.
  connect(&FSession, &TRunSession::RunningChanged, this,
          [this](bool running) { running ? Begin(FSession.TimeBase()) : End(); });
  connect(&FSession.Link(), &TCommMod::PortLost, this, &TRunRecording::End);
  // A recording restarted after the port comes back starts at the session clock's current time,
  // not at the time base.
  connect(&FSession.Link().PortWatch(), &TPortWatch::PortBack, this, [this] {
    if (FSession.Running()) Begin(FSession.Clock());
  });
  connect(&FSession, &TRunSession::LimitCrossed, this, &TRunRecording::RecordTrip);
  connect(&FRecorder, &TRunRecorder::Failed, this, &TRunRecording::RecordingFailed);
}

// The recorder's own destructor ends a recording still going and waits for
// the file to be closed.
TRunRecording::~TRunRecording() = default;

void TRunRecording::Begin(TDateTime start) {
  TRunInfo info = RunInfo();
  info.StartTime = UnixMs(start);
  // Trouble is cleared at every new recording, so it only tells about the latest one.
  FTrouble.clear();
  FRecorder.Begin(FFolder, info);
}

void TRunRecording::End() { FRecorder.End(); }

void TRunRecording::RecordingFailed(const QString& message) {
  FTrouble = message;
  ShowStatus(message);
}

void TRunRecording::RecordTrip(const TLimitTrip& trip) {
  FRecorder.RecordEvent({trip.Time.toMSecsSinceEpoch(), trip.Bus, trip.Addr, trip.NodeName,
                         QString::fromLatin1(LimitKindName(trip.Kind)), trip.Value, trip.Limit, LimitStatusText(trip)});
}

std::int64_t TRunRecording::UnixMs(TDateTime time) {
  // Seconds become rounded milliseconds, so 2.0004 s gives 2000, before FClock turns them into
  // epoch time.
  return FClock.UnixMs(static_cast<std::int64_t>(std::llround(WallClockSeconds(time) * 1000.0)));
}

void TRunRecording::ReportArrived(const TReport& report, TDateTime time) {
  // Reports that arrive while no recording is going are dropped.
  if (!FRecorder.Recording()) return;
  const std::int64_t ms = UnixMs(time);
  for (const TReportValue& value : ReportPlotValues(report))
    FRecorder.Record(ms, report.Bus, report.Addr, value.Kind, value.Value);
}
