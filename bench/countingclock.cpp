#include "bench/countingclock.h"

void CountingClock::sleepMs(int ms)
{
    if (ms > 0)
        slept += ms;
    real.sleepMs(ms);
}

qint64 CountingClock::nowMs() const
{
    return real.nowMs();
}

void CountingClock::singleShot(int ms, QObject *receiver, std::function<void()> fn)
{
    real.singleShot(ms, receiver, std::move(fn));
}
