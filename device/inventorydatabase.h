#pragma once

#include "device/inventoryevent.h"

#include <QString>
#include <QVector>

// One row of the inventory listing: a unit as last seen.
struct InventoryUnit
{
    QString serial;
    QString model;
    QString firmware;
    QString label;
    QString firstSeen; // UTC, ISO 8601
    QString lastSeen;
    int timesSeen = 0; // loads
    // The last store: "verified", "differs", "not read back", "not stored";
    // empty when the unit was never stored.
    QString lastStore;
};

// The inventory file: an SQLite database (Qt's QSQLITE driver) in WAL mode
// with a busy time-out, so the window and ravix-cli may write at once. One
// object per thread; every write is one transaction.
class InventoryDatabase
{
public:
    // How long a write waits for another process's write to end.
    static constexpr int BusyTimeoutMs = 10000;

    // $XDG_DATA_HOME/ravix/inventory.sqlite (~/.local/share/ravix/ by default).
    static QString defaultPath();

    explicit InventoryDatabase(const QString &path);
    ~InventoryDatabase();
    InventoryDatabase(const InventoryDatabase &) = delete;
    InventoryDatabase &operator=(const InventoryDatabase &) = delete;

    enum OpenMode {
        CreateIfMissing, // for recording: a missing file (and folder) is made
        ExistingOnly, // for reading: a missing file is an empty inventory
    };
    // Opens the file and brings its layout up to date. A damaged file, or a
    // database that is not an inventory, is moved aside (setAsideNotice says
    // where) and a new one started. Empty on success, else why not.
    QString open(OpenMode mode = CreateIfMissing);
    bool isOpen() const { return opened; }
    // Set when a file was moved aside: the sentence to tell the user.
    QString setAsideNotice() const { return asideNotice; }
    // The same, once: emptied by the call.
    QString takeSetAsideNotice()
    {
        QString taken;
        taken.swap(asideNotice);
        return taken;
    }
    QString path() const { return filePath; }
    int schemaVersion();

    // Writes the event and the unit's listing row in one transaction. Events
    // without a serial number are skipped (true). Empty on success.
    QString append(const InventoryEvent &event);
    // Many events in one transaction (bulk import, the benchmark).
    QString appendAll(const QVector<InventoryEvent> &events);

    // Every unit, by serial number.
    QVector<InventoryUnit> units(QString *error = nullptr);
    // One unit's events, oldest first.
    QVector<InventoryEvent> history(const QString &serial, QString *error = nullptr);

    // Runs statements as they are (tests build old layouts with it).
    QString execute(const QStringList &statements);

private:
    QString openFile();
    void close();
    QString checkFile(); // empty when the file is an inventory (or empty)
    QString setAside(const QString &reason);
    QString migrate();
    QString writeEvent(const InventoryEvent &event);
    // A file found damaged while writing is set aside and the write made
    // again once, in the new file.
    QString writeAll(const QVector<InventoryEvent> &events, bool mayRecover);

    QString filePath;
    QString connectionName;
    QString asideNotice;
    bool opened = false;
    bool newerLayout = false;
};
