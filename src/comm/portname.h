// Serial port names: the device name the component builds for a port
// number ("\\.\COMn") or takes as a device path ("/dev/ttyUSB0",
// "/dev/serial/by-id/..."), and the file that name leads to on this system.
#pragma once

#include <QString>
#include <cstdint>

// "\\.\COMn" for port number n.
QString ComDeviceName(std::int32_t port);

// A name that is a device path: an absolute path.
bool IsDevicePath(const QString& name);

// The file a device name resolves to: for "\\.\COMn" the link dosdevices/comN
// in the current directory when it exists (even when it leads nowhere), else
// /dev/ttyS<N-1>; a device path is its own file; empty for a name of no port.
QString ResolveDeviceName(const QString& deviceName);

// The device a device name leads to now: the target of its dosdevices link,
// or the device path it resolves to; a device path is the device itself, so
// a /dev/serial/by-id name stays one device when its target changes. Empty
// for a name of no port.
QString DeviceOf(const QString& deviceName);

// The port as the operator knows it: "COM3 (/dev/ttyS2)" for a port number,
// the path for a device path.
QString PortTitle(const QString& deviceName);
