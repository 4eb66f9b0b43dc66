#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QQueue>
#include <QThread>
#include <functional>
#include <memory>

class Clock;

// Where the window's exchanges with the dongle run. A load, a store or a
// single request can wait seconds on a slow or silent dongle; run here, the
// window's event loop goes on meanwhile (painting, timers, the Cancel click),
// and the calling slot still reads as one straight sequence.
//
// While an exchange runs, the clock's timers are held, so the link's own
// supervision pass never starts halfway through it (and never finds usbLock
// taken by this thread, which would stop its timer chain).
class LinkThread : public QObject
{
    Q_OBJECT

public:
    explicit LinkThread(Clock *clock, QObject *parent = nullptr);
    // Waits for the exchange in hand, then ends the thread.
    ~LinkThread() override;

    // Runs exchange on the link thread and returns its result; the calling
    // thread's event loop runs until it is done. The caller must not hold
    // usbLock. A call made from within the event loop of another one waits
    // behind it.
    int run(const std::function<int()> &exchange);
    // Runs one of the link's own discovery or supervision passes the same
    // way, but as no exchange of the window: the window's timers go on and
    // isBusy() does not change, so a click meanwhile is not refused; an
    // exchange it starts waits behind the pass. On the link thread itself
    // (from within an exchange) the pass runs at once.
    void runPass(const std::function<void()> &pass);
    // True while a run() is in progress, nested ones included.
    bool isBusy() const { return depth > 0; }

signals:
    // The last exchange in hand has ended; emitted before run() returns.
    void idle();
    // Internal: an exchange was queued for the link thread / one has ended.
    void exchangeQueued();
    void exchangeEnded();

private:
    struct Exchange;
    int execute(const std::function<int()> &work);
    void runNextExchange();
    void wakeEndedExchanges();

    QThread thread;
    QObject *worker;
    Clock *clock;
    int depth = 0;
    // Exchanges pass between the threads only through this queue and their
    // own fields, all under mailboxLock: a plain handshake that needs nothing
    // of Qt's event queue to be seen as ordered.
    QMutex mailboxLock;
    QQueue<std::shared_ptr<Exchange>> queued;
    // The exchanges whose run() is waiting; calling thread only.
    QList<std::shared_ptr<Exchange>> waiting;
};
