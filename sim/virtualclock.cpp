/*
 * Keeps virtual time as a counter under one mutex. sleepMs moves it forward without running
 * timers, singleShot queues callbacks keyed by due time and scheduling order, and advance pops
 * them one at a time through takeDue, unlocked while each runs so it can schedule, sleep or read
 * the clock.
 */
#include "sim/virtualclock.h"

#include <QMutexLocker>

void VirtualClock::sleepMs(int ms)
{
    // Zero or negative sleeps neither move time nor count as slept.
    if (ms <= 0)
        return;
    QMutexLocker locker(&mutex);
    now += ms;
    slept += ms;
}

qint64 VirtualClock::nowMs() const
{
    QMutexLocker locker(&mutex);
    return now;
}

void VirtualClock::singleShot(int ms, QObject *receiver, std::function<void()> fn)
{
    QMutexLocker locker(&mutex);
    // A negative delay is due at once; the sequence number keeps equal due times in scheduling
    // order.
    const qint64 due = now + qMax(ms, 0);
    timers.emplace(std::make_pair(due, sequence++), Timer { receiver, std::move(fn) });
}

bool VirtualClock::takeDue(qint64 limit, Timer *timer)
{
    QMutexLocker locker(&mutex);
    if (timers.empty() || timers.begin()->first.first > limit)
        return false;
    auto first = timers.begin();
    now = qMax(now, first->first.first);
    *timer = std::move(first->second);
    timers.erase(first);
    return true;
}

void VirtualClock::advance(qint64 ms)
{
    qint64 limit;
    {
        QMutexLocker locker(&mutex);
        limit = now + ms;
    }
    Timer timer;
    while (takeDue(limit, &timer)) {
        // A timer whose receiver was destroyed is dropped without running.
        if (timer.receiver)
            timer.fn();
        QMutexLocker locker(&mutex);
        // A timer may sleep past the limit; time never runs backwards.
        limit = qMax(limit, now);
    }
    QMutexLocker locker(&mutex);
    now = qMax(now, limit);
}

void VirtualClock::fireDue()
{
    advance(0);
}

qint64 VirtualClock::nextDue() const
{
    QMutexLocker locker(&mutex);
    return timers.empty() ? -1 : timers.begin()->first.first;
}

int VirtualClock::pendingTimers() const
{
    QMutexLocker locker(&mutex);
    return static_cast<int>(timers.size());
}

qint64 VirtualClock::sleptMs() const
{
    QMutexLocker locker(&mutex);
    return slept;
}
