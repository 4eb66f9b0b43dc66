#pragma once

#include <QMutex>
#include <QSet>

// Which of a device's numbered exchanges fail on purpose. Exchanges are
// numbered from 1 in the order the device receives them. Thread-safe.
class SimFailurePlan
{
public:
    void failNumber(int number); // fail exchange number `number`
    void failNext(int count); // fail the next `count` exchanges
    void failFromNow(); // fail every exchange from now on
    void failCode(int code, int times = -1); // fail exchanges with this code (-1: always)
    void clear();

    // Counts one exchange with the given code and tells whether it fails.
    bool next(int code);
    int exchanges() const;

private:
    mutable QMutex mutex;
    int counted = 0;
    int failNextCount = 0;
    bool failAll = false;
    QSet<int> numbers;
    int failingCode = -1;
    int failingCodeTimes = 0;
};
