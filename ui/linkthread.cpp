#include "ui/linkthread.h"

#include "usbd/clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <memory>

namespace {
struct Exchange
{
    std::function<int()> work;
    int result = 0;
    // Both touched on the calling thread only.
    bool done = false;
    QEventLoop *loop = nullptr;
};
} // namespace

LinkThread::LinkThread(Clock *clock, QObject *parent)
    : QObject(parent), worker(new QObject), clock(clock)
{
    thread.setObjectName(QStringLiteral("LinkThread"));
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();
}

LinkThread::~LinkThread()
{
    thread.quit();
    thread.wait();
}

int LinkThread::run(const std::function<int()> &exchange)
{
    auto job = std::make_shared<Exchange>();
    job->work = exchange;
    QEventLoop loop;
    job->loop = &loop;
    ++depth;
    clock->holdTimers();
    QMetaObject::invokeMethod(
        worker,
        [this, job] {
            job->result = job->work();
            // The end is marked on the calling thread, so it never races the loop.
            QMetaObject::invokeMethod(
                this,
                [job] {
                    job->done = true;
                    if (job->loop)
                        job->loop->quit();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    while (!job->done) {
        loop.exec();
        // Once the application is quitting, event loops return at once: the
        // end of the exchange is still delivered, so the caller can finish.
        if (!job->done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    job->loop = nullptr;
    clock->releaseTimers();
    if (--depth == 0)
        emit idle();
    return job->result;
}
