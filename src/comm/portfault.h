// What to tell the operator when a serial port cannot be used: the cause as
// the system gives it (the error of the open, the holder of the lock, the
// rate the device runs at) and what to do about it. `port` names the port as
// the operator knows it ("COM3 (/dev/ttyS2)", "/dev/ttyUSB0"); `file` is the
// file that was opened.
#pragma once

#include <QString>
#include <cstdint>

#include "commerror.h"
#include "serial_posix.h"

// Opens `file` for the component alone (Serial::OpenPortFile): the
// descriptor, or -1 with the cause in `fault`.
int OpenPortFileFor(const QString& file, const QString& port, TPortFault& fault);
// Applies the line settings and reads the rate back, since a device that
// cannot run at a rate keeps another one without saying so: 0, or the error
// code (7 no line settings, 8 refused) with the cause in `fault`.
int SetUpLine(int fd, const Serial::TLineSettings& line, const QString& port, TPortFault& fault);

// The open of `file` failed with `error` (an errno; EWOULDBLOCK when another
// holds the lock).
TPortFault OpenFault(const QString& port, const QString& file, int error);
// The device has no line settings: it is no serial port.
TPortFault NoLineSettingsFault(const QString& port);
// The device refused the line settings as a whole.
TPortFault LineSettingsFault(const QString& port, const Serial::TLineSettings& line);
// The device runs at `actual` baud after it was set to `wanted`.
TPortFault RateFault(const QString& port, std::uint32_t wanted, std::uint32_t actual);

// The process that holds an exclusive lock on `file`, as "NAME (process
// PID)", from the system's table of locks; empty when none is found.
QString LockHolder(const QString& file);
