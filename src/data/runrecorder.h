// Recording a run: every value handed to Record between Begin and End goes
// into a run file, written by a thread of its own with its own connection.
//
// Record is called on the user-interface thread for every value (up to some
// 10,000 a second) and never waits on the disk: it appends the value to a
// buffer under a lock that the writer holds only to swap buffers. The writer
// takes the buffer every quarter second and commits it in one transaction,
// so a killed program or a cut power loses at most the values of the last
// half second or so.
//
// The buffer holds at most `maxPending` values: while the disk lags behind,
// the values that arrive when it is full are dropped (the older ones stay)
// and counted; the count goes into the run file's DroppedPoints with the
// next commit.
//
// A failure (an unwritable folder, a full disk, any error of the engine)
// stops the recording: Failed is emitted once, on the thread the recorder
// lives in, with a message for the status line; Record then does nothing
// until the next Begin, and the run goes on without it.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "runfile.h"

class TRunRecorder : public QObject {
  Q_OBJECT
 public:
  static constexpr std::size_t DefaultMaxPending = std::size_t{1} << 19;  // 16 MB, about a minute at full rate

  explicit TRunRecorder(QObject* parent = nullptr, std::size_t maxPending = DefaultMaxPending);
  ~TRunRecorder() override;  // ends a recording still going and waits for it

  // Starts recording into a new run file in `folder` (made when missing).
  // Returns at once: the file is made by the writer thread, which emits
  // Started with its name, or Failed. A recording still going is ended
  // first, and waited for.
  void Begin(const QString& folder, const TRunInfo& info);
  // One value: its time (ms since the Unix epoch), the report's bus and
  // address, the kind and the value as the chart plots it.
  void Record(std::int64_t time, int bus, int addr, int kind, double value) {
    if (!FRecording.load(std::memory_order_relaxed)) return;
    const std::lock_guard<std::mutex> lock(FLock);
    if (FPending.size() < FMaxPending)
      FPending.push_back({time, value, {bus, addr, kind}});
    else
      ++FDropped;
  }
  // Something that happened to the run (a limit that stopped the board),
  // written with the next batch. Events are few and never dropped.
  void RecordEvent(const TRunEvent& event);
  // Stops recording: the writer writes what is buffered, marks the run
  // ended and closes the file (merging its log into it), while End returns
  // at once.
  void End();
  // Ends the recording and waits until the writer has closed the file. The
  // destructor does the same.
  void WaitUntilEnded();

  // Between Begin and End, until a failure.
  bool Recording() const { return FRecording.load(std::memory_order_relaxed); }
  // The run file, once the writer made it; empty before.
  QString FileName() const;
  // Values dropped by this recording (or the last one) for want of room.
  std::int64_t DroppedPoints() const;

 signals:
  void Started(const QString& fileName);
  void Failed(const QString& message);

 private:
  void WriteRun(const QString& folder, const TRunInfo& info);
  // Waits for the next batch; false once End asked for the last one.
  bool TakeBatch(std::vector<TRunPoint>& batch, std::vector<TRunEvent>& events, std::int64_t& dropped);
  void StopWithError(const QString& message);

  const std::size_t FMaxPending;
  std::atomic<bool> FRecording{false};
  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::vector<TRunPoint> FPending;
  std::vector<TRunEvent> FPendingEvents;
  std::int64_t FDropped = 0;
  bool FEnding = false;
  QString FFileName;
  std::thread FWriter;
};
