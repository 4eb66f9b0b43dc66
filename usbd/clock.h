#pragma once

#include <QtGlobal>
#include <functional>

class QObject;

// Every wait of the dongle link, the upload worker and the window goes through
// a Clock: the program uses the real one, tests a virtual one that advances
// instantly, so a 3000 ms time-out is checked by counting requests.
class Clock
{
public:
    virtual ~Clock() = default;

    virtual void sleepMs(int ms) = 0;
    // Monotonic milliseconds since an arbitrary start.
    virtual qint64 nowMs() const = 0;
    // Runs fn once after ms on receiver's thread; dropped if receiver is destroyed first.
    virtual void singleShot(int ms, QObject *receiver, std::function<void()> fn) = 0;

    // The process-wide real clock.
    static Clock &real();
};

class RealClock : public Clock
{
public:
    void sleepMs(int ms) override;
    qint64 nowMs() const override;
    void singleShot(int ms, QObject *receiver, std::function<void()> fn) override;
};
