#include "firmware/bootloaderupload.h"

#include "firmware/bootloaderlink.h"
#include "firmware/rfp.h"
#include "usbd/clock.h"
#include "usbd/debugline.h"
#include "usbd/dongletype.h"
#include "usbd/passthrough.h"

#include <QDateTime>
#include <QDebug>

namespace {

// The protocol-1 handshake bytes, in the order they are sent.
constexpr quint8 SyncTableV1[BootloaderUpload::SyncLengthV1]
    = { SyncStart, SyncV1Second, SyncV1Third };

// The v2 pass-through carries at most this many bytes per request.
constexpr int V2PieceBytes = V2PassThrough::MaxBytes;
// The v3 pass-through header announces at most this many bytes.
constexpr int V3PieceBytes = SerialOutHeader::MaxBytes;

// Wall-clock stamp for the log only; time-outs use the monotonic clock.
qint64 logStamp()
{
    return QDateTime::currentMSecsSinceEpoch();
}

int recordLength(const QByteArray &data, int position)
{
    return (static_cast<quint8>(data.at(position)) << 8)
        | static_cast<quint8>(data.at(position + 1));
}

class SilentListener : public UploadListener
{
public:
    void statusText(const QString &) override { }
    void startButtonText(const QString &) override { }
    void progressRange(int) override { }
    void progressValue(int) override { }
};

} // namespace

BootloaderUpload::BootloaderUpload(
    const RFP &package, Clock &clock, const std::atomic_bool &stopRequested)
    : package(package), clock(clock), stopRequested(stopRequested)
{ }

void BootloaderUpload::startSync()
{
    currentState = Sync;
    syncIndex = 0;
    awaitingReply = false;
    syncChecksum = 0;
    syncLength = SyncLengthV1;
    txByte = SyncStart;
    protocol = 1;
    // An id from a handshake that failed its checksum is not to be trusted.
    microcontrollerId = DefaultMcuId;
    qDebug() << "SerialThread: startSync: CRC" << 0;
}

int BootloaderUpload::run()
{
    static SilentListener silent;
    if (!listener)
        listener = &silent;
    if (!link) {
        qDebug() << "SerialThread: run: no dongle link set";
        return UsbError;
    }
    // The dongle cannot change while the run holds usbLock; read its type once.
    dongleType = link->dongleType();
    shownStatus.clear();
    result = UploadComplete;
    qDebug() << "SerialThread: run: Starting timer for the first time.";
    restartTimer();
    microcontrollerId = DefaultMcuId;
    completedHandshakeMcuId = -1;
    lostSyncPolls = 0;

    for (;;) {
        if (stopRequested.load())
            return Canceled;
        switch (currentState) {
        case Idle:
            clock.sleepMs(IdleSleepMs);
            break;
        case Sync:
            syncPass();
            break;
        case Frame:
            completedHandshakeMcuId = microcontrollerId;
            framePhase();
            return result;
        case Terminate:
            listener->startButtonText(tr("Start"));
            qDebug() << "SerialThread: run: TERMINATE: terminate";
            currentState = Idle;
            qDebug() << "SerialThread: run: TERMINATE: Releasing usbLock";
            return result;
        default:
            // A failed frame phase always leaves through Idle; nothing else sets these.
            currentState = Idle;
            return result;
        }
    }
}

QString BootloaderUpload::syncStatusText()
{
    return tr("Sending sync signals. Waiting for Ravix.");
}

void BootloaderUpload::syncPass()
{
    showStatus(syncStatusText());

    if (syncIndex >= syncLength) {
        qDebug() << logStamp() << "SerialThread: run: SYNC : Complete, restarting timer.";
        currentState = Frame;
        awaitingReply = false;
        return;
    }

    if (elapsedMs() > SyncReplyWindowMs) {
        qDebug() << "SerialThread: run: SYNC: Timed out, restarting timer.";
        restartTimer();
        startSync();
    }

    if (awaitingReply) {
        lastReply = link->serialDataIn();
    } else {
        flushIfV2();
        qDebug() << "SerialThread: run: SYNC: Sending byte#" << syncIndex << "(" << int(txByte)
                 << ") CRC" << int(syncChecksum);
        const char byte = static_cast<char>(txByte);
        link->serialDataOut(1, &byte);
        syncChecksum += txByte;
        lastReply = BootloaderLink::NothingWaiting;
        qDebug() << "SerialThread: run: SYNC: Sent byte, restarting sync timer. CRC"
                 << int(syncChecksum);
        restartTimer();
        awaitingReply = true;
    }

    if (lastReply == BootloaderLink::TransportError && lostSyncPolls < MaxLostPolls) {
        // A poll whose answer was lost, short or late on the way: the
        // handshake starts again, as after a wrong byte.
        ++lostSyncPolls;
        qDebug() << "SerialThread: run: SYNC: reply poll lost, restarting sequence."
                 << lostSyncPolls;
        restartTimer();
        startSync();
        return;
    }
    if (lastReply == BootloaderLink::TransportError) {
        qDebug() << "SerialThread: run: SYNC: Invalid data received, USB error!";
        currentState = Terminate;
        result = UsbError;
        return;
    }
    if (lastReply == BootloaderLink::NothingWaiting)
        return;

    const quint8 reply = static_cast<quint8>(lastReply);
    lostSyncPolls = 0;
    if (syncIndex == 0) {
        if (reply == SyncAckV1) {
            protocol = 1;
            syncLength = SyncLengthV1;
            qDebug() << "SerialThread: run: SYNC: BLSS_ACK_V1 Received";
            syncIndex = 1;
            txByte = SyncTableV1[1];
            awaitingReply = false;
        } else if (reply == SyncAckV2) {
            protocol = 2;
            syncLength = SyncLengthV2;
            syncChecksum += reply;
            qDebug() << "SerialThread: run: SYNC: BLSS_ACK_V2 Received. CRC" << int(syncChecksum);
            syncIndex = 1;
            txByte = syncChecksum;
            awaitingReply = false;
        } else {
            qDebug() << "SerialThread: run: SYNC: Received wrong byte:" << int(reply);
            startSync();
        }
        return;
    }

    if (protocol == 1) {
        if (reply != SyncAckV1) {
            qDebug() << "SerialThread: run: SYNC: Invalid ACK byte received, Restarting sequence.";
            startSync();
            return;
        }
        ++syncIndex;
        if (syncIndex < SyncLengthV1) {
            txByte = SyncTableV1[syncIndex];
            awaitingReply = false;
        }
        // At the last step the next pass completes the handshake; nothing more is sent.
        return;
    }

    // Protocol 2: each answer joins the running sum, which the PC sends next;
    // the unit's last answer must equal that sum.
    switch (syncIndex) {
    case 1:
        qDebug() << "SerialThread: run: SYNC: VERSION_2 Byte 1 received";
        syncIndex = 2;
        break;
    case 2:
        qDebug() << "SerialThread: run: SYNC: VERSION_2 Byte 2 received. MCUID:" << int(reply);
        microcontrollerId = reply;
        syncIndex = 3;
        break;
    default:
        qDebug() << "SerialThread: run: SYNC: Byte 3 Received";
        if (reply != syncChecksum) {
            qDebug() << "SerialThread: run: SYNC: Invalid Checksum received, Restarting sequence.";
            startSync();
            return;
        }
        currentState = Frame;
        break;
    }
    syncChecksum += reply;
    txByte = syncChecksum;
    awaitingReply = false;
}

void BootloaderUpload::framePhase()
{
    showStatus(tr("Uploading firmware..."));
    const QByteArray *outBuffer = package.getDataPointer(microcontrollerId);
    if (!outBuffer) {
        qDebug() << "No matching firmware in file!";
        showStatus(tr("No matching firmware in file!"));
        result = NoMatchingFirmware;
        currentState = Idle;
        return;
    }
    const QByteArray &data = *outBuffer;
    // A block without records would end as a complete update with nothing sent.
    if (data.isEmpty()) {
        qDebug() << "SerialThread: run: FRAME: The block holds no firmware data!";
        showStatus(tr("No matching firmware in file!"));
        result = NoMatchingFirmware;
        currentState = Idle;
        return;
    }
    // Never send a frame read from beyond the data: refuse the block before the first frame.
    const int brokenRecord = RFP::firstIncompleteRecord(data);
    if (brokenRecord >= 0) {
        qDebug() << "SerialThread: run: FRAME: Record at offset" << brokenRecord
                 << "runs past the end of the data!";
        showStatus(tr("Firmware data in file is incomplete!"));
        result = NoMatchingFirmware;
        currentState = Idle;
        return;
    }

    qDebug() << "SerialThread::Run init progress bar";
    listener->progressRange(data.size());
    qDebug() << logStamp() << "SerialThread: run: FRAME: Initial start of timer.";
    restartTimer();
    int position = 0;
    int frameCounter = 0;
    int crcRetries = 0;
    int lostPolls = 0;
    int frameSize = 0;
    // The frame went out again before the unit's answers to its earlier
    // sending could be polled and dropped: the next answer may be either's.
    bool answersInDoubt = false;

    while (!stopRequested.load() && position < data.size() && currentState == Frame) {
        // Only a reply polled in this pass is acted on, so a late CRC error is never counted twice.
        int reply = BootloaderLink::NothingWaiting;
        const qint64 elapsed = elapsedMs();
        if (elapsed > FrameReplyWindowMs) {
            qDebug() << logStamp() << "SerialThread: run: FRAME: #" << frameCounter
                     << "Timeout:" << elapsed;
            currentState = Timeout;
        } else if (awaitingReply) {
            reply = lastReply = link->serialDataIn();
        } else {
            flushIfV2();
            frameSize = recordLength(data, position) + 2;
            // The per-frame lines go through DebugLine: a debug stream costs
            // more than the exchange with the dongle itself.
            DebugLine() << logStamp() << "SerialThread: run: FRAME: #" << frameCounter
                        << "Size:" << frameSize;
            sendFrame(data.constData() + position, frameSize);
            lastReply = BootloaderLink::NothingWaiting;
            awaitingReply = true;
            DebugLine() << logStamp() << "SerialThread: run: FRAME: #" << frameCounter
                        << "Transmitted, waiting for reply, restarting timer.";
            restartTimer();
        }

        if (answersInDoubt && (reply == FrameAccepted || reply == FrameCrcError)) {
            // Which sending the answer is for is not known, and a second
            // answer may follow it: both are dropped and the frame sent again.
            qDebug() << "SerialThread: run: FRAME: #" << frameCounter << "answer" << reply
                     << "may be for an earlier sending, sending the frame again";
            answersInDoubt = false;
            drainUnitAnswers();
            awaitingReply = false;
        } else if (reply == FrameAccepted) {
            DebugLine() << logStamp() << "SerialThread: run: FRAME: #" << frameCounter << "OK.";
            ++frameCounter;
            restartTimer();
            awaitingReply = false;
            position += frameSize;
            listener->progressValue(position);
            crcRetries = 0;
            lostPolls = 0;
        } else if (reply == BootloaderLink::TransportError && lostPolls < MaxLostPolls) {
            // The poll's answer was lost, short or late: the unit's answer it
            // may have carried is gone. The frame is sent again; a frame the
            // unit had accepted is accepted again, as after a CRC error.
            ++lostPolls;
            qDebug() << "SerialThread: run: FRAME: #" << frameCounter
                     << "reply poll lost, sending the frame again" << lostPolls;
            if (link->lateAnswerAwaited()) {
                // The dongle's answers are held up on the way, so nothing can
                // be polled or dropped before they come; a bootloader left
                // without bytes for long gives up. The frame goes out again
                // at once, and its answers are sorted out once they can be.
                answersInDoubt = true;
            } else {
                drainUnitAnswers();
            }
            awaitingReply = false;
        } else if (reply == FrameCrcError) {
            qDebug() << "SerialThread: run: FRAME: CRC Error";
            ++crcRetries;
            if (crcRetries > MaxCrcRetries) {
                qDebug() << "SerialThread: run: FRAME: CRC: To many attempts...";
                showStatus(tr("Too many CRC errors. Stopping."));
                qDebug() << "SerialThread: run: FRAME: CRC: Terminate";
                listener->startButtonText(tr("Start"));
                currentState = CrcStop;
            } else {
                qDebug() << "SerialThread: run: FRAME: CRC: Trying again..." << crcRetries;
                awaitingReply = false;
            }
        } else if (reply != BootloaderLink::NothingWaiting) {
            qDebug() << "SerialThread: run: FRAME: Unknown reply" << reply;
            currentState = BadReply;
        }
    }

    listener->startButtonText(tr("Start"));
    if (currentState == CrcStop) {
        showStatus(tr("Checksum Error!"));
        result = TooManyCrcErrors;
    } else if (currentState == BadReply) {
        showStatus(tr("ERROR! Unknown response from device!"));
        result = UnknownReply;
    } else if (currentState == Timeout) {
        showStatus(tr("Communication Timeout!"));
        result = ReplyTimeout;
    } else if (stopRequested.load()) {
        result = Canceled;
    } else {
        showStatus(tr("Update complete!"));
        result = UploadComplete;
        qDebug() << "SerialThread: run: IDLE: Update Complete!";
    }
    currentState = Idle;
    qDebug() << "SerialThread: run: IDLE: Releasing usbLock";
    qDebug() << "SerialThread: run: IDLE: terminate";
}

void BootloaderUpload::drainUnitAnswers()
{
    for (int poll = 0; poll < MaxDrainPolls; ++poll) {
        const int reply = link->serialDataIn();
        if (reply == BootloaderLink::NothingWaiting)
            break;
        qDebug() << "SerialThread: run: FRAME: dropped answer" << reply;
    }
    link->serialDataFlushInBuffer();
}

void BootloaderUpload::sendFrame(const char *frame, int size)
{
    // The v2 pass-through carries 12 bytes per request; the v3 header counts in
    // 16 bits, so only a frame of more than 65,535 bytes is split there.
    const int pieceBytes = dongleType == DongleV2 ? V2PieceBytes : V3PieceBytes;
    for (int offset = 0; offset < size; offset += pieceBytes)
        link->serialDataOut(qMin(pieceBytes, size - offset), frame + offset);
}

void BootloaderUpload::flushIfV2()
{
    if (dongleType == DongleV2)
        link->serialDataFlushInBuffer();
}

void BootloaderUpload::showStatus(const QString &text)
{
    // The handshake shows its text on every pass; pass on changes only.
    if (text == shownStatus)
        return;
    shownStatus = text;
    listener->statusText(text);
}

qint64 BootloaderUpload::elapsedMs() const
{
    return clock.nowMs() - timerStart;
}

void BootloaderUpload::restartTimer()
{
    timerStart = clock.nowMs();
}
