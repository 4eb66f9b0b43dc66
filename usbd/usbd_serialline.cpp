// Requests on the third-generation dongle's serial line: an 8-byte frame out,
// an 8-byte answer back, and keeping answers paired with their requests when
// an answer is late, short or missing.
//
// The line carries no echo of the request, and its bytes arrive in the order
// the dongle sent them. So once an answer did not come in time, the line is
// suspect: before the next request goes out, the missing bytes are awaited
// and dropped, or the line has to stay quiet until none can come any more
// (LateAnswerMaxMs). Past that the dongle counts as not answering, and the
// first bytes it sends afterwards are dropped as well: a late answer is never
// read as the answer to another request.
//
// Two requests need not wait for that. A pass-through's answer carries
// nothing but its own kind, so one sent while whole answers are owed reads
// them and its own in a row and drops the late ones (a bootloader waiting
// for its next frame must not be left without bytes for long). A serial byte
// poll waits no longer than its own time-out and is then not sent.
#include "usbd/usbd.h"

#include "usbd/clock.h"
#include "usbd/donglerequestframe.h"
#include "usbd/passthrough.h"
#include "usbd/requestcode.h"
#include "usbd/seriallinetiming.h"

#include <QDebug>
#include <cstring>

using namespace SerialLineTiming;

namespace {
constexpr int CatchUpChunk = 64;
} // namespace

// Caller holds usbLock. The request's own time-out applies only to the serial
// byte poll (24): its answer carries a byte already taken from the dongle's
// pipe, so it is worth waiting for. Every other request has TimeoutMs.
int Usbd::serialRequest(int request, char *buffer, int dataA, int dataB, int timeout)
{
    const auto frame = DongleRequestFrame::encode(request, dataA, dataB);
    const QByteArray out(reinterpret_cast<const char *>(frame.data()), DongleRequestFrame::Size);
    const int attempts = RequestCode::isRepeatable(request) ? RequestCode::RepeatedAttempts : 1;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        unsigned readMs = request == RequestCode::SerialDataIn
            ? qMax(TimeoutMs, static_cast<unsigned>(qMax(timeout, 0)))
            : TimeoutMs;
        if (!dongleAnswering)
            readMs = SilentProbeMs;
        // The wait for an earlier late answer is no silence of this request.
        if (!settleSerialLine(request == RequestCode::SerialDataIn ? qint64(readMs) : -1)) {
            qDebug() << "Usbd: serialRequest: request" << request
                     << "not sent: a late answer is still awaited";
            return -1;
        }
        const qint64 started = clock->nowMs();
        char answer[RequestReplySize] = {};
        int received = serialExchange(out, answer, RequestReplySize, readMs);
        if (received == DroppedAsStraggler)
            continue; // the dongle answers; this request's answer went with it
        if (received == RequestReplySize && request == RequestCode::SerialDataIn
            && SerialOutHeader::isAnswer(answer)) {
            // A pass-through answer later than every wait: not this poll's.
            qDebug() << "Usbd: serialRequest: a late pass-through answer dropped";
            received = readOwnAnswer(answer, RequestReplySize, readMs);
        }
        if (received == RequestReplySize) {
            std::memcpy(buffer, answer, RequestReplySize);
            noteAnswered();
            return 0;
        }
        if (received < 0) {
            noteUnanswered(started);
            return -1;
        }
        qDebug() << "Usbd: serialRequest: request" << request << "answered" << received << "of"
                 << RequestReplySize << "bytes in" << clock->nowMs() - started << "ms";
        // Part of an answer came: the dongle is alive, the line lost the rest.
        if (received > 0)
            noteAnswered();
        else
            noteUnanswered(started);
        if (!dongleAnswering)
            return -1;
        if (attempt < attempts)
            qDebug() << "Usbd: serialRequest: asking again";
    }
    return -1;
}

bool Usbd::writeSerialRequest(const QByteArray &out)
{
    unsigned count = 0;
    if (serialDevice->write(ftHandle, out.constData(), static_cast<unsigned>(out.size()), &count)
        == SerialStatus::Ok)
        return true;
    qDebug() << "Usbd: serialExchange: write failed after" << count << "of" << out.size()
             << "bytes";
    return false;
}

int Usbd::serialExchange(const QByteArray &out, char *answer, int answerSize, unsigned readMs)
{
    settleSerialLine();
    // A long pass-through frame's time on the line is added to the
    // time-outs: the answer follows its last byte.
    const unsigned lineMs = out.size() > DongleRequestFrame::Size ? lineTimeMs(out.size()) : 0;
    serialDevice->setTimeouts(ftHandle, readMs + lineMs, TimeoutMs + lineMs);
    // Whatever waits is no answer to this request.
    serialDevice->purge(ftHandle, SerialPurge::Receive | SerialPurge::Transmit);
    if (!writeSerialRequest(out))
        return -1;
    unsigned count = 0;
    if (serialDevice->read(ftHandle, answer, static_cast<unsigned>(answerSize), &count)
        != SerialStatus::Ok) {
        qDebug() << "Serial::request C";
        return -1;
    }
    const int received = static_cast<int>(count);
    if (strayAnswerPossible && received > 0) {
        // The first bytes after a silence, or after an answer given up on, may
        // be an earlier request's answer: they come before this one's.
        strayAnswerPossible = false;
        qDebug() << "Usbd: serialExchange: first answer after a silence dropped";
        noteAnswered();
        drainSerialLine();
        return DroppedAsStraggler;
    }
    if (received < answerSize)
        oweAnswerBytes(answerSize - received, received > 0);
    return received;
}

// Reads one more answer in place of one that turned out to be another
// request's (told apart by its content); the line is suspect again if it
// does not come whole.
int Usbd::readOwnAnswer(char *answer, int answerSize, unsigned readMs)
{
    serialDevice->setTimeouts(ftHandle, readMs, TimeoutMs);
    unsigned count = 0;
    if (serialDevice->read(ftHandle, answer, static_cast<unsigned>(answerSize), &count)
        != SerialStatus::Ok)
        return -1;
    const int received = static_cast<int>(count);
    if (received < answerSize)
        oweAnswerBytes(answerSize - received, received > 0);
    return received;
}

void Usbd::oweAnswerBytes(int missingBytes, bool cutShort)
{
    // A silent dongle's probes go unanswered; what it sends at last is
    // dropped as a straggler instead (strayAnswerPossible).
    if (!dongleAnswering)
        return;
    // The wait is bounded from the first answer owed: answers owed after it
    // come behind it on the line.
    if (owedAnswerBytes <= 0) {
        owedSinceMs = clock->nowMs();
        owedAnswerCutShort = false;
        owedPassThroughAnswers = 0;
    }
    owedAnswerBytes += missingBytes;
    owedAnswerCutShort = owedAnswerCutShort || cutShort;
}

bool Usbd::wholeAnswersOwed() const
{
    return dongleAnswering && owedAnswerBytes > 0 && !owedAnswerCutShort
        && owedAnswerBytes % RequestReplySize == 0
        && owedPassThroughAnswers * RequestReplySize <= owedAnswerBytes;
}

// The late answers and this pass-through's come in a row, in the order they
// were asked for, 8 bytes each. A pass-through answer carries the marker,
// the others do not; the count of each tells when this one's has come, and
// an answer of another kind missing before it is lost (the line keeps the
// order). Nothing that has already come is purged, as it is counted.
int Usbd::passThroughPastLateAnswers(const QByteArray &out, unsigned readMs)
{
    const int late = owedAnswerBytes;
    const int latePassThrough = owedPassThroughAnswers;
    const int lateOthers = late / RequestReplySize - latePassThrough;
    const int expected = late + SerialOutHeader::Size;
    const unsigned lineMs = lineTimeMs(out.size());
    serialDevice->setTimeouts(ftHandle, readMs + lineMs, TimeoutMs + lineMs);
    serialDevice->purge(ftHandle, SerialPurge::Transmit);
    const qint64 started = clock->nowMs();
    if (!writeSerialRequest(out))
        return -1;
    QByteArray answers(expected, '\0');
    unsigned count = 0;
    if (serialDevice->read(ftHandle, answers.data(), static_cast<unsigned>(expected), &count)
        != SerialStatus::Ok) {
        qDebug() << "Serial::request C";
        return -1;
    }
    const int received = static_cast<int>(count);
    qDebug() << "Usbd: usbSerialOutRequest: sent past" << late << "bytes of late answers;"
             << received << "of" << expected << "bytes came";
    if (received == 0) {
        // Behind the late answers; no silence while they are awaited.
        owedAnswerBytes = expected;
        owedPassThroughAnswers = latePassThrough + 1;
        noteUnanswered(started);
        return -1;
    }
    noteAnswered();
    const int units = received / RequestReplySize;
    int marked = 0;
    for (int unit = 0; unit < units; ++unit)
        marked += SerialOutHeader::isAnswer(answers.constData() + unit * RequestReplySize) ? 1 : 0;
    const bool lastMarked = units > 0
        && SerialOutHeader::isAnswer(answers.constData() + (units - 1) * RequestReplySize);
    const int othersLeft = lateOthers - (units - marked);
    if (received % RequestReplySize != 0) {
        // An answer is coming in pieces or was cut: counted no further.
        owedAnswerBytes = expected - received;
        owedSinceMs = clock->nowMs();
        owedAnswerCutShort = true;
        return -1;
    }
    if (marked == latePassThrough + 1 && lastMarked && othersLeft >= 0) {
        if (othersLeft > 0)
            qDebug() << "Usbd: usbSerialOutRequest:" << othersLeft << "late answers were lost";
        owedAnswerBytes = 0;
        return 0;
    }
    if (marked <= latePassThrough && othersLeft >= 0) {
        owedPassThroughAnswers = latePassThrough + 1 - marked;
        owedAnswerBytes = (owedPassThroughAnswers + othersLeft) * RequestReplySize;
        owedSinceMs = clock->nowMs();
        return -1;
    }
    // The count does not hold (bytes lost on the way): nothing that comes
    // next is to be trusted as an answer.
    qDebug() << "Usbd: usbSerialOutRequest: the late answers did not add up";
    owedAnswerBytes = 0;
    strayAnswerPossible = true;
    drainSerialLine();
    return -1;
}

// Before a request on a suspect line: awaits and drops the bytes still owed,
// then a quiet line; when they do not come within LateAnswerMaxMs of the last
// sign of them, the first bytes of the next exchange are dropped instead.
// With a budget, a wait that would outlast it ends there, the bytes still owed.
bool Usbd::settleSerialLine(qint64 budgetMs)
{
    if (owedAnswerBytes <= 0)
        return true;
    if (!dongleAnswering) {
        owedAnswerBytes = 0;
        return true;
    }
    const qint64 started = clock->nowMs();
    const qint64 budgetEndMs = budgetMs < 0 ? -1 : started + budgetMs;
    qint64 lastHeardMs = owedSinceMs;
    int droppedBytes = 0;
    char dropped[CatchUpChunk];
    // An answer that began and stopped was cut on the line: its rest is not
    // held back with it, so the line's usual time-out bounds the wait for it.
    const qint64 boundMs = owedAnswerCutShort ? TimeoutMs : LateAnswerMaxMs;
    while (owedAnswerBytes > 0) {
        const qint64 nowMs = clock->nowMs();
        const qint64 leftMs = lastHeardMs + boundMs - nowMs;
        if (leftMs <= 0)
            break;
        if (budgetEndMs >= 0 && nowMs >= budgetEndMs) {
            owedSinceMs = lastHeardMs;
            // Part of them came: which answers are still owed is not known.
            if (droppedBytes > 0)
                owedAnswerCutShort = true;
            return false;
        }
        const qint64 waitMs = budgetEndMs < 0 ? leftMs : qMin(leftMs, budgetEndMs - nowMs);
        serialDevice->setTimeouts(ftHandle, static_cast<unsigned>(waitMs), TimeoutMs);
        unsigned count = 0;
        if (serialDevice->read(ftHandle, dropped,
                static_cast<unsigned>(qMin(owedAnswerBytes, CatchUpChunk)), &count)
            != SerialStatus::Ok) {
            owedAnswerBytes = 0;
            return true;
        }
        if (count > 0) {
            owedAnswerBytes -= static_cast<int>(count);
            droppedBytes += static_cast<int>(count);
            lastHeardMs = clock->nowMs();
            // A late answer's bytes are an answer: the dongle is not silent.
            noteAnswered();
        }
    }
    if (owedAnswerBytes > 0) {
        qDebug() << "Usbd: the late answer did not come within" << clock->nowMs() - started
                 << "ms; dropped" << droppedBytes << "bytes";
        owedAnswerBytes = 0;
        // Lost, most likely; if it comes after all, it comes first.
        strayAnswerPossible = true;
        serialDevice->purge(ftHandle, SerialPurge::Receive);
        return true;
    }
    // The late answer came whole: the dongle answers, and the line is in step
    // once nothing else follows it.
    noteAnswered();
    drainSerialLine();
    qDebug() << "Usbd: serial line back in step after" << clock->nowMs() - started << "ms, dropped"
             << droppedBytes << "bytes of a late answer";
    return true;
}

// Drops what arrives until the line has been quiet for QuietLineMs (at most
// CatchUpMaxMs), then whatever has reached the PC.
void Usbd::drainSerialLine()
{
    const qint64 started = clock->nowMs();
    char dropped[CatchUpChunk];
    serialDevice->setTimeouts(ftHandle, QuietLineMs, TimeoutMs);
    for (;;) {
        unsigned count = 0;
        if (serialDevice->read(ftHandle, dropped, sizeof dropped, &count) != SerialStatus::Ok)
            return;
        if (count == 0 || clock->nowMs() - started >= CatchUpMaxMs)
            break;
    }
    serialDevice->purge(ftHandle, SerialPurge::Receive);
}
