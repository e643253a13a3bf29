// Reconnecting: after the open port went away, a timer on the user-interface
// thread looks about once a second, without blocking, whether the device
// the port was open on (the same dosdevices link target or device path) is
// there again, and then opens the port again by the name it had.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class TCommMod;

class TPortWatch : public QObject {
  Q_OBJECT
 public:
  static constexpr int IntervalMs = 1000;

  explicit TPortWatch(TCommMod& link);

  // Starts watching for the device of the port `portName` was open on; a
  // port never opened has no device to wait for.
  void Watch(const QString& portName);
  void Stop();
  bool Watching() const { return FTimer.isActive(); }
  QTimer& Timer() { return FTimer; }

  // One look: opens the port again when its name leads to the device that
  // went away. A name that now leads to another device (or to none) is not
  // taken.
  void Look();

 signals:
  // The port is open again under the name it had.
  void PortBack(const QString& portName);

 private:
  TCommMod& FLink;
  QTimer FTimer;
  QString FPortName;
};
