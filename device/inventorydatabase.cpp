/*
 * Keeps the inventory as an SQLite file, reached through a Qt connection named once per object.
 * open checks the file's header, application id and layout version. It moves a damaged or foreign
 * file aside and starts a new one, then migrate brings the layout up to date inside a write
 * transaction. writeAll puts each batch of events in one transaction, where writeEvent adds the
 * event row and inserts or updates the unit's listing row. units and history read them back. Every
 * method finds the connection by its name, and close removes it from Qt's registry.
 */
#include "device/inventorydatabase.h"

#include "device/inventoryschema.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

namespace {

const char *const Driver = "QSQLITE";
const QByteArray SqliteHeader("SQLite format 3\0", 16);
const char *const TimeFormat = "yyyy-MM-dd'T'HH:mm:ss.zzz'Z'";
// SQLite's result codes for a file that is damaged or no database at all.
const QStringList DamagedCodes { QStringLiteral("11"), QStringLiteral("26") };

QString nextConnectionName()
{
    // Qt keeps connections in one process-wide registry, so each object needs its own name; the
    // atomic counter hands out 0, 1, 2 and so on across threads.
    static QAtomicInt counter;
    return QStringLiteral("ravix-inventory-%1").arg(counter.fetchAndAddRelaxed(1));
}

QString errorText(const QSqlError &error)
{
    // Prefers the driver's own message and falls back to Qt's text when the driver gave none.
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.trimmed();
}

bool isDamage(const QSqlError &error)
{
    // nativeErrorCode is a string, which is why the codes are kept as strings.
    return DamagedCodes.contains(error.nativeErrorCode());
}

// The listing's view of a store: what the user would want to know first.
QString lastStoreText(const QJsonObject &details)
{
    // An unconfirmed store reads "not stored" whatever else was recorded. "verified" is null when
    // unknown, so only a boolean picks verified or differs: {stored: true, verified: null} gives
    // "not read back".
    if (!details.value(QLatin1String("stored")).toBool())
        return QStringLiteral("not stored");
    const QJsonValue verified = details.value(QLatin1String("verified"));
    if (verified.isBool())
        return verified.toBool() ? QStringLiteral("verified") : QStringLiteral("differs");
    return QStringLiteral("not read back");
}

} // namespace

QString InventoryDatabase::defaultPath()
{
    // GenericDataLocation is $XDG_DATA_HOME, or ~/.local/share when unset.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/ravix/inventory.sqlite");
}

InventoryDatabase::InventoryDatabase(const QString &path)
    : filePath(path), connectionName(nextConnectionName())
{ }

InventoryDatabase::~InventoryDatabase()
{
    close();
}

void InventoryDatabase::close()
{
    // The handle from database(name, false) is a temporary that is gone before removeDatabase
    // runs. When the connection is already gone, only opened is cleared, so close may be called
    // more than once.
    if (QSqlDatabase::contains(connectionName)) {
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }
    opened = false;
}

QString InventoryDatabase::openFile()
{
    // Without the driver, addDatabase would give an invalid connection; checking first yields a
    // message the user can act on.
    if (!QSqlDatabase::isDriverAvailable(QLatin1String(Driver)))
        return QStringLiteral("Qt's SQLite driver (libqt5sql5-sqlite) is not installed");
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(Driver), connectionName);
    db.setDatabaseName(filePath);
    // The busy time-out makes SQLite wait up to BusyTimeoutMs for another process's lock instead
    // of failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    if (!db.open())
        return errorText(db.lastError());
    return QString();
}

QString InventoryDatabase::open(OpenMode mode)
{
    // Each open starts with no connection, no notice and no newer-layout flag, so calling it again
    // replaces whatever the last call left.
    close();
    asideNotice.clear();
    newerLayout = false;
    const QFileInfo info(filePath);
    if (!info.exists()) {
        // opened stays false here, so units and history return empty lists instead of an error.
        if (mode == ExistingOnly)
            return QString(); // nothing recorded yet: an empty inventory
        // mkpath also makes any missing parent folders.
        if (!QDir().mkpath(info.absolutePath()))
            return QStringLiteral("cannot make the folder %1").arg(info.absolutePath());
    }
    const QString failure = openFile();
    if (!failure.isEmpty()) {
        close();
        return failure;
    }
    // The check runs before migrate, so nothing is written into a foreign or damaged file.
    const QString unusable = checkFile();
    if (!unusable.isEmpty()) {
        close();
        // A newer program's file is sound, only not ours to change; a reader
        // moves nothing.
        if (mode == ExistingOnly || newerLayout)
            return unusable;
        // The file is renamed and a new one started; setAside's result becomes open's result.
        return setAside(unusable);
    }
    opened = true;
    // A reader never migrates, so it never takes the write lock.
    if (mode == ExistingOnly)
        return QString();
    // A file that is busy or cannot be written is no damaged file: it stays.
    const QString notMigrated = migrate();
    // On a failed migration the connection is closed, so isOpen is false and writeAll refuses to
    // write.
    if (!notMigrated.isEmpty())
        close();
    return notMigrated;
}

QString InventoryDatabase::checkFile()
{
    QFile file(filePath);
    // A zero-length file holds no database yet and passes without further checks.
    if (file.size() == 0)
        return QString();
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // Every SQLite 3 file begins with this 16-byte header; a shorter file or other bytes mean it
    // is not a database at all.
    if (file.read(SqliteHeader.size()) != SqliteHeader)
        return QStringLiteral("not an SQLite database");
    file.close();

    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    QSqlQuery query(db);
    // Reading sqlite_master makes SQLite parse the file's schema, so a damaged file fails here;
    // the count also tells whether the file holds any tables.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !query.next())
        return QStringLiteral("damaged: %1").arg(errorText(query.lastError()));
    const bool empty = query.value(0).toInt() == 0;
    if (!query.exec(QStringLiteral("PRAGMA application_id")) || !query.next())
        return QStringLiteral("damaged: %1").arg(errorText(query.lastError()));
    // A file with no tables is taken whatever its id. One with tables must carry this program's
    // id: id 0 with three tables is refused as another program's.
    if (query.value(0).toInt() != InventorySchema::ApplicationId && !empty)
        return QStringLiteral("a database of another program");
    const int version = schemaVersion();
    // open reads this flag to keep a newer program's file where it is.
    newerLayout = version > InventorySchema::currentVersion();
    if (newerLayout)
        return QStringLiteral("written by a newer version of the program (layout %1)").arg(version);
    return QString();
}

int InventoryDatabase::schemaVersion()
{
    // -1 stands for no connection or no answer; migrate treats it as a failure.
    if (!QSqlDatabase::contains(connectionName))
        return -1;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

QString InventoryDatabase::setAside(const QString &reason)
{
    // The milliseconds keep two set-asides within one second under different names.
    const QString stamp
        = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString aside = filePath + QStringLiteral(".unusable-") + stamp;
    // If the rename fails, nothing new is opened and opened stays false.
    if (!QFile::rename(filePath, aside))
        return QStringLiteral("%1; it cannot be moved aside").arg(reason);
    // Its journal belongs to it, not to the new file.
    for (const char *suffix : { "-wal", "-shm" })
        QFile::rename(filePath + QLatin1String(suffix), aside + QLatin1String(suffix));
    asideNotice = QStringLiteral("The inventory %1 could not be used (%2); it was moved to %3 "
                                 "and a new inventory started.")
                      .arg(filePath, reason, aside);
    // The new file is opened under the same connection name, which close freed beforehand.
    QString failure = openFile();
    if (failure.isEmpty())
        failure = migrate();
    opened = failure.isEmpty();
    return failure;
}

QString InventoryDatabase::migrate()
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    QSqlQuery query(db);
    // WAL lets readers go on while one writer writes; NORMAL syncs at
    // checkpoints, which WAL keeps safe against a crash of the program.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
        return errorText(query.lastError());
    query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // Two programs may start on a new file at once: the version is read
    // again under the write lock, so only one of them builds the layout.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return errorText(query.lastError());
    // steps.at(i) takes the layout from version i to i + 1. With from 1 and three steps, steps 1
    // and 2 run and user_version becomes 3.
    const int from = schemaVersion();
    const auto &steps = InventorySchema::migrations();
    QString failure;
    if (from < 0)
        failure = QStringLiteral("cannot read the layout version");
    for (int version = from; failure.isEmpty() && version < steps.size(); ++version) {
        for (const QString &statement : steps.at(version)) {
            if (!query.exec(statement)) {
                failure = QStringLiteral("updating the layout to version %1: %2")
                              .arg(version + 1)
                              .arg(errorText(query.lastError()));
                break;
            }
        }
    }
    // A file already at the newest version (from equal to steps.size()) gets no writes, and the
    // empty transaction commits.
    if (failure.isEmpty() && from < steps.size()) {
        // The id marks the file as this program's, which checkFile requires once the file has
        // tables.
        query.exec(QStringLiteral("PRAGMA application_id=%1").arg(InventorySchema::ApplicationId));
        if (!query.exec(QStringLiteral("PRAGMA user_version=%1").arg(steps.size())))
            failure = errorText(query.lastError());
    }
    if (!failure.isEmpty()) {
        // SQLite's schema changes are transactional, so the rollback also undoes any layout steps
        // already run.
        query.exec(QStringLiteral("ROLLBACK"));
        return failure;
    }
    if (!query.exec(QStringLiteral("COMMIT")))
        return errorText(query.lastError());
    return QString();
}

QString InventoryDatabase::execute(const QStringList &statements)
{
    // No transaction is started here, so each statement commits by itself. The first failure stops
    // the rest.
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    for (const QString &statement : statements)
        if (!query.exec(statement))
            return errorText(query.lastError());
    return QString();
}

QString InventoryDatabase::writeEvent(const InventoryEvent &event)
{
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    // UTC text in one fixed format with milliseconds sorts as plain text in time order, which is
    // what max() in the units row relies on.
    const QString time = event.time.toUTC().toString(QLatin1String(TimeFormat));
    query.prepare(QStringLiteral(
        "INSERT INTO events (serial, time, kind, program, details) VALUES (?, ?, ?, ?, ?)"));
    query.addBindValue(event.serial);
    query.addBindValue(time);
    query.addBindValue(event.kind);
    query.addBindValue(event.program);
    query.addBindValue(
        QString::fromUtf8(QJsonDocument(event.details).toJson(QJsonDocument::Compact)));
    if (!query.exec())
        return errorText(query.lastError());

    // The unit's row: made at its first event, then kept up to date.
    query.prepare(QStringLiteral("INSERT INTO units (serial, first_seen, last_seen, times_seen)"
                                 " VALUES (?, ?, ?, 0) ON CONFLICT (serial) DO UPDATE SET"
                                 " last_seen = max(last_seen, excluded.last_seen)"));
    // first_seen and last_seen both start at the event's time. On conflict only last_seen moves,
    // and max keeps it from going back when an older event is written later. times_seen starts at
    // 0, and only loads raise it.
    query.addBindValue(event.serial);
    query.addBindValue(time);
    query.addBindValue(time);
    if (!query.exec())
        return errorText(query.lastError());

    // Only loads and stores change the listing beyond last_seen; other kinds return here with the
    // event and row already written.
    if (event.kind == QLatin1String(InventoryEvent::Load)) {
        const QJsonObject unit = event.details.value(QLatin1String("unit")).toObject();
        const QJsonObject settings = event.details.value(QLatin1String("settings")).toObject();
        query.prepare(QStringLiteral("UPDATE units SET times_seen = times_seen + 1, model = ?,"
                                     " firmware = ?, label = ? WHERE serial = ?"));
        query.addBindValue(unit.value(QLatin1String("model")).toString());
        query.addBindValue(unit.value(QLatin1String("firmware")).toString());
        query.addBindValue(settings.value(QLatin1String("deviceLabel")).toString());
        query.addBindValue(event.serial);
    } else if (event.kind == QLatin1String(InventoryEvent::Store)) {
        // The label changes in the listing only once the unit has shown it.
        const QJsonValue readBack = event.details.value(QLatin1String("readBack"));
        const QJsonValue label = readBack.toObject().value(QLatin1String("deviceLabel"));
        query.prepare(QStringLiteral(
            "UPDATE units SET last_store = ?, label = coalesce(?, label) WHERE serial = ?"));
        query.addBindValue(lastStoreText(event.details));
        // An invalid QVariant binds SQL NULL, so coalesce keeps the old label when the read-back
        // had none.
        query.addBindValue(label.isString() ? QVariant(label.toString()) : QVariant());
        query.addBindValue(event.serial);
    } else {
        return QString();
    }
    if (!query.exec())
        return errorText(query.lastError());
    return QString();
}

QString InventoryDatabase::appendAll(const QVector<InventoryEvent> &events)
{
    return writeAll(events, true);
}

QString InventoryDatabase::writeAll(const QVector<InventoryEvent> &events, bool mayRecover)
{
    if (!opened)
        return QStringLiteral("the inventory is not open");
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    // IMMEDIATE takes the write lock at once, waiting out another writer
    // within the busy time-out instead of failing half-way.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        const QSqlError error = query.lastError();
        // Recovery happens only when BEGIN reports damage, and only on the first try. The retry
        // passes false, so a new file that fails too ends the attempt instead of looping.
        if (mayRecover && isDamage(error)) {
            close();
            const QString failure = setAside(QStringLiteral("damaged: %1").arg(errorText(error)));
            if (!failure.isEmpty())
                return failure;
            return writeAll(events, false);
        }
        return errorText(error);
    }
    for (const InventoryEvent &event : events) {
        // Events without a serial are skipped inside a batch without failing it.
        if (event.serial.isEmpty())
            continue;
        const QString failure = writeEvent(event);
        if (!failure.isEmpty()) {
            // One failing event rolls back every event of the batch, so a batch is stored whole or
            // not at all.
            query.exec(QStringLiteral("ROLLBACK"));
            return failure;
        }
    }
    if (!query.exec(QStringLiteral("COMMIT"))) {
        const QString failure = errorText(query.lastError());
        query.exec(QStringLiteral("ROLLBACK"));
        return failure;
    }
    return QString();
}

QString InventoryDatabase::append(const InventoryEvent &event)
{
    // Success without touching the file; appendAll would also skip it, but this avoids an empty
    // transaction.
    if (event.serial.isEmpty())
        return QString();
    return appendAll({ event });
}

QVector<InventoryUnit> InventoryDatabase::units(QString *error)
{
    QVector<InventoryUnit> result;
    if (!opened)
        return result;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    // Rows are read once in order, so the driver need not keep them for going back.
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT serial, model, firmware, label, first_seen, last_seen,"
                                   " times_seen, last_store FROM units ORDER BY serial"))) {
        if (error)
            *error = errorText(query.lastError());
        return result;
    }
    while (query.next()) {
        InventoryUnit unit;
        unit.serial = query.value(0).toString();
        unit.model = query.value(1).toString();
        unit.firmware = query.value(2).toString();
        unit.label = query.value(3).toString();
        unit.firstSeen = query.value(4).toString();
        unit.lastSeen = query.value(5).toString();
        unit.timesSeen = query.value(6).toInt();
        unit.lastStore = query.value(7).toString();
        result.append(unit);
    }
    return result;
}

QVector<InventoryEvent> InventoryDatabase::history(const QString &serial, QString *error)
{
    QVector<InventoryEvent> result;
    if (!opened)
        return result;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT time, kind, program, details FROM events WHERE serial = ? ORDER BY id"));
    query.addBindValue(serial);
    if (!query.exec()) {
        if (error)
            *error = errorText(query.lastError());
        return result;
    }
    while (query.next()) {
        InventoryEvent event;
        event.serial = serial;
        // The stored text ends in 'Z', which ISODateWithMs reads back as UTC.
        event.time = QDateTime::fromString(query.value(0).toString(), Qt::ISODateWithMs);
        event.kind = query.value(1).toString();
        event.program = query.value(2).toString();
        // Text that is not a JSON object gives an empty details object.
        event.details = QJsonDocument::fromJson(query.value(3).toString().toUtf8()).object();
        result.append(event);
    }
    return result;
}
