#pragma once

class QMutex;

// The byte pipe to the unit's serial bootloader, as the upload needs it: the
// dongle's pass-through and the lock that keeps other dongle traffic out.
class BootloaderLink
{
public:
    // serialDataIn() results besides a byte 0..255.
    static constexpr int TransportError = -1;
    static constexpr int NothingWaiting = -2;

    virtual ~BootloaderLink() = default;

    // Sends bytesToSend bytes to the unit: 0 on success, -1 on failure.
    virtual int serialDataOut(int bytesToSend, const char *data) = 0;
    // One poll for one received byte: 0..255, NothingWaiting or TransportError.
    virtual int serialDataIn() = 0;
    // Drops bytes waiting in the dongle's receive buffer.
    virtual void serialDataFlushInBuffer() = 0;
    // Whether answers of the dongle that did not come in time are still
    // awaited; a poll that failed meanwhile was not sent.
    virtual bool lateAnswerAwaited() const = 0;
    // The open dongle's DongleType; it decides how frames are cut up.
    virtual int dongleType() const = 0;
    // The transport's recursive lock, held by the upload for its whole run.
    virtual QMutex *usbLock() = 0;
};
