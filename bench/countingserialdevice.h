#pragma once

#include "usbd/ttyserialdevice.h"

class ReplayScript;
class RequestTally;

// The production serial layer with a tally beside it: every call goes straight
// to TtySerialDevice; the request frames written and the answers read are
// counted on the way, so a run's floor can be taken from what it really sent.
class CountingSerialDevice : public SerialDevice
{
public:
    explicit CountingSerialDevice(RequestTally *tally); // not owned
    void setScript(ReplayScript *script) { this->script = script; } // not owned; may be null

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
    TtySerialDevice tty;
    RequestTally *tally;
    ReplayScript *script = nullptr;
    bool passThroughDataNext = false; // the write after a pass-through header is data
    bool answerExpected = false;
};
