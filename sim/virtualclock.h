#pragma once

#include "usbd/clock.h"

#include <QMutex>
#include <QPointer>
#include <functional>
#include <map>

// A clock whose time moves only when someone sleeps on it or a test advances
// it. Sleeping never runs timers, as a real blocking sleep on the GUI thread
// would not either; timers run when the test advances time or fires what is due.
class VirtualClock : public Clock
{
public:
    void sleepMs(int ms) override;
    qint64 nowMs() const override;
    void singleShot(int ms, QObject *receiver, std::function<void()> fn) override;

    // Moves time forward by ms, running every timer that falls due, in order.
    void advance(qint64 ms);
    // Runs the timers already due at the current time (and those they schedule at it).
    void fireDue();
    // Time of the earliest pending timer, or -1 when none is pending.
    qint64 nextDue() const;
    int pendingTimers() const;
    // Total milliseconds slept through sleepMs since construction.
    qint64 sleptMs() const;

private:
    struct Timer
    {
        QPointer<QObject> receiver;
        std::function<void()> fn;
    };
    bool takeDue(qint64 limit, Timer *timer);

    mutable QMutex mutex;
    qint64 now = 0;
    qint64 slept = 0;
    quint64 sequence = 0;
    // Ordered by due time, then by scheduling order.
    std::multimap<std::pair<qint64, quint64>, Timer> timers;
};
