/*
 * Buffers values and events under FLock and lets one writer thread, started by Begin, move them
 * into a run file: WriteRun makes the file, then TakeBatch swaps the buffers out every
 * CommitInterval, or at once when End sets FEnding, and each batch is appended. FRecording gates
 * Record without taking the lock; StopWithError clears it and posts Failed to the recorder's
 * thread.
 */
#include "runrecorder.h"

#include <QDateTime>
#include <chrono>
#include <memory>

#include "runwriter.h"

namespace {

// How often the writer takes the buffer and commits it.
constexpr std::chrono::milliseconds CommitInterval(250);

std::int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

TRunRecorder::TRunRecorder(QObject* parent, std::size_t maxPending) : QObject(parent), FMaxPending(maxPending) {}

TRunRecorder::~TRunRecorder() { WaitUntilEnded(); }

void TRunRecorder::Begin(const QString& folder, const TRunInfo& info) {
  // Joins the previous writer first; assigning to FWriter while it is still joinable would
  // terminate the program.
  WaitUntilEnded();
  {
    const std::lock_guard<std::mutex> lock(FLock);
    FPending.clear();
    FPendingEvents.clear();
    FDropped = 0;
    FEnding = false;
    FFileName.clear();
  }
  // Set before the thread starts, so values recorded while the file is being made wait in the
  // buffer.
  FRecording.store(true);
  FWriter = std::thread([this, folder, info] { WriteRun(folder, info); });
}

void TRunRecorder::RecordEvent(const TRunEvent& event) {
  if (!FRecording.load(std::memory_order_relaxed)) return;
  const std::lock_guard<std::mutex> lock(FLock);
  FPendingEvents.push_back(event);
}

void TRunRecorder::End() {
  FRecording.store(false);
  {
    const std::lock_guard<std::mutex> lock(FLock);
    // Set under the lock so the wait predicate in TakeBatch sees it.
    FEnding = true;
  }
  FWake.notify_one();
}

void TRunRecorder::WaitUntilEnded() {
  End();
  if (FWriter.joinable()) FWriter.join();
}

QString TRunRecorder::FileName() const {
  const std::lock_guard<std::mutex> lock(FLock);
  return FFileName;
}

std::int64_t TRunRecorder::DroppedPoints() const {
  const std::lock_guard<std::mutex> lock(FLock);
  return FDropped;
}

// The writer thread: makes the file, then commits a batch every interval
// until End, and a last one.
void TRunRecorder::WriteRun(const QString& folder, const TRunInfo& info) {
  std::unique_ptr<TRunFileWriter> file;
  try {
    file = std::make_unique<TRunFileWriter>(folder, info);
  } catch (const ERunFileError& e) {
    // Failing here leaves FFileName empty, and Started is never emitted.
    return StopWithError(e.Message());
  }
  const QString fileName = file->FileName();
  {
    const std::lock_guard<std::mutex> lock(FLock);
    FFileName = fileName;
  }
  QMetaObject::invokeMethod(
      this, [this, fileName] { emit Started(fileName); }, Qt::QueuedConnection);

  std::vector<TRunPoint> batch;
  std::vector<TRunEvent> events;
  std::int64_t dropped = 0;
  try {
    for (bool more = true; more;) {
      // The last TakeBatch returns false but still hands over what was buffered, and that batch is
      // appended before Finish.
      more = TakeBatch(batch, events, dropped);
      if (!batch.empty() || !events.empty()) file->Append(batch, NowMs(), dropped, events);
      batch.clear();
      events.clear();
    }
    file->Finish(NowMs(), dropped);
  } catch (const ERunFileError& e) {
    StopWithError(fileName + QStringLiteral(": ") + e.Message());
  }
}

bool TRunRecorder::TakeBatch(std::vector<TRunPoint>& batch, std::vector<TRunEvent>& events, std::int64_t& dropped) {
  std::unique_lock<std::mutex> lock(FLock);
  // The predicate also covers an End that came before the wait, and notify wakes it early.
  FWake.wait_for(lock, CommitInterval, [this] { return FEnding; });
  batch.swap(FPending);  // the buffer keeps the capacity the batch had
  events.swap(FPendingEvents);
  dropped = FDropped;
  return !FEnding;
}

void TRunRecorder::StopWithError(const QString& message) {
  FRecording.store(false);
  {
    const std::lock_guard<std::mutex> lock(FLock);
    // Swapping with an empty vector frees the buffer's memory, which clear would keep.
    std::vector<TRunPoint>().swap(FPending);
    FPendingEvents.clear();
  }
  const QString text = QStringLiteral("Recording stopped: ") + message;
  QMetaObject::invokeMethod(
      this, [this, text] { emit Failed(text); }, Qt::QueuedConnection);
}
