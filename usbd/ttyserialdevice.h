#pragma once

#include "usbd/serialdevice.h"

#include <QString>
#include <atomic>

// The third-generation dongle's serial line over the kernel's tty driver
// (POSIX termios), offering the operations the dongle link needs.
//
// "Open by description" opens the serial port whose USB product description
// matches; when RAVIX_DONGLE_PORT names a device path, that path is opened
// instead whatever its description, so a pseudo-terminal can stand in for
// the dongle. Handles are plain file descriptors and every call works on its
// handle alone, so the GUI thread and the upload thread may both use them
// (the dongle link serialises the exchanges themselves).
class TtySerialDevice : public SerialDevice
{
public:
    static constexpr const char *PortEnvironmentVariable = "RAVIX_DONGLE_PORT";
    static constexpr unsigned DefaultTimeoutMs = 1000;

    int openByDescription(const char *description, SerialHandle *handle) override;
    int getComPortNumber(SerialHandle handle, long *portNumber) override;
    int resetDevice(SerialHandle handle) override;
    int setBaudRate(SerialHandle handle, unsigned baudRate) override;
    int purge(SerialHandle handle, unsigned mask) override;
    int setTimeouts(SerialHandle handle, unsigned readMs, unsigned writeMs) override;
    int write(SerialHandle handle, const void *buffer, unsigned count, unsigned *written) override;
    int read(SerialHandle handle, void *buffer, unsigned count, unsigned *received) override;
    int getStatus(
        SerialHandle handle, unsigned *rxBytes, unsigned *txBytes, unsigned *eventStatus) override;
    int close(SerialHandle handle) override;

    // errno of the last failed open of a matching port (EACCES, EBUSY, ...),
    // 0 when the last attempt opened a port or found none to open.
    int lastOpenError() const override;
    QString lastOpenPath() const override;
    QString portPath(SerialHandle handle) const override;

    // Opens one device path exclusively as a raw 57600 8N1 line, in the
    // driver's low-latency mode where it has one. Only a terminal device that
    // is not the program's own terminal (/dev/tty, the terminal it runs in)
    // and whose line settings can be set is opened; anything else is refused
    // untouched (lastOpenError ENOTTY). close() puts the settings found here
    // back, except HUPCL, which stays cleared.
    int openPath(const QString &path, SerialHandle *handle);

    // The modem lines are deliberate: DTR and RTS are on while the port is
    // open and stay on at close (HUPCL is cleared), so the program's own
    // open and close cycles never toggle them; a dongle that resets when DTR
    // changes is not reset by them. Only the dongle update pulses them (the
    // AVR programmer does so itself, to start the dongle's bootloader).
    // Sets that state on an open fd and logs it; the lines on (TIOCM_DTR,
    // TIOCM_RTS bits), or -1 where the device has no modem lines (a
    // pseudo-terminal).
    static int setModemLines(int fd);

    // Asks the driver to pass received bytes on at once (on the dongle's FTDI
    // chip: a 1 ms latency timer instead of 16 ms), so that each 8-byte answer
    // is not held back. True when the mode is on; false where the driver has
    // no such mode or refuses it (a pseudo-terminal), which is no error.
    static bool requestLowLatency(int fd);

private:
    // Records a refused open of path (error 0: the last attempt did not fail).
    void noteOpenResult(int error, const QString &path = QString());

    std::atomic<int> openError { 0 };
    QString openErrorPath; // written by the discovery pass only
};
