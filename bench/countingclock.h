#pragma once

#include "usbd/clock.h"

#include <atomic>

class ReplayScript;

// The real clock, adding up every sleep it is asked for: what the program
// itself chose to wait, to set beside the waits its requests call for.
class CountingClock : public Clock
{
public:
    void sleepMs(int ms) override;
    qint64 nowMs() const override;
    void singleShot(int ms, QObject *receiver, std::function<void()> fn) override;
    void holdTimers() override { real.holdTimers(); }
    void releaseTimers() override { real.releaseTimers(); }

    qint64 sleptMs() const { return slept.load(); }
    void setScript(ReplayScript *script) { this->script = script; } // not owned; may be null

private:
    RealClock real;
    std::atomic<qint64> slept { 0 };
    ReplayScript *script = nullptr;
};
