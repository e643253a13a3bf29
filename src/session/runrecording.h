// Recording the runs of a run session: from Start to Stop every report the
// session hands on goes into a run file, whatever the charts show (reports
// of unticked nodes and of kinds switched off too). A position or PWM
// report is one value, a measurement report two (current and temperature);
// a PWM report to every node (address 0) is one value with address 0.
//
// The recording ends at Stop, when the port is lost (a new one begins when
// the port comes back while the board's program still counts as running)
// and a limit that stops the board goes into the run file as an event
// and when the recording goes. Nothing here waits on the disk: the recorder
// writes on a thread of its own. A recording that fails stops with a
// message for the status line while the run goes on.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "runrecorder.h"
#include "runsession.h"
#include "wallclock.h"

class TRunRecording : public QObject, public TReportListener {
  Q_OBJECT
 public:
  // Listens to `session` (which outlives the recording) and records into
  // the folder `folder`, made when missing.
  TRunRecording(TRunSession& session, const QString& folder, QObject* owner = nullptr);
  ~TRunRecording() override;

  // What the run file keeps about the run besides its points: the bus
  // settings, the node list and the program's word count, as they are at
  // Start. The start time is filled in here.
  std::function<TRunInfo()> RunInfo = [] { return TRunInfo(); };
  // The status line.
  std::function<void(const QString&)> ShowStatus = [](const QString&) {};

  void ReportArrived(const TReport& report, TDateTime time) override;

  const QString& Folder() const { return FFolder; }
  const TRunRecorder& Recorder() const { return FRecorder; }
  // Why the last recording stopped before its end; empty from the next
  // Begin on, and while every recording went well.
  const QString& Trouble() const { return FTrouble; }

 private:
  void Begin(TDateTime start);
  void End();
  void RecordingFailed(const QString& message);
  void RecordTrip(const TLimitTrip& trip);
  // A date-time of the session's clock as ms since the Unix epoch.
  std::int64_t UnixMs(TDateTime time);

  TRunSession& FSession;
  QString FFolder;
  TRunRecorder FRecorder;
  TWallClock FClock;
  QString FTrouble;
};
