#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QtGlobal>
#include <functional>
#include <vector>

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

    // While at least one hold is in place, timers that fall due wait and run
    // once the last hold ends, in the order they fell due. The window holds
    // them while an exchange runs on its link thread, so the link's own timer
    // passes never meet that exchange halfway. A clock whose timers fire only
    // when a test moves time has nothing to hold.
    virtual void holdTimers() { }
    virtual void releaseTimers() { }

    // The process-wide real clock.
    static Clock &real();
};

class RealClock : public Clock
{
public:
    void sleepMs(int ms) override;
    qint64 nowMs() const override;
    void singleShot(int ms, QObject *receiver, std::function<void()> fn) override;
    void holdTimers() override;
    void releaseTimers() override;

private:
    struct HeldTimer
    {
        QPointer<QObject> receiver;
        std::function<void()> fn;
    };
    void runOrHold(const QPointer<QObject> &receiver, std::function<void()> fn);

    QMutex mutex;
    int holds = 0;
    std::vector<HeldTimer> held;
};
