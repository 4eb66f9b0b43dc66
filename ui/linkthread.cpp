#include "ui/linkthread.h"

#include "usbd/clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <memory>

struct LinkThread::Exchange
{
    std::function<int()> work;
    int result = 0; // under mailboxLock once queued
    // Calling thread only: the end has been delivered through the event loop,
    // after every event the exchange caused before it ended (a click, a box).
    bool delivered = false;
    QEventLoop *loop = nullptr;
};

LinkThread::LinkThread(Clock *clock, QObject *parent)
    : QObject(parent), worker(new QObject), clock(clock)
{
    thread.setObjectName(QStringLiteral("LinkThread"));
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    // Both connections exist before the thread starts, so nothing of them is
    // shared after it.
    connect(
        this, &LinkThread::exchangeQueued, worker, [this] { runNextExchange(); },
        Qt::QueuedConnection);
    connect(
        this, &LinkThread::exchangeEnded, this, [this] { wakeEndedExchanges(); },
        Qt::QueuedConnection);
    thread.start();
}

LinkThread::~LinkThread()
{
    thread.quit();
    thread.wait();
}

int LinkThread::run(const std::function<int()> &exchange)
{
    ++depth;
    clock->holdTimers();
    const int result = execute(exchange);
    clock->releaseTimers();
    if (--depth == 0)
        emit idle();
    return result;
}

void LinkThread::runPass(const std::function<void()> &pass)
{
    if (QThread::currentThread() == &thread) {
        pass();
        return;
    }
    execute([&pass] {
        pass();
        return 0;
    });
}

int LinkThread::execute(const std::function<int()> &work)
{
    auto job = std::make_shared<Exchange>();
    QEventLoop loop;
    job->loop = &loop;
    waiting.append(job);
    {
        QMutexLocker locker(&mailboxLock);
        job->work = work;
        queued.enqueue(job);
    }
    emit exchangeQueued();
    while (!job->delivered) {
        loop.exec();
        // Once the application is quitting, event loops return at once: the
        // end of the exchange is still delivered, so the caller can finish.
        if (!job->delivered)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    waiting.removeOne(job);
    job->loop = nullptr;
    QMutexLocker locker(&mailboxLock);
    return job->result;
}

// On the link thread: one exchange per queued signal, in the order queued.
void LinkThread::runNextExchange()
{
    std::function<int()> work;
    std::shared_ptr<Exchange> job;
    {
        QMutexLocker locker(&mailboxLock);
        if (queued.isEmpty())
            return;
        job = queued.dequeue();
        work = job->work;
    }
    const int result = work();
    {
        QMutexLocker locker(&mailboxLock);
        job->result = result;
    }
    emit exchangeEnded();
}

// On the calling thread: each end signal delivers one exchange, the oldest
// not yet delivered, as exchanges end in the order they were queued.
void LinkThread::wakeEndedExchanges()
{
    for (const auto &job : qAsConst(waiting)) {
        if (!job->delivered) {
            job->delivered = true;
            job->loop->quit();
            return;
        }
    }
}
