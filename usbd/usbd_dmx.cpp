// DMX buffer exchange: slot writes, buffer swaps, the readiness wait and the
// bulk read of the unit's reply frame.
#include "usbd/usbd.h"

#include "usbd/clock.h"
#include "usbd/requestcode.h"

#include <QDebug>

namespace {
constexpr int SwapOutSettleMs = 20;
constexpr int ReadyPollMs = 10;
constexpr int DefaultInputWaitMs = 3000;
constexpr int BeforeReadMs = 10;
constexpr int BulkSlots = 7; // slots per request 30
constexpr int LastKeptSlot = CommandPacket::BufferSize - 1;
// Firmware majors 0 and 1 have no readiness request; the frame is ready at once.
constexpr int FirstMajorWithReadiness = 2;

int replyByte(const char *reply, int index)
{
    return static_cast<quint8>(reply[index]);
}
} // namespace

void Usbd::setDmxSlot(int slot, int value)
{
    // Firmware 0.3 build 1 counts slots from one lower.
    if (dongleVersionMajor == 0 && dongleVersionMinor == 3 && dongleVersionBuild == 1)
        --slot;
    char reply[RequestReplySize] = {};
    request(RequestCode::SetDmxSlot, reply, "USBINTERACT1", value, slot);
}

void Usbd::getDmxSlot(int slot)
{
    char reply[RequestReplySize] = {};
    if (request(RequestCode::GetDmxSlot, reply, "USBINTERACT1", 0, slot) < 0)
        return;
    if (slot >= 0 && slot <= LastKeptSlot)
        dmxInBuffer[slot] = static_cast<unsigned char>(reply[2]);
}

void Usbd::swapDmxOutBuffer()
{
    char reply[RequestReplySize] = {};
    if (request(RequestCode::SwapDmxOutBuffer, reply, "USBINTERACT2") >= 0)
        emit dmxDeployed();
}

void Usbd::swapDmxOutBufferAndWait()
{
    qDebug() << "Usbd::swapDmxOutBufferAndWait";
    swapDmxOutBuffer();
    clock->sleepMs(SwapOutSettleMs);
}

void Usbd::swapDmxInBuffer()
{
    char reply[RequestReplySize] = {};
    request(RequestCode::SwapDmxInBuffer, reply, "USBINTERACT3");
}

// The wait is bounded by the clock, the time spent in the readiness requests
// included: a dongle that answers slowly does not stretch it.
int Usbd::swapDmxInBufferAndWait(int timeout)
{
    const qint64 deadline = clock->nowMs() + timeout;
    swapDmxInBuffer();
    clock->sleepMs(ReadyPollMs);
    for (;;) {
        const int ready = direct_dmxInBufferReady();
        // A failed readiness request says nothing about the frame: report no
        // frame rather than let stale bytes pass for the unit's reply.
        if (ready < 0) {
            qDebug() << "Usbd: swapDmxInBufferAndWait: readiness request failed";
            return 0;
        }
        if (ready != 0) {
            qDebug() << "Usbd: swapDmxInBufferAndWait: done";
            return ready;
        }
        clock->sleepMs(ReadyPollMs);
        if (clock->nowMs() >= deadline) {
            qDebug() << "Usbd: swapDmxInBufferAndWait: timed out";
            return 0;
        }
    }
}

int Usbd::swapDmxInBufferAndWait()
{
    return swapDmxInBufferAndWait(DefaultInputWaitMs);
}

void Usbd::defaultBufferToDmx()
{
    // The header of a protocol-0 query for command 2, without its start code.
    setDmxSlot(1, 1);
    setDmxSlot(2, 4);
    setDmxSlot(3, CommandPacket::ManufacturerHigh);
    setDmxSlot(4, CommandPacket::ManufacturerLow);
    setDmxSlot(5, 2);
    swapDmxOutBufferAndWait();
}

int Usbd::getDongleBufferSlot(int buffer, int slot)
{
    char reply[RequestReplySize] = {};
    if (request(RequestCode::GetDongleBufferSlot, reply, "USBINTERACT1", slot, buffer) < 0)
        return -1;
    return replyByte(reply, 2);
}

int Usbd::getDmxInBuffer()
{
    if (!isDongleAnswering()) {
        qDebug() << "Usbd: getDmxInBuffer: the dongle does not answer";
        return 0;
    }
    if (swapDmxInBufferAndWait(DefaultInputWaitMs) == 0) {
        qDebug() << "Usbd: getDmxInBuffer: wait timed out";
        return 0;
    }
    clock->sleepMs(BeforeReadMs);

    // The frame holds its length byte's worth of slots plus a two-byte checksum.
    const int length = direct_getDmxSlot(CommandPacket::SlotLength);
    if (length < 0) {
        qDebug() << "Usbd: getDmxInBuffer: length read failed";
        return 0;
    }
    const int total = length + 2;
    quint8 chunk[BulkSlots] = {};
    for (int first = 0; first < total; first += BulkSlots) {
        // A failed read would leave stale slots in the reply: no frame.
        if (direct_getDmxSlotBulk(first, chunk) < 0) {
            qDebug() << "Usbd: getDmxInBuffer: bulk read failed at slot" << first;
            return 0;
        }
        // Slots past the kept ones are read from the dongle but dropped.
        for (int j = 0; j < BulkSlots && first + j <= LastKeptSlot; ++j)
            dmxInBuffer[first + j] = chunk[j];
    }
    return 1;
}

int Usbd::direct_dmxInBufferReady()
{
    if (dongleVersionMajor < FirstMajorWithReadiness)
        return 1;
    char reply[RequestReplySize] = {};
    if (request(RequestCode::DmxInBufferReady, reply, "USBINTERACT1") < 0)
        return -1;
    return replyByte(reply, 2);
}

int Usbd::direct_getDmxSlot(int slot)
{
    char reply[RequestReplySize] = {};
    if (request(RequestCode::GetDmxSlot, reply, "USBINTERACT1", 0, slot) < 0)
        return -1;
    return replyByte(reply, 2);
}

int Usbd::direct_getDmxSlotBulk(int slot, quint8 *buffer)
{
    char reply[RequestReplySize] = {};
    if (request(RequestCode::GetDmxSlotBulk, reply, "USBINTERACT1", 0, slot) < 0)
        return -1;
    for (int j = 0; j < BulkSlots; ++j)
        buffer[j] = static_cast<quint8>(reply[1 + j]);
    return 0;
}
