/*
 * Runs all inventory work on one worker thread, which owns its InventoryDatabase. record,
 * readUnits and readHistory queue tasks under the mutex and wake the thread, which runs them in
 * order with the lock released and answers through signals. Problems reach the user through tell,
 * which keeps the text for takeNotices and also emits notice. The database is opened at the first
 * task and again after a failed write.
 */
#include "device/inventoryrecorder.h"

#include <QDebug>
#include <chrono>

InventoryRecorder::InventoryRecorder(const QString &path, QObject *parent)
    : QObject(parent), filePath(path), worker([this] { work(); })
{
    // The vectors travel in queued signals across threads, so Qt needs them registered.
    qRegisterMetaType<QVector<InventoryUnit>>();
    qRegisterMetaType<QVector<InventoryEvent>>();
}

InventoryRecorder::~InventoryRecorder()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the lock so the worker cannot miss it. The worker still runs every queued task
        // before ending, so join waits for pending writes.
        stopping = true;
    }
    wake.notify_all();
    worker.join();
}

void InventoryRecorder::record(const InventoryEvent &given, const QString &digestOf)
{
    if (given.serial.isEmpty())
        return;
    run([this, given, digestOf](InventoryDatabase *inventory) {
        if (!inventory)
            return;
        InventoryEvent event = given;
        // The digest is taken on the worker, so hashing a large package does not hold up the
        // caller.
        if (!digestOf.isEmpty())
            event.details.insert(QStringLiteral("digest"), InventoryEvents::fileDigest(digestOf));
        const QString failure = inventory->append(event);
        // A file found damaged while writing was set aside and the event
        // written to a new one.
        const QString setAside = inventory->takeSetAsideNotice();
        if (!setAside.isEmpty())
            tell(setAside);
        if (!failure.isEmpty()) {
            qDebug() << "InventoryRecorder: record:" << failure;
            // The flag limits the write-problem sentence to once per recorder, shared with
            // database().
            if (!writeProblemTold) {
                writeProblemTold = true;
                tell(tr("The inventory %1 cannot be written (%2); units are not recorded.")
                         .arg(filePath, failure));
            }
            // A later task then finds no database and opens the file afresh.
            db.reset(); // opened again for the next event
            return;
        }
        emit recorded(event.serial);
    });
}

void InventoryRecorder::run(const std::function<void(InventoryDatabase *)> &task)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The wrapper calls database() when the task runs on the worker, not on the caller's
        // thread.
        tasks.push_back([this, task] { task(database()); });
    }
    wake.notify_all();
}

void InventoryRecorder::readUnits()
{
    run([this](InventoryDatabase *inventory) {
        QString error;
        const QVector<InventoryUnit> units
            = inventory ? inventory->units(&error) : QVector<InventoryUnit>();
        emit unitsRead(units, inventory ? error : tr("the inventory cannot be opened"));
    });
}

void InventoryRecorder::readHistory(const QString &serial)
{
    run([this, serial](InventoryDatabase *inventory) {
        QString error;
        const QVector<InventoryEvent> events
            = inventory ? inventory->history(serial, &error) : QVector<InventoryEvent>();
        emit historyRead(serial, events, inventory ? error : tr("the inventory cannot be opened"));
    });
}

bool InventoryRecorder::waitUntilWritten(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    // False when the time runs out with tasks still queued or running.
    return idle.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [this] { return tasks.empty() && !busy; });
}

QStringList InventoryRecorder::takeNotices()
{
    std::lock_guard<std::mutex> lock(mutex);
    QStringList taken;
    taken.swap(notices);
    return taken;
}

void InventoryRecorder::tell(const QString &text)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        notices.append(text);
    }
    emit notice(text);
}

InventoryDatabase *InventoryRecorder::database()
{
    if (db && db->isOpen())
        return db.get();
    db = std::make_unique<InventoryDatabase>(filePath);
    const QString failure = db->open(InventoryDatabase::CreateIfMissing);
    const QString setAside = db->takeSetAsideNotice();
    if (!setAside.isEmpty())
        tell(setAside);
    if (failure.isEmpty())
        return db.get();
    qDebug() << "InventoryRecorder: open:" << failure;
    if (!writeProblemTold) {
        writeProblemTold = true;
        tell(tr("The inventory %1 cannot be written (%2); units are not recorded.")
                 .arg(filePath, failure));
    }
    db.reset();
    return nullptr;
}

void InventoryRecorder::work()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !tasks.empty(); });
        // The worker stops only once the queue is empty, even after stopping is set.
        if (tasks.empty())
            break; // stopping, and everything written
        std::function<void()> task = std::move(tasks.front());
        tasks.pop_front();
        busy = true;
        // Unlocked while the task runs, so callers can queue more work meanwhile.
        lock.unlock();
        task();
        lock.lock();
        busy = false;
        if (tasks.empty())
            idle.notify_all();
    }
    db.reset(); // the connection belongs to this thread
    idle.notify_all();
}
