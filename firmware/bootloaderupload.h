#pragma once

#include <QCoreApplication>
#include <QString>
#include <atomic>

class BootloaderLink;
class Clock;
class RFP;

// What an upload reports for the window; the worker thread forwards it by
// queued signals, so none of this is ever called on the GUI thread.
class UploadListener
{
public:
    virtual ~UploadListener() = default;
    virtual void statusText(const QString &text) = 0;
    virtual void startButtonText(const QString &text) = 0;
    virtual void progressRange(int range) = 0;
    virtual void progressValue(int value) = 0;
};

// Bytes of the unit's serial bootloader protocol.
enum BootloaderByte : quint8 {
    SyncStart = 0x02, // PC: first handshake byte, both protocols
    SyncAckV1 = 0x06, // unit: acknowledge of every protocol-1 handshake step
    SyncAckV2 = 0x07, // unit: acknowledge of the first byte, protocol 2
    SyncV1Second = 0x47, // PC: second handshake byte, protocol 1
    SyncV1Third = 0x11, // PC: third handshake byte, protocol 1
    FrameAccepted = 0x11, // unit: frame received intact
    FrameCrcError = 0x22, // unit: frame damaged, send it again
};

// Writes one package block into the unit's bootloader: the handshake of
// bootloader protocol 1 or 2 (which also yields the microcontroller id), then
// the block's records one acknowledged frame at a time. Widget-free and
// lock-free: the caller holds the transport lock around run().
class BootloaderUpload
{
    Q_DECLARE_TR_FUNCTIONS(SerialThread)

public:
    enum UploadState {
        Idle = 0,
        Sync = 1,
        Frame = 2,
        Terminate = 3,
        Timeout = 4,
        CrcStop = 5,
        BadReply = 6,
    };

    enum UploadResult {
        UploadComplete = 0,
        UsbError = 1, // transport error during the handshake
        NoMatchingFirmware = 2, // no block for the id, or a block whose records do not fit
        ReplyTimeout = 3, // a frame went unanswered
        UnknownReply = 4, // a frame answered with neither accept nor CRC error
        TooManyCrcErrors = 5,
        Canceled = 6,
    };

    // A handshake byte unanswered this long sends the handshake again from the start.
    static constexpr qint64 SyncReplyWindowMs = 50;
    // A frame unanswered this long ends the upload.
    static constexpr qint64 FrameReplyWindowMs = 2000;
    // CRC errors allowed on one frame; the next one stops the upload.
    static constexpr int MaxCrcRetries = 9;
    // Reply polls lost on the way (late, short or missing answers of the
    // dongle) allowed on one frame, each costing a resend of the frame, or
    // in a row during the handshake, each starting it again; the next one
    // ends the upload as the dongle's failure.
    static constexpr int MaxLostPolls = 3;
    // Polls that drain the unit's answers to a frame whose poll was lost.
    static constexpr int MaxDrainPolls = 4;
    static constexpr int IdleSleepMs = 1;
    // Protocol-1 bootloaders report no microcontroller id; theirs is this one.
    static constexpr int DefaultMcuId = 2;
    static constexpr int SyncLengthV1 = 3;
    static constexpr int SyncLengthV2 = 4;

    BootloaderUpload(const RFP &package, Clock &clock, const std::atomic_bool &stopRequested);

    // The status shown while the handshake waits for the unit's bootloader.
    static QString syncStatusText();

    void setLink(BootloaderLink *link) { this->link = link; }
    void setListener(UploadListener *listener) { this->listener = listener; }

    // After a lost reply poll: drops whatever the unit still answers to the
    // frame, so that no answer to it is taken for the resend's.
    void drainUnitAnswers();

    // Puts the handshake back to its first byte.
    void startSync();
    // Runs the upload to its end and returns an UploadResult. A stop request
    // ends it at the next pass with Canceled.
    int run();

    int state() const { return currentState; }
    int bootloaderProtocol() const { return protocol; }
    int mcuId() const { return microcontrollerId; }
    // The id the bootloader gave in the last run's completed handshake; -1
    // when that run ended before the handshake did.
    int handshakeMcuId() const { return completedHandshakeMcuId; }

private:
    void syncPass();
    void framePhase();
    void sendFrame(const char *frame, int size);
    void flushIfV2();
    void showStatus(const QString &text);
    qint64 elapsedMs() const;
    void restartTimer();

    const RFP &package;
    Clock &clock;
    const std::atomic_bool &stopRequested;
    BootloaderLink *link = nullptr;
    UploadListener *listener = nullptr;
    int dongleType = 0;

    int currentState = Idle;
    int result = UploadComplete;
    int syncIndex = 0;
    quint8 syncChecksum = 0;
    int syncLength = SyncLengthV1;
    int protocol = 1;
    quint8 txByte = SyncStart;
    bool awaitingReply = false;
    int lastReply = -2;
    int microcontrollerId = DefaultMcuId;
    int completedHandshakeMcuId = -1;
    int lostSyncPolls = 0; // in a row, during the handshake
    qint64 timerStart = 0;
    QString shownStatus;
};
