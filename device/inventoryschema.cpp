/*
 * Holds the SQL that builds and upgrades the inventory file, one list of statements per step; a
 * step's position plus one is the version it leaves the file at, and the number of steps is the
 * current version. A file already past a step never runs it again, so changing a step's statements
 * would not reach such files; a new layout goes in as a new step at the end.
 */
#include "device/inventoryschema.h"

namespace InventorySchema {

const QVector<QStringList> &migrations()
{
    // Built once, on the first call. Version 2's UPDATE fills the new columns from each unit's
    // latest load and store events (highest id) through SQLite's json_extract; a unit with no such
    // event keeps NULL there. Its CASE tests stored = 0 before verified, so an unstored store
    // reads "not stored" whatever verified holds.
    static const QVector<QStringList> steps {
        // Version 1: the units and everything that happened to them.
        {
            "CREATE TABLE units (serial TEXT PRIMARY KEY, model TEXT,"
            " first_seen TEXT NOT NULL, last_seen TEXT NOT NULL,"
            " times_seen INTEGER NOT NULL DEFAULT 0)",
            "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT,"
            " serial TEXT NOT NULL, time TEXT NOT NULL, kind TEXT NOT NULL,"
            " program TEXT NOT NULL, details TEXT NOT NULL)",
        },
        // Version 2: the listing's columns kept with the unit, so it needs no
        // pass over the events; one unit's history found by index.
        {
            "ALTER TABLE units ADD COLUMN firmware TEXT",
            "ALTER TABLE units ADD COLUMN label TEXT",
            "ALTER TABLE units ADD COLUMN last_store TEXT",
            "CREATE INDEX events_by_serial ON events (serial, id)",
            "UPDATE units SET"
            " firmware = (SELECT json_extract(details, '$.unit.firmware') FROM events"
            "  WHERE events.serial = units.serial AND kind = 'load' ORDER BY id DESC LIMIT 1),"
            " label = (SELECT json_extract(details, '$.settings.deviceLabel') FROM events"
            "  WHERE events.serial = units.serial AND kind = 'load' ORDER BY id DESC LIMIT 1),"
            " last_store = (SELECT CASE"
            "   WHEN json_extract(details, '$.stored') = 0 THEN 'not stored'"
            "   WHEN json_extract(details, '$.verified') = 1 THEN 'verified'"
            "   WHEN json_extract(details, '$.verified') = 0 THEN 'differs'"
            "   ELSE 'not read back' END FROM events"
            "  WHERE events.serial = units.serial AND kind = 'store' ORDER BY id DESC LIMIT 1)",
        },
    };
    // A reference to the one static list; currentVersion() takes its size.
    return steps;
}

} // namespace InventorySchema
