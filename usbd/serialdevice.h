#pragma once

#include <QString>
#include <QtGlobal>

// The ten D2XX operations the dongle link uses for the third-generation
// dongle. Status 0 is success, anything else a failure. Implementations must
// be callable from the GUI thread and the upload thread alike.
struct SerialPortHandle; // opaque per-implementation handle
using SerialHandle = SerialPortHandle *;

namespace SerialStatus {
constexpr int Ok = 0;
constexpr int InvalidHandle = 1;
constexpr int DeviceNotFound = 2;
constexpr int DeviceNotOpened = 3;
constexpr int IoError = 4;
} // namespace SerialStatus

namespace SerialPurge {
constexpr unsigned Receive = 1;
constexpr unsigned Transmit = 2;
} // namespace SerialPurge

class SerialDevice
{
public:
    virtual ~SerialDevice() = default;

    virtual int openByDescription(const char *description, SerialHandle *handle) = 0; // ordinal 27
    virtual int getComPortNumber(SerialHandle handle, long *portNumber) = 0; // ordinal 80
    virtual int resetDevice(SerialHandle handle) = 0; // ordinal 66
    virtual int setBaudRate(SerialHandle handle, unsigned baudRate) = 0; // ordinal 7
    virtual int purge(SerialHandle handle, unsigned mask) = 0; // ordinal 16
    virtual int setTimeouts(SerialHandle handle, unsigned readMs, unsigned writeMs)
        = 0; // ordinal 17
    virtual int write(SerialHandle handle, const void *buffer, unsigned count,
        unsigned *written)
        = 0; // ordinal 4
    virtual int read(SerialHandle handle, void *buffer, unsigned count,
        unsigned *received)
        = 0; // ordinal 3
    virtual int getStatus(SerialHandle handle, unsigned *rxBytes, unsigned *txBytes,
        unsigned *eventStatus)
        = 0; // ordinal 21
    virtual int close(SerialHandle handle) = 0; // ordinal 2

    // errno of the last failed open of a matching device, 0 when none failed;
    // lets the window explain a permission or busy-port problem.
    virtual int lastOpenError() const { return 0; }
    // The device path whose open failed last (/dev/ttyUSB7), empty when none
    // failed or the platform names ports by number only.
    virtual QString lastOpenPath() const { return QString(); }

    // The device path of an open handle (/dev/ttyUSB0), empty where the
    // platform names ports by number only; the dongle's programmer is given it.
    virtual QString portPath(SerialHandle handle) const
    {
        Q_UNUSED(handle)
        return QString();
    }
};
