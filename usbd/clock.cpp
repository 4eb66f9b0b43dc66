#include "usbd/clock.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

Clock &Clock::real()
{
    static RealClock clock;
    return clock;
}

void RealClock::sleepMs(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

qint64 RealClock::nowMs() const
{
    static const QElapsedTimer start = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return start.elapsed();
}

void RealClock::singleShot(int ms, QObject *receiver, std::function<void()> fn)
{
    QTimer::singleShot(ms, receiver, std::move(fn));
}
