// Makes Qt's own synchronisation visible to ThreadSanitizer, for the sanitizer
// stage of CI (preloaded into the test programs; never part of the program).
//
// Debian's Qt is not built with ThreadSanitizer. Its QMutex waits on futexes
// inside libQt5Core, and QThread::wait() learns that a thread has ended under
// such a mutex, so ThreadSanitizer sees neither: every access our code guards
// with a QMutex, and every access after wait() to what the worker wrote, would
// be reported as a race. This library stands in for the out-of-line QMutex and
// QThread members our code calls, forwards each call to Qt, and tells
// ThreadSanitizer what the call means:
// - QMutex::lock and a successful tryLock acquire the mutex, unlock releases it;
// - a started thread releases its QThread when it finishes (its thread-storage
//   clean-up, after the finished() signal and before wait() can return), and
//   wait(), isFinished() and isRunning() acquire it once the thread has ended.
// Qt's calls inside libQt5Core stay bound to Qt itself; what happens inside Qt
// is left to the suppressions in tsan.supp.
#include <QMutex>
#include <QThread>
#include <QThreadStorage>
#include <QVariant>
#include <dlfcn.h>

extern "C" {
void __tsan_acquire(void *address);
void __tsan_release(void *address);
}

namespace {

template<typename Function> Function qtCore(const char *symbol)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

// Lives in the worker's thread storage; Qt destroys it as the thread finishes.
class FinishRelease
{
public:
    explicit FinishRelease(QThread *thread) : thread(thread) { }
    ~FinishRelease() { __tsan_release(thread); }

private:
    QThread *thread;
};

QThreadStorage<FinishRelease *> &finishRelease()
{
    static QThreadStorage<FinishRelease *> storage;
    return storage;
}

const char *const WatchedProperty = "_tsan_finish_release";

void acquireIfEnded(QThread *thread, bool ended)
{
    if (ended)
        __tsan_acquire(thread);
}

} // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto real = qtCore<void (*)(QMutex *)>("_ZN6QMutex4lockEv");
    real(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto real = qtCore<bool (*)(QMutex *, int)>("_ZN6QMutex7tryLockEi");
    const bool locked = real(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto real = qtCore<void (*)(QMutex *)>("_ZN6QMutex6unlockEv");
    __tsan_release(this);
    real(this);
}

void QThread::start(Priority priority)
{
    static const auto real
        = qtCore<void (*)(QThread *, Priority)>("_ZN7QThread5startENS_8PriorityE");
    if (!property(WatchedProperty).toBool()) {
        setProperty(WatchedProperty, true);
        // started() is emitted on the new thread, before run().
        connect(
            this, &QThread::started, this,
            [this] {
                if (!finishRelease().hasLocalData())
                    finishRelease().setLocalData(new FinishRelease(this));
            },
            Qt::DirectConnection);
    }
    real(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    static const auto real
        = qtCore<bool (*)(QThread *, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = real(this, deadline);
    acquireIfEnded(this, ended);
    return ended;
}

bool QThread::wait(unsigned long time)
{
    static const auto real = qtCore<bool (*)(QThread *, unsigned long)>("_ZN7QThread4waitEm");
    const bool ended = real(this, time);
    acquireIfEnded(this, ended);
    return ended;
}

bool QThread::isFinished() const
{
    static const auto real = qtCore<bool (*)(const QThread *)>("_ZNK7QThread10isFinishedEv");
    const bool finished = real(this);
    acquireIfEnded(const_cast<QThread *>(this), finished);
    return finished;
}

bool QThread::isRunning() const
{
    static const auto real = qtCore<bool (*)(const QThread *)>("_ZNK7QThread9isRunningEv");
    const bool running = real(this);
    acquireIfEnded(const_cast<QThread *>(this), !running);
    return running;
}
