#include "usbd/clock.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

Clock &Clock::real()
{
    static RealClock clock;
    return clock;
}

namespace {
// The link's pauses are short and many (a unit load makes over a hundred of
// 10 ms). The kernel lets a sleep run up to its thread's timer slack late, by
// default 50 µs; a slack of 1 ns makes each pause end when it is due.
void useExactTimers()
{
#ifdef Q_OS_LINUX
    static thread_local const bool set = [] {
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        return true;
    }();
    Q_UNUSED(set)
#endif
}
} // namespace

void RealClock::sleepMs(int ms)
{
    if (ms <= 0)
        return;
    useExactTimers();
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
