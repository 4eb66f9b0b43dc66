// Serial pass-through to the unit's bootloader, and the dongle's own bootloader.
#include "usbd/usbd.h"

#include "usbd/clock.h"
#include "usbd/debugline.h"
#include "usbd/passthrough.h"
#include "usbd/requestcode.h"
#include "usbd/seriallinetiming.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <cerrno>

namespace {
constexpr int SerialInTimeoutMs = 1000;

// STK500v1 get-sign-on plus end-of-packet; a bootloader speaking it answers 9 bytes.
constexpr char SignOnProbe[] = { 0x31, 0x20 };
constexpr unsigned SignOnAnswerSize = 9;
constexpr int SignOnWaitMs = 100;

// The v1 updater dongle jumps into its bootloader on these two bulk packets.
constexpr int UpdaterEndpoint = 1;
constexpr char UpdaterPacket1[] = "bootload";
constexpr char UpdaterPacket2[] = "er";
constexpr int UpdaterTimeoutMs = 500;
constexpr int UpdaterPauseMs = 500;

int replyByte(const char *reply, int index)
{
    return static_cast<quint8>(reply[index]);
}
} // namespace

int Usbd::serialDataOut(int bytesToSend, char *data)
{
    if (usbDongleType == DongleV2) {
        // One request carries at most 12 bytes; the caller cuts larger data.
        if (bytesToSend < 0 || bytesToSend > V2PassThrough::MaxBytes) {
            qDebug() << "Usbd: SerialDataOut: refused byte count" << bytesToSend;
            return -1;
        }
        V2PassThrough::Request out = V2PassThrough::build(data, bytesToSend);
        QMutexLocker locker(usbLock);
        const qint64 started = clock->nowMs();
        const int result = usb_control_wrapper(usbHandle, V2PassThrough::RequestType, out.request,
            out.value, out.index, out.dataStage.data(), V2PassThrough::DataStageSize,
            V2PassThrough::TimeoutMs);
        if (result >= 0)
            noteAnswered();
        else if (result == -ETIMEDOUT)
            noteUnanswered(started);
        if (result < 0) {
            reportError("Usbd::SerialDataOut");
            qDebug() << "Error" << result;
            return -1;
        }
        return 0;
    }
    if (usbDongleType == DongleV3)
        return usbSerialOutRequest(bytesToSend, data, V2PassThrough::TimeoutMs) < 0 ? -1 : 0;
    return 0;
}

// The timeout argument is not used: the serial line's time-outs apply. Never
// sent twice: the unit would get its bytes twice. A short, missing or foreign
// answer fails; the next request first settles the line (usbd_serialline.cpp).
int Usbd::usbSerialOutRequest(int size, char *buffer, int timeout)
{
    Q_UNUSED(timeout)
    DebugLine() << "Usbd: usbSerialOutRequest: size:" << size;
    if (size < 0 || size > SerialOutHeader::MaxBytes)
        return -1;
    QMutexLocker locker(usbLock);
    // Header and data leave in one write: the same bytes on the line, but the
    // dongle gets the frame in one piece instead of waking up for the header.
    const auto header = SerialOutHeader::encode(size);
    QByteArray message(reinterpret_cast<const char *>(header.data()), SerialOutHeader::Size);
    message.append(buffer, size);
    const unsigned readMs
        = dongleAnswering ? SerialLineTiming::TimeoutMs : SerialLineTiming::SilentProbeMs;
    if (wholeAnswersOwed())
        return passThroughPastLateAnswers(message, readMs);
    // The wait for an earlier late answer is no silence of this request.
    settleSerialLine();
    const qint64 started = clock->nowMs();
    char answer[SerialOutHeader::Size] = {};
    int received = serialExchange(message, answer, SerialOutHeader::Size, readMs);
    if (received == SerialOutHeader::Size && !SerialOutHeader::isAnswer(answer)) {
        // Another request's answer, later than every wait: this one follows it.
        qDebug() << "Usbd: usbSerialOutRequest: a late answer to another request dropped";
        received = readOwnAnswer(answer, SerialOutHeader::Size, readMs);
    }
    if (received == 0 && owedAnswerBytes == SerialOutHeader::Size)
        owedPassThroughAnswers = 1;
    if (received == SerialOutHeader::Size && SerialOutHeader::isAnswer(answer)) {
        noteAnswered();
        return 0;
    }
    if (received >= 0)
        qDebug() << "Usbd: usbSerialOutRequest: answered" << received << "of"
                 << SerialOutHeader::Size << "bytes";
    if (received > 0 || received == DroppedAsStraggler)
        noteAnswered(); // the dongle is alive; the line lost or mixed up its answer
    else
        noteUnanswered(started);
    return -1;
}

int Usbd::serialDataIn()
{
    char reply[RequestReplySize] = {};
    if (request(RequestCode::SerialDataIn, reply, "Usbd::SerialDataIn", 0, 0, SerialInTimeoutMs)
        < 0)
        return -1;
    if (replyByte(reply, 2) == 0)
        return -2; // nothing waiting
    DebugLine() << "Usbd: SerialDataIn:" << replyByte(reply, 3) << replyByte(reply, 7);
    return replyByte(reply, 3);
}

void Usbd::serialDataFlushOutBuffer()
{
    char reply[RequestReplySize] = {};
    if (request(RequestCode::SerialDataFlushOut, reply, "USBINTERACT2") >= 0)
        qDebug() << "Usbd: Flushed out buffer";
}

void Usbd::serialDataFlushInBuffer()
{
    char reply[RequestReplySize] = {};
    if (request(RequestCode::SerialDataFlushIn, reply, "USBINTERACT2") >= 0)
        qDebug() << "Usbd: Flushed in buffer";
}

int Usbd::checkDongle3Boot()
{
    QMutexLocker locker(usbLock);
    serialDevice->setTimeouts(ftHandle, SerialLineTiming::TimeoutMs, SerialLineTiming::TimeoutMs);
    unsigned count = 0;
    if (serialDevice->write(ftHandle, SignOnProbe, sizeof SignOnProbe, &count) != SerialStatus::Ok)
        return 0;
    clock->sleepMs(SignOnWaitMs);
    unsigned rxBytes = 0, txBytes = 0, eventStatus = 0;
    serialDevice->getStatus(ftHandle, &rxBytes, &txBytes, &eventStatus);
    qDebug() << "Usbd::checkDongle3Boot: bytes" << rxBytes;
    // Any other count is a dongle in normal mode; the bytes are purged later.
    if (rxBytes != SignOnAnswerSize)
        return 0;
    char answer[SignOnAnswerSize] = {};
    if (serialDevice->read(ftHandle, answer, SignOnAnswerSize, &count) != SerialStatus::Ok)
        return 0;
    qDebug() << "Usbd::checkDongle3Boot: buffer" << QByteArray(answer, SignOnAnswerSize);
    return 1;
}

void Usbd::enterDongleBootloader()
{
    qDebug() << "Usbd: enterDongleBootloader:" << dongleVersionMajor << dongleVersionMinor
             << dongleVersionBuild;
    // The v1 updater dongle is known by its fixed version.
    if (dongleVersionMajor == 0 && dongleVersionMinor == 145 && dongleVersionBuild == 124) {
        qDebug() << "Usbd: enterDongleBootloader: Updater mode";
        qDebug() << "Usbd: enterDongleBootloader: Packet 1";
        usbHost->bulkWrite(usbHandle, UpdaterEndpoint, UpdaterPacket1, sizeof UpdaterPacket1 - 1,
            UpdaterTimeoutMs);
        clock->sleepMs(UpdaterPauseMs);
        qDebug() << "Usbd: enterDongleBootloader: Packet 2";
        usbHost->bulkWrite(usbHandle, UpdaterEndpoint, UpdaterPacket2, sizeof UpdaterPacket2 - 1,
            UpdaterTimeoutMs);
        return;
    }
    qDebug() << "Usbd: enterDongleBootloader: Coex mode";
    char reply[RequestReplySize] = {};
    request(RequestCode::EnterDongleBootloader, reply, "USBINTERACT2");
}
