/*
 * Passes each serial call to a TtySerialDevice and watches write() and read() to keep the tally.
 * write() sorts each buffer: a buffer after a pass-through header is data and is skipped, a header
 * itself arms that skip, and a buffer of request-frame size counts as a request and marks the next
 * read as its answer. read() reports the answer only when a full frame arrives with Ok status, and
 * clears the mark either way.
 */
#include "bench/countingserialdevice.h"

#include "bench/replayscript.h"
#include "bench/requesttally.h"
#include "usbd/donglerequestframe.h"
#include "usbd/passthrough.h"

namespace {
// dataB travels as its low byte and its value shifted right by seven.
int decodeDataB(const quint8 *frame)
{
    // Example: bytes 0x34 and 0x02 give 0x34 | (1 << 8) = 0x134.
    return frame[4] | ((frame[5] >> 1) << 8);
}
} // namespace

CountingSerialDevice::CountingSerialDevice(RequestTally *tally) : tally(tally) { }

int CountingSerialDevice::openByDescription(const char *description, SerialHandle *handle)
{
    return tty.openByDescription(description, handle);
}

int CountingSerialDevice::getComPortNumber(SerialHandle handle, long *portNumber)
{
    return tty.getComPortNumber(handle, portNumber);
}

int CountingSerialDevice::resetDevice(SerialHandle handle)
{
    return tty.resetDevice(handle);
}

int CountingSerialDevice::setBaudRate(SerialHandle handle, unsigned baudRate)
{
    return tty.setBaudRate(handle, baudRate);
}

int CountingSerialDevice::purge(SerialHandle handle, unsigned mask)
{
    return tty.purge(handle, mask);
}

int CountingSerialDevice::setTimeouts(SerialHandle handle, unsigned readMs, unsigned writeMs)
{
    return tty.setTimeouts(handle, readMs, writeMs);
}

int CountingSerialDevice::write(
    SerialHandle handle, const void *buffer, unsigned count, unsigned *written)
{
    const auto *frame = static_cast<const quint8 *>(buffer);
    // Every write clears the mark, so a read counts as an answer only when it directly follows a
    // request frame.
    answerExpected = false;
    if (passThroughDataNext) {
        passThroughDataNext = false;
    } else if (count == unsigned(SerialOutHeader::Size) && frame[1] == SerialOutHeader::Marker) {
        passThroughDataNext = true;
    } else if (count == unsigned(DongleRequestFrame::Size)) {
        // frame[1] is passed as is, and frame[2] and frame[3] form a little-endian 16-bit value.
        tally->requestSent(frame[1], frame[2] | (frame[3] << 8), decodeDataB(frame));
        answerExpected = true;
        // The script, when set, gets a copy of each request frame before the frame is written.
        if (script)
            script->frameWritten(QByteArray(static_cast<const char *>(buffer), int(count)));
    }
    return tty.write(handle, buffer, count, written);
}

int CountingSerialDevice::read(
    SerialHandle handle, void *buffer, unsigned count, unsigned *received)
{
    const int status = tty.read(handle, buffer, count, received);
    // A short read, a failed read or a buffer of another size is passed back without being
    // tallied.
    if (answerExpected && status == SerialStatus::Ok && *received == count
        && count == unsigned(DongleRequestFrame::Size))
        tally->answerReceived(static_cast<const quint8 *>(buffer));
    answerExpected = false;
    return status;
}

int CountingSerialDevice::getStatus(
    SerialHandle handle, unsigned *rxBytes, unsigned *txBytes, unsigned *eventStatus)
{
    return tty.getStatus(handle, rxBytes, txBytes, eventStatus);
}

int CountingSerialDevice::close(SerialHandle handle)
{
    return tty.close(handle);
}

int CountingSerialDevice::lastOpenError() const
{
    return tty.lastOpenError();
}

QString CountingSerialDevice::portPath(SerialHandle handle) const
{
    return tty.portPath(handle);
}
