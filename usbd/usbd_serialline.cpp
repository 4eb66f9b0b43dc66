// Requests on the third-generation dongle's serial line: an 8-byte frame out,
// an 8-byte answer back, and keeping the line in step when an answer is late,
// short or missing.
#include "usbd/usbd.h"

#include "usbd/clock.h"
#include "usbd/donglerequestframe.h"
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
        const qint64 started = clock->nowMs();
        char answer[RequestReplySize] = {};
        const int received = serialExchange(out, answer, RequestReplySize, readMs);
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
        bringSerialLineInStep(RequestReplySize - received);
        noteUnanswered(started);
        if (!dongleAnswering)
            return -1;
        if (attempt < attempts)
            qDebug() << "Usbd: serialRequest: asking again";
    }
    return -1;
}

int Usbd::serialExchange(const QByteArray &out, char *answer, int answerSize, unsigned readMs)
{
    // A request frame's time on the line is well inside the time-outs; a long
    // pass-through frame's is not, and the answer follows its last byte.
    const unsigned lineMs = out.size() > DongleRequestFrame::Size ? lineTimeMs(out.size()) : 0;
    serialDevice->setTimeouts(ftHandle, readMs + lineMs, TimeoutMs + lineMs);
    // Whatever waits is no answer to this request.
    serialDevice->purge(ftHandle, SerialPurge::Receive | SerialPurge::Transmit);
    unsigned count = 0;
    if (serialDevice->write(ftHandle, out.constData(), static_cast<unsigned>(out.size()), &count)
        != SerialStatus::Ok) {
        qDebug() << "Usbd: serialExchange: write failed after" << count << "of" << out.size()
                 << "bytes";
        return -1;
    }
    count = 0;
    if (serialDevice->read(ftHandle, answer, static_cast<unsigned>(answerSize), &count)
        != SerialStatus::Ok) {
        qDebug() << "Serial::request C";
        return -1;
    }
    return static_cast<int>(count);
}

// After a late, short or missing answer: waits for the rest of a late answer,
// then for a quiet line, and drops all of it, so that no byte of this exchange
// is taken for the answer to the next one. Bounded by CatchUpMaxMs.
void Usbd::bringSerialLineInStep(int missingBytes)
{
    const qint64 started = clock->nowMs();
    char dropped[CatchUpChunk];
    int droppedBytes = 0;
    unsigned count = 0;
    // A silent dongle sends nothing late; only the quiet line is awaited.
    if (dongleAnswering && missingBytes > 0) {
        serialDevice->setTimeouts(ftHandle, LateAnswerWaitMs, TimeoutMs);
        if (serialDevice->read(
                ftHandle, dropped, static_cast<unsigned>(qMin(missingBytes, CatchUpChunk)), &count)
            != SerialStatus::Ok)
            return;
        droppedBytes += static_cast<int>(count);
    }
    serialDevice->setTimeouts(ftHandle, QuietLineMs, TimeoutMs);
    for (;;) {
        count = 0;
        if (serialDevice->read(ftHandle, dropped, sizeof dropped, &count) != SerialStatus::Ok)
            return;
        droppedBytes += static_cast<int>(count);
        if (count == 0 || clock->nowMs() - started >= CatchUpMaxMs)
            break;
    }
    serialDevice->purge(ftHandle, SerialPurge::Receive);
    qDebug() << "Usbd: serial line back in step after" << clock->nowMs() - started << "ms, dropped"
             << droppedBytes << "bytes";
}
