// Serial port names: the device name the component builds for a port
// number ("\\.\COMn") and the file that name leads to on this system.
#pragma once

#include <QString>
#include <cstdint>

// "\\.\COMn" for port number n.
QString ComDeviceName(std::int32_t port);

// The file a device name resolves to: the link dosdevices/comN in the
// current directory when it exists (even when it leads nowhere), else
// /dev/ttyS<N-1>; empty for a name of no port.
QString ResolveDeviceName(const QString& deviceName);

// The device a device name leads to now: the target of its dosdevices link,
// or the device path it resolves to; empty for a name of no port.
QString DeviceOf(const QString& deviceName);
