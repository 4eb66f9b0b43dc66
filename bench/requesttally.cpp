/*
 * Counts each request by number as the link reports it, pairs each answer with the last request
 * sent to spot readiness answers saying "not ready", and turns a difference of two snapshots into
 * the waits the link must keep. Calls are expected to alternate requestSent then answerReceived;
 * an answer with no request before it counts nothing.
 */
#include "bench/requesttally.h"

#include "device/trxcommand.h"
#include "usbd/commandpacket.h"
#include "usbd/requestcode.h"

#include <QMutexLocker>
#include <numeric>

namespace {
constexpr int ReadyFlagByte = 2;

// The commands that write a setting group: their packets get no answer.
bool isSetCommand(int command)
{
    switch (command) {
    case CmdSetMask24:
    case CmdSetMask58:
    case CmdSetSettings:
    case CmdSetDeviceLabel:
    case CmdReboot:
        return true;
    default:
        return false;
    }
}
} // namespace

int RequestTally::Counts::total() const
{
    return std::accumulate(requests.begin(), requests.end(), 0);
}

RequestTally::Counts RequestTally::Counts::operator-(const Counts &earlier) const
{
    Counts difference;
    for (size_t i = 0; i < requests.size(); ++i)
        difference.requests[i] = requests[i] - earlier.requests[i];
    difference.notReadyAnswers = notReadyAnswers - earlier.notReadyAnswers;
    difference.settingPackets = settingPackets - earlier.settingPackets;
    return difference;
}

void RequestTally::requestSent(int request, int dataA, int dataB)
{
    QMutexLocker locker(&mutex);
    // Masking to one byte keeps the index inside the 256-entry array; request 0x1FF counts as
    // 0xFF.
    lastRequest = request & 0xFF;
    ++counts.requests[size_t(lastRequest)];
    // Only slot writes whose second data value marks the command slot and whose first is a
    // set-command count as a setting group.
    if (lastRequest == RequestCode::SetDmxSlot && dataB == CommandPacket::SlotCommand
        && isSetCommand(dataA))
        ++counts.settingPackets;
}

void RequestTally::answerReceived(const quint8 *answer)
{
    QMutexLocker locker(&mutex);
    if (lastRequest == RequestCode::DmxInBufferReady && answer[ReadyFlagByte] == 0)
        ++counts.notReadyAnswers;
    // Cleared so a second answer without a new request is not counted again.
    lastRequest = -1;
}

RequestTally::Counts RequestTally::snapshot() const
{
    QMutexLocker locker(&mutex);
    return counts;
}

qint64 RequestTally::mandatedWaitMs(const Counts &counts, bool storedItems)
{
    const auto count = [&counts](int request) { return qint64(counts.requests[size_t(request)]); };
    // For 3 slot writes, 1 output swap and 2 not-ready answers: 3×10 + 20 + 2×10 = 70 ms.
    qint64 wait = count(RequestCode::SetDmxSlot) * SlotWriteWaitMs
        + count(RequestCode::SwapDmxOutBuffer) * SwapOutWaitMs
        + count(RequestCode::SwapDmxInBuffer) * SwapInWaitMs
        + qint64(counts.notReadyAnswers) * NotReadyWaitMs
        + count(RequestCode::GetDmxSlot) * BeforeLengthReadWaitMs;
    if (storedItems)
        wait += qint64(counts.settingPackets) * StoredItemWaitMs;
    return wait;
}

int RequestTally::mandatedWaits(const Counts &counts, bool storedItems)
{
    const auto count = [&counts](int request) { return counts.requests[size_t(request)]; };
    return count(RequestCode::SetDmxSlot) + count(RequestCode::SwapDmxOutBuffer)
        + count(RequestCode::SwapDmxInBuffer) + counts.notReadyAnswers
        + count(RequestCode::GetDmxSlot) + (storedItems ? counts.settingPackets : 0);
}
