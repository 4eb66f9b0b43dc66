#include "fuzz/fuzzentry.h"

#include "firmware/bootloaderlink.h"
#include "firmware/bootloaderupload.h"
#include "firmware/rfp.h"
#include "sim/packagebuilder.h"
#include "sim/virtualclock.h"
#include "usbd/dongletype.h"
#include "usbd/passthrough.h"

#include <QMutex>
#include <QTemporaryFile>
#include <atomic>

namespace {

constexpr quint8 SetupV2Dongle = 0x01;
constexpr quint8 Escape = 0xFF;
constexpr quint8 EscapeLinkFails = 0x00;
// An escaped silence is one poll that waits this long per step, up to 2032 ms.
constexpr int SilenceStepMs = 8;
// Every poll and every send takes this long on the virtual clock; once the
// input is spent a poll takes longer, as a read that waits its time-out would.
constexpr int LinkCallMs = 1;
constexpr int SilentPollMs = 10;
// Once the input is spent: a handshake, which never ends by itself, gets to
// time out twice; a frame gets its whole reply window.
constexpr qint64 SyncTailMs = 2 * BootloaderUpload::SyncReplyWindowMs + 10;
constexpr qint64 FrameTailMs = BootloaderUpload::FrameReplyWindowMs + 10 * SilentPollMs;
// An upload asked to stop returns within this.
constexpr qint64 StopGraceMs = 100;
// An upload never goes this long without polling or sending.
constexpr qint64 MaxTimeWithoutLinkMs = 1000;

// Block 2 is what a protocol-1 bootloader gets; its records straddle the
// 12-byte pieces of the second-generation dongle. Block 4 is empty; id 3 has
// no block (a package whose record runs past its data no longer loads).
constexpr int McuMultiRecord = 2;
constexpr int McuSingleRecord = 30;
constexpr int McuEmpty = 4;

struct UploadHang
{
    const char *what;
};

const RFP *fuzzPackage()
{
    static RFP package;
    static const bool loaded = [] {
        PackageBuilder builder;
        builder.addBlock(McuMultiRecord, PackageBuilder::samplePayloads(3, 14));
        builder.addBlock(McuSingleRecord, PackageBuilder::samplePayloads(1, 4, 7));
        PackageBuilder::Block empty;
        empty.mcuId = McuEmpty;
        builder.addRawBlock(empty);
        QTemporaryFile file;
        return file.open() && builder.writeTo(file.fileName())
            && package.loadRFP(file.fileName()) == RFP::LoadOk;
    }();
    return loaded ? &package : nullptr;
}

// The virtual clock of one run, watching it: once the input is spent and the
// tail of the current phase has passed it asks the upload to stop, and it ends
// a run that goes on after that, or that stops talking to the link, as a hang.
class RefereeClock : public VirtualClock
{
public:
    explicit RefereeClock(std::atomic_bool &stopRequested) : stopRequested(stopRequested) { }

    void sleepMs(int ms) override
    {
        VirtualClock::sleepMs(ms);
        const qint64 now = nowMs();
        if (spentAt >= 0 && now - spentAt > tailMs())
            stopRequested.store(true);
        if (stopRequested.load() && stopAt < 0)
            stopAt = now;
        if (stopAt >= 0 && now - stopAt > StopGraceMs)
            throw UploadHang { "the upload runs on after a stop request" };
        if (!inLinkCall && now - lastLinkCall > MaxTimeWithoutLinkMs)
            throw UploadHang { "the upload waits without polling or sending" };
    }

    void watch(const BootloaderUpload *upload) { this->upload = upload; }
    // Time spent inside a link call is the link's, not the upload's.
    void linkCallStarts() { inLinkCall = true; }
    void linkCallEnds()
    {
        inLinkCall = false;
        lastLinkCall = nowMs();
    }
    void inputSpent()
    {
        if (spentAt < 0)
            spentAt = nowMs();
    }

private:
    qint64 tailMs() const
    {
        return upload && upload->state() == BootloaderUpload::Sync ? SyncTailMs : FrameTailMs;
    }

    std::atomic_bool &stopRequested;
    const BootloaderUpload *upload = nullptr;
    bool inLinkCall = false;
    qint64 lastLinkCall = 0;
    qint64 spentAt = -1;
    qint64 stopAt = -1;
};

// Records accepted twice in a row are one.
QByteArray withoutRepeatedRecords(const QByteArray &image)
{
    QByteArray records;
    QByteArray previous;
    for (int at = 0; at + 2 <= image.size();) {
        const int size = 2 + (quint8(image[at]) << 8 | quint8(image[at + 1]));
        const QByteArray record = image.mid(at, size);
        if (record != previous)
            records += record;
        previous = record;
        at += size;
    }
    return records;
}

class LinkCall
{
public:
    explicit LinkCall(RefereeClock &clock) : clock(clock) { clock.linkCallStarts(); }
    ~LinkCall() { clock.linkCallEnds(); }

private:
    RefereeClock &clock;
};

// A bootloader that answers from the fuzz input, whatever was sent.
class InputLink : public BootloaderLink
{
public:
    InputLink(const uint8_t *data, size_t size, RefereeClock &clock, int type)
        : data(data), size(size), clock(clock), type(type)
    { }

    int serialDataOut(int bytesToSend, const char *bytes) override
    {
        const LinkCall call(clock);
        clock.sleepMs(LinkCallMs);
        if (framing && bytesToSend > 0)
            sentFrame.append(bytes, bytesToSend);
        const int pieceLimit
            = type == DongleV2 ? V2PassThrough::MaxBytes : SerialOutHeader::MaxBytes;
        if (bytesToSend < 1 || bytesToSend > pieceLimit)
            failure = QStringLiteral("a piece of %1 bytes sent through dongle type %2")
                          .arg(bytesToSend)
                          .arg(type);
        return 0;
    }

    int serialDataIn() override
    {
        const LinkCall call(clock);
        if (position >= size) {
            clock.inputSpent();
            clock.sleepMs(SilentPollMs);
            return NothingWaiting;
        }
        clock.sleepMs(LinkCallMs);
        const quint8 byte = data[position++];
        if (byte != Escape || position >= size)
            return answer(byte);
        const quint8 argument = data[position++];
        if (argument == EscapeLinkFails) {
            // Every other failed poll leaves a late answer awaited.
            lateAnswer = !lateAnswer;
            return TransportError;
        }
        if (argument == Escape)
            return answer(Escape);
        clock.sleepMs(argument * SilenceStepMs);
        return NothingWaiting;
    }

    // From the first frame on, the unit keeps the frames it accepted.
    void startFrames() { framing = true; }
    QByteArray acceptedImage;

    void serialDataFlushInBuffer() override { const LinkCall call(clock); }
    bool lateAnswerAwaited() const override { return lateAnswer; }
    int dongleType() const override { return type; }
    QMutex *usbLock() override { return &lock; }

    QString failure;
    bool lateAnswer = false;

private:
    int answer(quint8 byte)
    {
        // A frame sent again because its acknowledgement was lost or late is
        // the same record once more: the unit keeps it once.
        if (byte == FrameAccepted) {
            const QByteArray record = singleRecord(sentFrame);
            if (record != lastAcceptedFrame)
                acceptedImage += record;
            lastAcceptedFrame = record;
        }
        if (byte == FrameAccepted || byte == FrameCrcError)
            sentFrame.clear();
        return byte;
    }

    // What was sent since the last answer: one record, or the same record
    // sent again after an answer that did not come (kept as sent otherwise).
    static QByteArray singleRecord(const QByteArray &sent)
    {
        if (sent.size() < 2)
            return sent;
        const int recordSize = 2 + (quint8(sent[0]) << 8 | quint8(sent[1]));
        if (sent.size() <= recordSize || sent.size() % recordSize != 0)
            return sent;
        const QByteArray record = sent.left(recordSize);
        for (int at = recordSize; at < sent.size(); at += recordSize) {
            if (sent.mid(at, recordSize) != record)
                return sent;
        }
        return record;
    }

    QByteArray lastAcceptedFrame;

    const uint8_t *data;
    size_t size;
    size_t position = 0;
    bool framing = false;
    QByteArray sentFrame;
    RefereeClock &clock;
    int type;
    QMutex lock { QMutex::Recursive };
};

// The progress bar never runs backwards nor past its range. Its range is set
// just before the first frame.
class ProgressListener : public UploadListener
{
public:
    explicit ProgressListener(InputLink &link) : link(link) { }

    void statusText(const QString &) override { }
    void startButtonText(const QString &) override { }
    void progressRange(int range) override
    {
        this->range = range;
        link.startFrames();
    }
    void progressValue(int value) override
    {
        if (value < last || value > range)
            failure = QStringLiteral("progress %1 after %2 of %3").arg(value).arg(last).arg(range);
        last = value;
    }

    int range = -1;
    int last = 0;
    QString failure;

private:
    InputLink &link;
};

} // namespace

QString FuzzEntry::bootloaderUpload(const uint8_t *data, size_t size)
{
    const RFP *package = fuzzPackage();
    if (!package)
        return QStringLiteral("the upload's package does not load");
    if (size == 0)
        return QString();

    std::atomic_bool stopRequested { false };
    RefereeClock clock(stopRequested);
    const int type = (data[0] & SetupV2Dongle) ? DongleV2 : DongleV3;
    InputLink link(data + 1, size - 1, clock, type);
    ProgressListener listener(link);
    BootloaderUpload upload(*package, clock, stopRequested);
    upload.setLink(&link);
    upload.setListener(&listener);
    clock.watch(&upload);
    upload.startSync();
    int result = -1;
    try {
        result = upload.run();
    } catch (const UploadHang &hang) {
        return QString::fromLatin1(hang.what);
    }

    if (!link.failure.isEmpty())
        return link.failure;
    if (!listener.failure.isEmpty())
        return listener.failure;
    if (result < BootloaderUpload::UploadComplete || result > BootloaderUpload::Canceled)
        return QStringLiteral("run returned %1").arg(result);
    const QByteArray *block = package->getDataPointer(upload.mcuId());
    // The unit gets the block's records in order and nothing else; a record
    // accepted again right after itself is a frame resent after its answer
    // was lost, which the unit takes as the same record.
    link.acceptedImage = withoutRepeatedRecords(link.acceptedImage);
    if (!link.acceptedImage.isEmpty() && (!block || !block->startsWith(link.acceptedImage)))
        return QStringLiteral("the unit accepted %1 bytes that are not the start of block %2")
            .arg(link.acceptedImage.size())
            .arg(upload.mcuId());
    if (result == BootloaderUpload::UploadComplete) {
        if (!block)
            return QStringLiteral("upload complete without a block for %1").arg(upload.mcuId());
        if (link.acceptedImage != *block || listener.last != block->size())
            return QStringLiteral("upload complete after %1 of %2 bytes, progress %3")
                .arg(link.acceptedImage.size())
                .arg(block->size())
                .arg(listener.last);
    }
    return QString();
}
