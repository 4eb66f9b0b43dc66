#include "usbd/clock.h"

#include <QElapsedTimer>
#include <QMutexLocker>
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
    QPointer<QObject> guarded(receiver);
    QTimer::singleShot(ms, receiver,
        [this, guarded, fn = std::move(fn)]() mutable { runOrHold(guarded, std::move(fn)); });
}

void RealClock::runOrHold(const QPointer<QObject> &receiver, std::function<void()> fn)
{
    {
        QMutexLocker locker(&mutex);
        if (holds > 0) {
            held.push_back(HeldTimer { receiver, std::move(fn) });
            return;
        }
    }
    fn();
}

void RealClock::holdTimers()
{
    QMutexLocker locker(&mutex);
    ++holds;
}

void RealClock::releaseTimers()
{
    std::vector<HeldTimer> due;
    {
        QMutexLocker locker(&mutex);
        if (holds == 0 || --holds > 0)
            return;
        due.swap(held);
    }
    // From the event loop, as they would have run; a new hold may catch them again.
    for (HeldTimer &timer : due) {
        if (timer.receiver)
            singleShot(0, timer.receiver, std::move(timer.fn));
    }
}
