/*
 * Forwards each call to a RealClock; sleepMs() also adds positive lengths to the total and reports
 * every sleep to the script, when one is set.
 */
#include "bench/countingclock.h"

#include "bench/replayscript.h"

void CountingClock::sleepMs(int ms)
{
    if (ms > 0)
        slept += ms;
    if (script)
        script->slept(ms);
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
