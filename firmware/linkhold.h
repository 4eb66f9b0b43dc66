#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QMutex;

// Keeps the dongle link's lock taken while the GUI thread goes on running its
// event loop, for work that needs the dongle left alone for a while (avrdude
// writing the dongle's firmware). The lock is recursive, so the GUI thread
// holding it itself would let its own supervision timers through; a helper
// thread holds it instead, and the supervision's try-lock fails as it does
// during a firmware upload.
class LinkHold
{
public:
    explicit LinkHold(QMutex *lock) : lock(lock) { }
    ~LinkHold() { release(); }
    LinkHold(const LinkHold &) = delete;
    LinkHold &operator=(const LinkHold &) = delete;

    // Takes the lock, waiting at most waitMs for whoever holds it now; false
    // when it stayed taken. whenTaken, if given, runs on the holding thread
    // once the lock is held and before take returns: the first exchange of
    // the hold (switching the dongle into its bootloader), sent only when
    // the rest of the work can follow.
    bool take(int waitMs, const std::function<void()> &whenTaken = {});
    // Lets the lock go; nothing happens when it is not held.
    void release();
    bool isHeld() const;

private:
    enum class State { Idle, Taking, Held, Refused };

    QMutex *lock;
    std::thread holder;
    mutable std::mutex stateMutex;
    std::condition_variable stateChanged;
    State state = State::Idle;
    bool releaseRequested = false;
};
