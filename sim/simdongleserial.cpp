/*
 * Runs the third-generation dongle's side of the serial line. serialWrite sorts incoming bytes
 * into 8-byte request frames, pass-through headers with their data, or STK500 commands while in
 * the bootloader. Each finished unit goes through handle or stkByte and is logged. Partial frames
 * and pass-through data live in Private and survive between writes, so a request may arrive split
 * over several calls. Answers are queued on the SimSerialLine stamped with clock time in
 * microseconds, and the PC drains them through serialTake, serialWaiting and serialNextArrivalMs.
 */
#include "sim/simdongle.h"

#include "sim/simdongle_p.h"
#include "usbd/clock.h"

#include <QMutexLocker>

// The third-generation dongle's serial line: 8-byte request frames answered by
// 8 bytes, pass-through headers followed by their data, and the STK500
// bootloader that answers the sign-on.
namespace {
constexpr int SerialFrameSize = 8;
// The firmware forgets a half-received frame after this much silence on the line.
constexpr qint64 SerialFrameGapMs = 50;

// The STK500 v1 bootloader.
constexpr char StkEop = 0x20;
constexpr char StkGetSync = 0x30;
constexpr char StkGetSignOn = 0x31;
constexpr char StkInSync = 0x14;
constexpr char StkOk = 0x10;
const char StkSignOn[] = "AVR STK";
} // namespace

// Logs bytes the firmware never acted on as a Discarded entry; empty input logs nothing, so
// callers can pass an empty leftover frame.
void SimDongle::discardSerial(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    SimRequest r;
    r.kind = SimRequest::Kind::Discarded;
    r.timeMs = clk->nowMs();
    r.data = bytes;
    r.wire = bytes;
    appendToLog(r);
}

void SimDongle::serialWrite(const QByteArray &bytes, bool baudRateMatches)
{
    QMutexLocker locker(&mutex);
    if (!d->attachment || bytes.isEmpty())
        return;
    if (!baudRateMatches) {
        discardSerial(bytes); // framing errors: nothing the firmware can read
        return;
    }
    const qint64 now = clk->nowMs();
    // After more than 50 ms of silence, any half-received frame or pass-through is logged as
    // discarded and dropped, so the new bytes start a fresh frame.
    if (now - d->lastSerialByteAt > SerialFrameGapMs) {
        discardSerial(d->serialFrame);
        d->serialFrame.clear();
        if (d->passThroughRemaining >= 0)
            discardSerial(d->passThroughHeader + d->passThroughData);
        d->passThroughRemaining = -1;
    }
    d->lastSerialByteAt = now;
    // Bytes go one at a time because a single write may finish one frame and begin the next, or
    // move from a header into its data.
    for (char byte : bytes) {
        if (!d->attachment)
            return; // unplugged by a hook in the middle of the write
        if (d->mode == Mode::Bootloader) {
            stkByte(byte);
        } else if (d->passThroughRemaining > 0) {
            d->passThroughData.append(byte);
            if (--d->passThroughRemaining == 0)
                finishPassThrough();
        } else {
            d->serialFrame.append(byte);
            if (d->serialFrame.size() == SerialFrameSize) {
                // The buffer is cleared before the request runs, so the bytes that follow start a
                // new frame.
                const QByteArray frame = d->serialFrame;
                d->serialFrame.clear();
                serialFrame(frame);
            }
        }
    }
}

void SimDongle::serialFrame(const QByteArray &frame)
{
    const auto byte = [&frame](int i) { return static_cast<quint8>(frame[i]); };
    // Request byte 32 marks a pass-through header whose bytes 2 and 3 give the data length
    // big-endian, e.g. 0x01 0x02 means 258 bytes follow; a length of 0 completes at once.
    if (byte(1) == PassThroughRequest) {
        d->passThroughHeader = frame;
        d->passThroughData.clear();
        d->passThroughRemaining = byte(2) << 8 | byte(3);
        if (d->passThroughRemaining == 0)
            finishPassThrough();
        return;
    }
    SimRequest r;
    r.request = byte(1);
    // dataA is little-endian in bytes 2 and 3; for dataB, byte 4 gives the low 7 bits and byte 5
    // the rest, e.g. 0x85 and 0x03 give 3 << 7 | 5 = 389.
    r.dataA = byte(2) | byte(3) << 8;
    // The host sends dataB's upper part shifted right by seven, not eight.
    r.dataB = ((byte(5) << 7) | (byte(4) & 0x7F)) & 0xFFFF;
    r.wire = frame;
    Reply reply {};
    switch (handle(r, &reply)) {
    case Outcome::Ok:
    case Outcome::Stall: // unknown requests are answered with zeros
        sendToPc(QByteArray(reinterpret_cast<const char *>(reply.data()), ReplySize), r.request,
            SerialFrameSize);
        break;
    case Outcome::Failed:
        d->serialError = true;
        break;
    case Outcome::Silent:
    case Outcome::Gone:
        break;
    }
}

void SimDongle::finishPassThrough()
{
    const QByteArray header = d->passThroughHeader;
    const QByteArray data = d->passThroughData;
    // State is reset before handling, so the byte after this data is read as the start of a new
    // frame.
    d->passThroughRemaining = -1;
    d->passThroughData.clear();
    SimRequest r;
    r.kind = SimRequest::Kind::PassThroughOut;
    r.request = PassThroughRequest;
    r.dataA = data.size();
    r.data = data;
    r.wire = header + data;
    Reply reply {};
    switch (handle(r, &reply)) {
    case Outcome::Ok:
    case Outcome::Stall:
        forwardToUnit(data);
        // The reply echoes request 32 and the data length big-endian, and the line is told the
        // request spanned header plus data bytes.
        reply[1] = PassThroughRequest;
        reply[2] = static_cast<quint8>(data.size() >> 8);
        reply[3] = static_cast<quint8>(data.size());
        sendToPc(QByteArray(reinterpret_cast<const char *>(reply.data()), ReplySize),
            PassThroughRequest, SerialFrameSize + data.size());
        break;
    case Outcome::Failed:
        d->serialError = true;
        break;
    case Outcome::Silent:
    case Outcome::Gone:
        break;
    }
}

void SimDongle::stkByte(char byte)
{
    d->stk.append(byte);
    // A command ends at the Eop byte 0x20; earlier bytes accumulate across writes and are not
    // cleared by the 50 ms gap.
    if (byte != StkEop)
        return;
    const QByteArray command = d->stk;
    d->stk.clear();
    SimRequest r;
    r.kind = SimRequest::Kind::Stk500;
    r.timeMs = clk->nowMs();
    r.request = static_cast<quint8>(command[0]);
    r.data = command;
    r.wire = command;
    // The failure plan is consulted even when the firmware would not answer. A silent, hung or
    // still-booting firmware logs the command but sends nothing, and only two-byte commands get an
    // answer.
    const bool answers = !d->silent && !d->hung && clk->nowMs() >= d->bootingUntilMs;
    if (d->failures.next(r.request)) {
        r.failed = true;
        d->serialError = true;
    } else if (answers && command.size() == 2 && command[0] == StkGetSignOn) {
        sendToPc(QByteArray(1, StkInSync) + StkSignOn + StkOk, StkGetSignOn, command.size());
    } else if (answers && command.size() == 2 && command[0] == StkGetSync) {
        sendToPc(QByteArray(1, StkInSync) + StkOk, StkGetSync, command.size());
    }
    appendToLog(r);
    if (d->hook)
        d->hook(r);
}

void SimDongle::sendToPc(const QByteArray &bytes, int request, int requestBytes)
{
    // The line schedules in microseconds, so clock milliseconds are scaled by 1000.
    d->line.send(bytes, request, requestBytes, clk->nowMs() * 1000);
}

QByteArray SimDongle::serialTake(int maxBytes)
{
    QMutexLocker locker(&mutex);
    return d->line.take(qMax(maxBytes, 0), clk->nowMs() * 1000);
}

int SimDongle::serialWaiting() const
{
    QMutexLocker locker(&mutex);
    return d->line.available(clk->nowMs() * 1000);
}

qint64 SimDongle::serialNextArrivalMs() const
{
    QMutexLocker locker(&mutex);
    const qint64 us = d->line.nextArrivalUs();
    // Rounded up to whole ms: an arrival at 1500 us reports 2, so waiting until then finds the
    // byte there.
    return us < 0 ? -1 : (us + 999) / 1000;
}

SimSerialLine &SimDongle::serialLine()
{
    return d->line;
}

void SimDongle::serialPurgeReceive()
{
    QMutexLocker locker(&mutex);
    d->line.purgeArrived(clk->nowMs() * 1000);
}

bool SimDongle::takeSerialError()
{
    QMutexLocker locker(&mutex);
    // The flag is cleared as it is read, so one pending failure fails one read however many
    // failures set it.
    const bool error = d->serialError;
    d->serialError = false;
    return error;
}

void SimDongle::queueSerialBytes(const QByteArray &bytes)
{
    QMutexLocker locker(&mutex);
    d->line.send(bytes, SimSerialLine::AnyRequest, 0, clk->nowMs() * 1000);
}

void SimDongle::leaveBootloader()
{
    QMutexLocker locker(&mutex);
    if (d->mode == Mode::Normal)
        return;
    d->mode = Mode::Normal;
    powerUp();
    // A libusb dongle becomes a new USB device with a fresh attachment id; a v3 dongle keeps its
    // id, and an unplugged one stays at 0.
    if (gen != Generation::V3 && d->attachment)
        d->attachment = nextAttachmentId();
}
