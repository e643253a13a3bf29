// SIGINT and SIGTERM as a call on the event loop's thread, so that a command
// that runs until it is stopped ends cleanly: the handler only writes a byte
// to a pipe that the loop watches.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

class TStopSignals : public QObject {
  Q_OBJECT
 public:
  // One at a time. `stopped` is called with the signal's number once one
  // has come; the signals' earlier handling comes back when the object goes.
  explicit TStopSignals(std::function<void(int)> stopped, QObject* owner = nullptr);
  ~TStopSignals() override;
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

 private:
  void Arrived();

  std::function<void(int)> FStopped;
  std::unique_ptr<QSocketNotifier> FNotifier;
};
