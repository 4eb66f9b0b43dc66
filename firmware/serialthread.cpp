#include "firmware/serialthread.h"

#include "firmware/usbdbootloaderlink.h"
#include "usbd/dongletype.h"

#include <QDebug>
#include <QMutex>

namespace {

// Releases usbLock however the run ends.
class UsbLockHold
{
public:
    explicit UsbLockHold(QMutex *lock) : lock(lock)
    {
        qDebug() << "SerialThread: run: locking USB Port";
        lock->lock();
        qDebug() << "SerialThread: run: USB port locked";
    }
    ~UsbLockHold()
    {
        lock->unlock();
        qDebug() << "SerialThread: run: end: Releasing usbLock";
    }
    UsbLockHold(const UsbLockHold &) = delete;
    UsbLockHold &operator=(const UsbLockHold &) = delete;

private:
    QMutex *lock;
};

bool carriesPassThrough(int dongleType)
{
    return SerialThread::dongleCarriesUpload(dongleType);
}

} // namespace

// With none open, the updater dongle, or the third-generation dongle in its
// own bootloader, the pass-through sends nothing and "nothing waiting" would
// come back for ever.
bool SerialThread::dongleCarriesUpload(int dongleType)
{
    return dongleType == DongleV2 || dongleType == DongleV3;
}

QString SerialThread::dongleCannotCarryUploadText()
{
    return tr("This dongle cannot carry a firmware upload (the first-generation updater dongle "
              "has no serial pass-through). Use a second- or third-generation dongle; the unit "
              "was not touched.");
}

// The worker's view of the pipe: every call first checks that the dongle is
// still there and that a bounded handshake has not run out; either ends the
// run at its next pass.
class SerialThread::WatchedLink : public BootloaderLink
{
public:
    enum Verdict { Running, DongleGone, HandshakeExpired };

    WatchedLink(SerialThread &owner, BootloaderLink &link) : owner(owner), link(link) { }

    void start() { startedAt = owner.clock.nowMs(); }
    Verdict verdict() const { return ended; }

    int serialDataOut(int bytesToSend, const char *data) override
    {
        if (!check())
            return -1;
        return link.serialDataOut(bytesToSend, data);
    }
    int serialDataIn() override
    {
        if (!check())
            return TransportError;
        const int reply = link.serialDataIn();
        // The last poll decides: a lost poll's frame is sent again.
        transportFailed = reply == TransportError;
        return reply;
    }
    // A poll failed in the dongle, not in the unit.
    bool dongleFailed() const { return transportFailed; }
    void serialDataFlushInBuffer() override
    {
        if (check())
            link.serialDataFlushInBuffer();
    }
    bool lateAnswerAwaited() const override { return link.lateAnswerAwaited(); }
    int dongleType() const override { return link.dongleType(); }
    QMutex *usbLock() override { return link.usbLock(); }

private:
    bool check()
    {
        if (ended != Running)
            return false;
        if (!carriesPassThrough(link.dongleType())) {
            qDebug() << "SerialThread: run: the dongle has gone";
            end(DongleGone);
        } else if (owner.handshakeLimitMs > 0 && !owner.handshakeDone.load()
            && owner.clock.nowMs() - startedAt > owner.handshakeLimitMs) {
            qDebug() << "SerialThread: run: SYNC: no answer from the rebooted unit within"
                     << owner.handshakeLimitMs << "ms";
            end(HandshakeExpired);
        }
        return ended == Running;
    }
    void end(Verdict verdict)
    {
        ended = verdict;
        owner.stopRequested.store(true);
    }

    SerialThread &owner;
    BootloaderLink &link;
    qint64 startedAt = 0;
    Verdict ended = Running;
    bool transportFailed = false;
};

SerialThread::SerialThread(Clock &clock, QObject *parent)
    : QThread(parent), clock(clock), upload(firmwarePackage, clock, stopRequested)
{
    upload.setListener(this);
}

SerialThread::~SerialThread()
{
    if (isRunning()) {
        stopProcess();
        wait();
    }
}

void SerialThread::setUsbd(Usbd *usbd)
{
    usbdLink = std::make_unique<UsbdBootloaderLink>(usbd);
    setLink(usbdLink.get());
}

void SerialThread::setLink(BootloaderLink *newLink)
{
    link = newLink;
    upload.setLink(newLink);
}

void SerialThread::startProcess()
{
    if (isRunning()) {
        // Clearing the stop flag now would revive a run that is still ending.
        qDebug() << "SerialThread: startProcess: previous run still ending, not started";
        return;
    }
    stopRequested.store(false);
    uploadResult.store(BootloaderUpload::UploadComplete);
    bootloaderMcuId.store(-1);
    startSync();
    qDebug() << "SerialThread: startProcess";
    start(QThread::InheritPriority);
}

void SerialThread::stopProcess()
{
    qDebug() << "SerialThread: stopProcess";
    stopRequested.store(true);
}

void SerialThread::startSync()
{
    upload.startSync();
}

void SerialThread::run()
{
    qDebug() << "SerialThread:" << QThread::currentThread() << QThread::currentThreadId();
    if (!link || !link->usbLock()) {
        qDebug() << "SerialThread: run: no dongle link, nothing to do";
        uploadResult.store(BootloaderUpload::UsbError);
        return;
    }
    // Without a dongle to carry it the handshake could never end; the link
    // stays free, so a dongle plugged in again is found.
    if (!carriesPassThrough(link->dongleType())) {
        qDebug() << "SerialThread: run: no dongle open, nothing sent";
        uploadResult.store(BootloaderUpload::UsbError);
        return;
    }
    handshakeDone.store(false);
    WatchedLink watched(*this, *link);
    upload.setLink(&watched);
    int outcome;
    {
        UsbLockHold hold(link->usbLock());
        watched.start();
        outcome = upload.run();
    }
    bootloaderMcuId.store(upload.handshakeMcuId());
    upload.setLink(link);
    // A frame whose reply poll failed in the dongle is the dongle's failure,
    // not an unknown answer of the unit.
    if (watched.verdict() == WatchedLink::DongleGone
        || (outcome == BootloaderUpload::UnknownReply && watched.dongleFailed()))
        outcome = BootloaderUpload::UsbError;
    else if (watched.verdict() == WatchedLink::HandshakeExpired)
        outcome = BootloaderSilent;
    // A stop request decides the outcome, whatever the run was doing when it came.
    else if (stopRequested.load())
        outcome = BootloaderUpload::Canceled;
    uploadResult.store(outcome);
}

void SerialThread::statusText(const QString &text)
{
    emit updaterStatusChanged(text);
}

void SerialThread::startButtonText(const QString &text)
{
    emit updaterStartTextChanged(text);
}

void SerialThread::progressRange(int range)
{
    // The frame phase has begun: the handshake is complete.
    handshakeDone.store(true);
    emit initUpdaterProgressBar(range);
}

void SerialThread::progressValue(int value)
{
    emit setUpdaterProgressBar(value);
}
