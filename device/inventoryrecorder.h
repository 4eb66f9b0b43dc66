#pragma once

#include "device/inventorydatabase.h"
#include "device/inventoryevent.h"

#include <QObject>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

Q_DECLARE_METATYPE(InventoryUnit)
Q_DECLARE_METATYPE(InventoryEvent)

// Records inventory events on a thread of its own, so that a slow disk or
// another program's write never holds up a load, a store or an update, nor
// the window's event loop. The file is opened at the first task. A problem
// (a file that cannot be written, one set aside) is said once through
// notice() and kept for takeNotices(); recording then goes on trying.
class InventoryRecorder : public QObject
{
    Q_OBJECT

public:
    explicit InventoryRecorder(const QString &path, QObject *parent = nullptr);
    // Writes what is queued, then ends the thread.
    ~InventoryRecorder() override;

    QString path() const { return filePath; }

    // Queues the event; returns at once. Events without a serial are dropped.
    // With digestOf, the SHA-256 of that file (a firmware package) is put into
    // the event's "digest" on the recorder's thread, so reading it never
    // holds up the caller.
    void record(const InventoryEvent &event, const QString &digestOf = QString());

    // Runs task on the recorder's thread with the open inventory (null when
    // it cannot be opened); for reads that must not block the caller.
    void run(const std::function<void(InventoryDatabase *)> &task);

    // Reads on the recorder's thread; the answers come by unitsRead and historyRead.
    void readUnits();
    void readHistory(const QString &serial);

    // Waits until everything queued so far is written; false on time-out.
    bool waitUntilWritten(int timeoutMs);

    // The notices said so far, each once; emptied by the call.
    QStringList takeNotices();

signals:
    // From the recorder's thread; connect queued.
    void notice(const QString &text);
    // An event was written.
    void recorded(const QString &serial);
    // Answers to readUnits and readHistory; error empty when the read worked.
    void unitsRead(const QVector<InventoryUnit> &units, const QString &error);
    void historyRead(
        const QString &serial, const QVector<InventoryEvent> &events, const QString &error);

private:
    void work();
    InventoryDatabase *database();
    void tell(const QString &text);

    QString filePath;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> tasks;
    bool busy = false;
    bool stopping = false;
    QStringList notices;
    bool writeProblemTold = false;
    // Used on the recorder's thread only.
    std::unique_ptr<InventoryDatabase> db;
    std::thread worker;
};
