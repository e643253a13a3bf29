/*
 * Polls on a timer while the port is closed. It reopens the port by its old name only when that
 * name leads to the same device that was open and the device file exists again.
 */
#include "portwatch.h"

#include <QFileInfo>

#include "comm.h"
#include "portname.h"

TPortWatch::TPortWatch(TCommMod& link) : QObject(&link), FLink(link) {
  FTimer.setObjectName(QStringLiteral("PortWatch"));
  FTimer.setInterval(IntervalMs);
  connect(&FTimer, &QTimer::timeout, this, &TPortWatch::Look);
}

void TPortWatch::Watch(const QString& portName) {
  FPortName = portName;
  // Without a previously opened device there is nothing to compare against, so the timer is not
  // started.
  if (!FLink.Uart.OpenedDevice().isEmpty()) FTimer.start();
}

void TPortWatch::Stop() { FTimer.stop(); }

void TPortWatch::Look() {
  // A port that is open again needs no watching.
  if (FLink.Uart.Active()) {
    Stop();
    return;
  }
  const QString device = DeviceOf(FLink.Uart.DeviceName());
  if (device != FLink.Uart.OpenedDevice() || !QFileInfo::exists(device)) return;
  if (!FLink.OpenPort(FPortName)) return;
  Stop();
  emit PortBack(FPortName);
}
