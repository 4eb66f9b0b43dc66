#include "firmware/serialthread.h"

#include "firmware/usbdbootloaderlink.h"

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

} // namespace

SerialThread::SerialThread(Clock &clock, QObject *parent)
    : QThread(parent), upload(firmwarePackage, clock, stopRequested)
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
    int outcome;
    {
        UsbLockHold hold(link->usbLock());
        outcome = upload.run();
    }
    bootloaderMcuId.store(upload.handshakeMcuId());
    // A stop request decides the outcome, whatever the run was doing when it came.
    if (stopRequested.load())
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
    emit initUpdaterProgressBar(range);
}

void SerialThread::progressValue(int value)
{
    emit setUpdaterProgressBar(value);
}
