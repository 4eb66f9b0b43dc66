#pragma once

#include "usbd/serialdevice.h"

#include <QRecursiveMutex>
#include <deque>
#include <memory>

class Clock;
class SimDongle;

// The D2XX operations against a simulated third-generation dongle. Opening by
// "Ravix Dongle v3" succeeds only while that dongle is plugged, not already
// open (EBUSY) and not refusing opens (its refusal errno, see lastOpenError);
// a handle dies with the plugging it was opened on. Reads wait their
// time-out on the clock and then return what arrived (status OK, fewer bytes).
// Thread-safe: the upload thread and the GUI thread may call it alike.
class SimSerialDevice : public SerialDevice
{
public:
    static constexpr const char *Description = "Ravix Dongle v3";
    static constexpr unsigned DefaultBaudRate = 9600; // after open and reset

    explicit SimSerialDevice(Clock *clock);
    ~SimSerialDevice() override;

    void setDongle(SimDongle *dongle); // a v3 dongle, or null; must outlive this object
    SimDongle *dongle() const;
    void setComPortNumber(long number);
    void setPortPath(const QString &path); // device path of open handles; default none
    bool isOpen() const;
    unsigned baudRate() const; // of the open handle, 0 when none is open
    unsigned readTimeoutMs() const;
    unsigned writeTimeoutMs() const;
    int openCalls() const;
    int purgeCalls() const;

    // SerialDevice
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
    int lastOpenError() const override;
    QString portPath(SerialHandle handle) const override;

private:
    struct Port;
    int check(SerialHandle handle, Port **port) const;

    Clock *clk;
    mutable QRecursiveMutex mutex;
    SimDongle *dev = nullptr;
    long comPort = 5;
    QString devicePath;
    std::deque<std::unique_ptr<Port>> ports;
    Port *openPort = nullptr;
    int opens = 0;
    int purges = 0;
    int openError = 0; // errno of the last refused open, 0 when none
};
