/*
 * Decides which exchanges fail on purpose, by their number, as a run of the next ones, from now
 * on, or by code. Every setter and next() hold the same mutex. next() numbers each exchange,
 * checks every rule in turn, and uses up the run and the code count as they hit.
 */
#include "sim/simfailureplan.h"

#include <QMutexLocker>

void SimFailurePlan::failNumber(int number)
{
    QMutexLocker locker(&mutex);
    numbers.insert(number);
}

void SimFailurePlan::failNext(int count)
{
    QMutexLocker locker(&mutex);
    failNextCount = qMax(count, 0);
}

void SimFailurePlan::failFromNow()
{
    QMutexLocker locker(&mutex);
    failAll = true;
}

void SimFailurePlan::failCode(int code, int times)
{
    QMutexLocker locker(&mutex);
    failingCode = code;
    failingCodeTimes = times;
}

void SimFailurePlan::clear()
{
    QMutexLocker locker(&mutex);
    failNextCount = 0;
    failAll = false;
    numbers.clear();
    failingCode = -1;
    failingCodeTimes = 0;
}

bool SimFailurePlan::next(int code)
{
    QMutexLocker locker(&mutex);
    ++counted;
    bool fails = failAll || numbers.remove(counted);
    if (failNextCount > 0) {
        --failNextCount;
        fails = true;
    }
    // A negative failingCodeTimes never counts down, so that code fails every time; once a
    // positive count reaches zero, the code passes again.
    if (failingCode >= 0 && code == failingCode && failingCodeTimes != 0) {
        if (failingCodeTimes > 0)
            --failingCodeTimes;
        fails = true;
    }
    return fails;
}

int SimFailurePlan::exchanges() const
{
    QMutexLocker locker(&mutex);
    return counted;
}
