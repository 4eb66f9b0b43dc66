/*
 * Holds a QMutex on a helper thread. take starts the thread and blocks until the thread has either
 * got the lock (and run whenTaken) or given up. A holding thread then waits for release, which
 * sets releaseRequested and joins it. The helper unlocks the mutex itself, since a QMutex must be
 * unlocked by the thread that locked it.
 */
#include "firmware/linkhold.h"

#include <QMutex>

bool LinkHold::take(int waitMs, const std::function<void()> &whenTaken)
{
    if (isHeld())
        return true;
    // Joins any earlier helper first: assigning to a still-joinable std::thread terminates the
    // program.
    release();
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        state = State::Taking;
        releaseRequested = false;
    }
    holder = std::thread([this, waitMs, whenTaken] {
        const bool taken = lock->tryLock(waitMs);
        if (taken && whenTaken)
            whenTaken();
        std::unique_lock<std::mutex> guard(stateMutex);
        state = taken ? State::Held : State::Refused;
        stateChanged.notify_all();
        if (!taken)
            return;
        stateChanged.wait(guard, [this] { return releaseRequested; });
        lock->unlock();
        state = State::Idle;
    });
    std::unique_lock<std::mutex> guard(stateMutex);
    stateChanged.wait(guard, [this] { return state != State::Taking; });
    if (state == State::Held)
        return true;
    guard.unlock();
    holder.join();
    state = State::Idle;
    return false;
}

void LinkHold::release()
{
    if (!holder.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        releaseRequested = true;
    }
    stateChanged.notify_all();
    holder.join();
}

bool LinkHold::isHeld() const
{
    std::lock_guard<std::mutex> guard(stateMutex);
    return state == State::Held;
}
