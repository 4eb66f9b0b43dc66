// The unit inventory: recording and reading back, two programs writing at
// once, damaged and foreign files, the layout migration and the reports.
#include "device/inventorydatabase.h"
#include "device/inventoryrecorder.h"
#include "device/inventoryreport.h"
#include "device/inventoryschema.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every call gives the same serial 001a2b3c4d and the same settings, so all units built here count
// as one unit; only the label differs.
TrxUnit sampleUnit(const QString &label)
{
    TrxUnit unit;
    unit.identity.serialNumber = QByteArray::fromHex("001a2b3c4d");
    unit.identity.modelName = QStringLiteral("K8X Box");
    unit.identity.firmwareVersion = { 2, 1, 702 };
    unit.identity.mcuSignature = 0x001E9609;
    unit.capabilities.has24GHz = true;
    unit.capabilities.hasDeviceLabel = true;
    unit.settings.direction = 0;
    unit.settings.radioMode = 2;
    unit.settings.adaptiveHopping = 1;
    unit.settings.outputPower24 = 1;
    unit.settings.deviceLabel = label;
    unit.mask24 = QByteArray(11, 0);
    return unit;
}

InventoryEvent loadOf(const TrxUnit &unit)
{
    // Every load made here is put down to the program ravix-cli, with dongle details that carry
    // version 3.4.1, which the first test reads back.
    return InventoryEvents::load(unit, 2, { 3, QStringLiteral("3.4.1") }, "ravix-cli");
}

// Marks the store as written, with a read-back equal to what was meant. verified chooses Verified
// or NotKnown, which the database later reports as "verified" or "not read back".
InventoryEvent storeOf(const TrxUnit &before, const TrxUnit &meant, bool verified)
{
    InventoryStore store;
    store.before = before;
    store.meant = meant;
    store.stored = true;
    store.readBackKnown = verified;
    store.readBack = meant;
    store.verification = verified ? InventoryStore::Verified : InventoryStore::NotKnown;
    store.outcome = QStringLiteral("stored");
    return InventoryEvents::store(store, 2, "window");
}

// Returns -1 when InventoryDatabase refuses the file as an existing inventory or the count query
// fails; otherwise it counts through a separate raw SQLite connection.
int countRows(const QString &path, const QString &table)
{
    InventoryDatabase db(path);
    if (!db.open(InventoryDatabase::ExistingOnly).isEmpty())
        return -1;
    // A connection name of its own per table, so it cannot clash with other connections such as
    // "foreign".
    const QString name = QStringLiteral("count-") + table;
    int count = -1;
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", name);
        raw.setDatabaseName(path);
        raw.open();
        QSqlQuery query(raw);
        if (query.exec(QStringLiteral("SELECT count(*) FROM ") + table) && query.next())
            count = query.value(0).toInt();
        raw.close();
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

} // namespace

class TestInventory : public QObject
{
    Q_OBJECT

private slots:
    // dir is one member shared by every slot, so each test uses a file name of its own within it.
    void init() { QVERIFY(dir.isValid()); }

    void recordsLoadsAndStoresWithTheirChanges()
    {
        const QString path = dir.filePath("inventory.sqlite");
        InventoryDatabase db(path);
        QCOMPARE(db.open(), QString());
        // A new file is created directly at the current layout version.
        QCOMPARE(db.schemaVersion(), InventorySchema::currentVersion());

        const TrxUnit before = sampleUnit("Stage left");
        TrxUnit meant = before;
        meant.settings.deviceLabel = QStringLiteral("Stage \"right\"");
        meant.settings.outputPower24 = 3;
        QCOMPARE(db.append(loadOf(before)), QString());
        QCOMPARE(db.append(storeOf(before, meant, true)), QString());
        QCOMPARE(db.append(loadOf(meant)), QString());
        // A unit without a serial number cannot be told apart: not recorded.
        TrxUnit anonymous = before;
        // append still returns no error for this unit, and units() below stays at a single row.
        anonymous.identity.serialNumber = QByteArray(5, char(0xFF));
        QCOMPARE(db.append(loadOf(anonymous)), QString());

        const QVector<InventoryUnit> units = db.units();
        QCOMPARE(units.size(), 1);
        QCOMPARE(units[0].serial, QStringLiteral("001a2b3c4d"));
        QCOMPARE(units[0].model, QStringLiteral("K8X Box"));
        QCOMPARE(units[0].firmware, QStringLiteral("2.1.702"));
        QCOMPARE(units[0].label, QStringLiteral("Stage \"right\""));
        // Counts the two loads with the real serial; the store is not counted as a sighting, and
        // the anonymous load is dropped.
        QCOMPARE(units[0].timesSeen, 2);
        // The label comes from meant because the store was verified; the next test shows the
        // unverified case.
        QCOMPARE(units[0].lastStore, QStringLiteral("verified"));
        QVERIFY(units[0].firstSeen <= units[0].lastSeen);

        const QVector<InventoryEvent> history = db.history("001a2b3c4d");
        QCOMPARE(history.size(), 3);
        QCOMPARE(history[0].kind, QStringLiteral("load"));
        QCOMPARE(history[1].kind, QStringLiteral("store"));
        QCOMPARE(history[1].program, QStringLiteral("window"));
        // Changes come in field order, with values shown as text: outputPower24 1 shows as "375mW
        // 4 Bars" and 3 as "25mW 2 Bars". The quotes inside the label are escaped with
        // backslashes.
        QCOMPARE(InventoryReport::changeLines(history[1]),
            QStringList({ "outputPower24: \"375mW 4 Bars\" -> \"25mW 2 Bars\"",
                "deviceLabel: \"Stage left\" -> \"Stage \\\"right\\\"\"" }));
        const QJsonObject unit = history[0].details.value("unit").toObject();
        // The details carry the MCU model name for the signature 0x001E9609, not only the raw
        // number.
        QCOMPARE(unit.value("mcuModel").toString(), QStringLiteral("ATMega644A"));
        QCOMPARE(history[0].details.value("dongle").toObject().value("version").toString(),
            QStringLiteral("3.4.1"));
    }

    void aStoreNotReadBackLeavesTheLabelAsLastSeen()
    {
        InventoryDatabase db(dir.filePath("unverified.sqlite"));
        QCOMPARE(db.open(), QString());
        const TrxUnit before = sampleUnit("Old");
        TrxUnit meant = before;
        meant.settings.deviceLabel = QStringLiteral("New");
        QCOMPARE(db.append(loadOf(before)), QString());
        QCOMPARE(db.append(storeOf(before, meant, false)), QString());
        const InventoryUnit row = db.units().value(0);
        // Although meant said "New", an unverified store leaves the label as it was last seen.
        QCOMPARE(row.label, QStringLiteral("Old"));
        QCOMPARE(row.lastStore, QStringLiteral("not read back"));
        // The verified key is absent rather than false.
        QVERIFY(db.history(row.serial)[1].details.value("verified").isNull());
    }

    void twoProgramsWritingAtOnceLoseNothing()
    {
        const QString path = dir.filePath("shared.sqlite");
        // Each of the three writers appends this many load events, 900 in all.
        constexpr int PerProgram = 300;
        QProcess first;
        QProcess second;
        // INVENTORY_WRITER is a separate program, given the database path, a hex string and the
        // number of events to write.
        first.start(INVENTORY_WRITER, { path, "aa000000", QString::number(PerProgram) });
        second.start(INVENTORY_WRITER, { path, "bb000000", QString::number(PerProgram) });
        QVERIFY(first.waitForStarted());
        QVERIFY(second.waitForStarted());
        // This process writes meanwhile too, through its own recorder.
        {
            InventoryRecorder recorder(path);
            for (int k = 0; k < PerProgram; ++k)
                recorder.record(loadOf(sampleUnit(QString::number(k))));
            // Waits up to 60 s for the recorder to reach the file. An empty list from takeNotices
            // means no write problem was reported.
            QVERIFY(recorder.waitUntilWritten(60000));
            QCOMPARE(recorder.takeNotices(), QStringList());
        }
        QVERIFY(first.waitForFinished(60000));
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);

        // Each append from each writer appears as exactly one row.
        QCOMPARE(countRows(path, "events"), 3 * PerProgram);
        InventoryDatabase db(path);
        QCOMPARE(db.open(InventoryDatabase::ExistingOnly), QString());
        const QVector<InventoryUnit> units = db.units();
        // The sample unit plus the writers' units make 21 serials. The sum of timesSeen must still
        // equal every load made.
        QCOMPARE(units.size(), 21);
        int loads = 0;
        for (const InventoryUnit &unit : units)
            loads += unit.timesSeen;
        QCOMPARE(loads, 3 * PerProgram);
    }

    void anUnusableFileIsSetAsideAndANewOneStarted_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("foreignDatabase");
        // Three kinds of file: text, a file with only the SQLite header followed by filler bytes,
        // and a valid SQLite file of another layout. The last has empty contents because SQL
        // builds it.
        QTest::newRow("text") << QByteArray("serial,label\n001a2b3c4d,x\n") << false;
        QTest::newRow("damaged")
            << QByteArray("SQLite format 3").append('\0').append(QByteArray(4000, char(0x5A)))
            << false;
        QTest::newRow("another program's database") << QByteArray() << true;
    }

    void anUnusableFileIsSetAsideAndANewOneStarted()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, foreignDatabase);
        const QString name
            = QStringLiteral("unusable-%1.sqlite").arg(QTest::currentDataTag()).replace(' ', '-');
        const QString path = dir.filePath(name);
        if (foreignDatabase) {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "foreign");
            raw.setDatabaseName(path);
            QVERIFY(raw.open());
            QSqlQuery(raw).exec("CREATE TABLE invoices (id INTEGER, amount REAL)");
            QSqlQuery(raw).exec("INSERT INTO invoices VALUES (1, 9.5)");
            raw.close();
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        // The bytes are read now so that the set-aside copy can be compared byte for byte.
        QFile original(path);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray originalBytes = original.readAll();
        original.close();
        QSqlDatabase::removeDatabase("foreign");

        InventoryRecorder recorder(path);
        QSignalSpy notices(&recorder, &InventoryRecorder::notice);
        recorder.record(loadOf(sampleUnit("After")));
        QVERIFY(recorder.waitUntilWritten(10000));
        const QStringList said = recorder.takeNotices();
        // Exactly one notice, which tells where the old file was moved.
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains("moved to"), qPrintable(said[0]));

        const QStringList aside = QDir(dir.path()).entryList({ name + ".unusable-*" }, QDir::Files);
        // The set-aside name is the file name plus ".unusable-" and a run of digits; exactly one
        // such file must exist.
        QCOMPARE(aside.filter(QRegularExpression("-[0-9]+$")).size(), 1);
        QFile kept(dir.filePath(aside.filter(QRegularExpression("-[0-9]+$")).first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), originalBytes);
        // The fresh file at the original path holds only the one new event.
        QCOMPARE(countRows(path, "events"), 1);
    }

    void aFileOfANewerProgramIsLeftAlone()
    {
        const QString path = dir.filePath("newer.sqlite");
        {
            InventoryDatabase db(path);
            QCOMPARE(db.open(), QString());
            // Raising user_version past the current version makes the file look as if a newer
            // program wrote it.
            QCOMPARE(db.execute({ QStringLiteral("PRAGMA user_version=%1")
                                      .arg(InventorySchema::currentVersion() + 1) }),
                QString());
        }
        InventoryDatabase db(path);
        // The file is refused but not set aside: there is no notice and it stays in place.
        QVERIFY(db.open().contains("newer version"));
        QVERIFY(db.setAsideNotice().isEmpty());
        QVERIFY(QFile::exists(path));
    }

    void aMigrationFromTheFirstVersionKeepsEveryRow()
    {
        const QString path = dir.filePath("version1.sqlite");
        const TrxUnit before = sampleUnit("Old");
        TrxUnit meant = before;
        meant.settings.deviceLabel = QStringLiteral("New");
        const QVector<InventoryEvent> events { loadOf(before), storeOf(before, meant, true),
            loadOf(meant) };
        {
            // The first version's layout, filled as that version wrote it.
            InventoryDatabase db(path);
            // Both opens are expected to report no error: first before any file exists at the
            // path, then after QFile has created it empty.
            QCOMPARE(db.open(InventoryDatabase::ExistingOnly), QString());
            QFile(path).open(QIODevice::WriteOnly);
            QCOMPARE(db.open(InventoryDatabase::ExistingOnly), QString());
            // The statements of the first layout, followed by its application_id and user_version
            // 1, so the file matches what that version wrote.
            QStringList statements = InventorySchema::migrations().first();
            statements
                << QStringLiteral("PRAGMA application_id=%1").arg(InventorySchema::ApplicationId)
                << "PRAGMA user_version=1";
            for (const InventoryEvent &event : events)
                statements
                    << QStringLiteral("INSERT INTO events (serial, time, kind, program,"
                                      " details) VALUES ('%1', '%2', '%3', 'window', '%4')")
                           .arg(event.serial, event.time.toString(Qt::ISODateWithMs), event.kind,
                               QString::fromUtf8(
                                   QJsonDocument(event.details).toJson(QJsonDocument::Compact))
                                   .replace("'", "''"));
            // The first layout's units row takes five values: serial, model, two timestamps and a
            // count.
            statements << "INSERT INTO units VALUES ('001a2b3c4d', 'K8X Box',"
                          " '2026-01-01T00:00:00.000Z', '2026-02-01T00:00:00.000Z', 2)";
            // This unit has no events at all, so its lastStore stays empty after migration.
            statements << "INSERT INTO units VALUES ('00000000ff', 'K8X Old',"
                          " '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z', 1)";
            QCOMPARE(db.execute(statements), QString());
        }

        InventoryDatabase db(path);
        QCOMPARE(db.open(), QString());
        QCOMPARE(db.schemaVersion(), InventorySchema::currentVersion());
        QVERIFY(db.setAsideNotice().isEmpty());
        const QVector<InventoryUnit> units = db.units();
        QCOMPARE(units.size(), 2);
        // Rows are expected in ascending serial text, so "00000000ff" comes before "001a2b3c4d".
        QCOMPARE(units[0].serial, QStringLiteral("00000000ff"));
        QCOMPARE(units[0].timesSeen, 1);
        QCOMPARE(units[0].lastStore, QString());
        // firstSeen and timesSeen are kept from the old units row, while firmware, label and
        // lastStore are filled in from the events.
        QCOMPARE(units[1].firstSeen, QStringLiteral("2026-01-01T00:00:00.000Z"));
        QCOMPARE(units[1].timesSeen, 2);
        QCOMPARE(units[1].firmware, QStringLiteral("2.1.702"));
        QCOMPARE(units[1].label, QStringLiteral("New"));
        QCOMPARE(units[1].lastStore, QStringLiteral("verified"));
        const QVector<InventoryEvent> history = db.history("001a2b3c4d");
        QCOMPARE(history.size(), 3);
        // The store's details survive the migration unchanged.
        QCOMPARE(history[1].details, events[1].details);
        // And it takes new events in the new layout.
        QCOMPARE(db.append(loadOf(before)), QString());
        // The count goes from 2 to 3 with the new load.
        QCOMPARE(db.units()[1].timesSeen, 3);
    }

    void anUnwritableFileIsSaidOnceAndNothingWaits()
    {
        // Its folder cannot be made: a file stands where the folder would be.
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The path asks for folders beneath a plain file, which cannot be created.
        InventoryRecorder recorder(blocker.fileName() + "/ravix/inventory.sqlite");
        for (int k = 0; k < 3; ++k)
            recorder.record(loadOf(sampleUnit("x")));
        // Returns true even though nothing was written, so failed writes do not hold up the
        // recorder.
        QVERIFY(recorder.waitUntilWritten(10000));
        const QStringList said = recorder.takeNotices();
        // Three failed records produce a single notice.
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains("cannot be written"), qPrintable(said[0]));
    }

    void csvQuotesLabelsWithCommasQuotesAndEscapes_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Stage left"
                               << "Stage left";
        QTest::newRow("comma") << "Truss 3, left"
                               << "\"Truss 3, left\"";
        // A quote inside a field is doubled, and the whole field is quoted.
        QTest::newRow("quote") << "The \"big\" one"
                               << "\"The \"\"big\"\" one\"";
        // Backslashes are no escape in CSV and are written as they are.
        QTest::newRow("backslash") << "C:\\rig\\n"
                                   << "C:\\rig\\n";
        QTest::newRow("line break") << "a\r\nb"
                                    << "\"a\r\nb\"";
        // Leading or trailing spaces force quoting so that readers keep them.
        QTest::newRow("outer space") << " pad "
                                     << "\" pad \"";
        QTest::newRow("empty") << ""
                               << "";
    }

    void csvQuotesLabelsWithCommasQuotesAndEscapes()
    {
        QFETCH(QString, label);
        QFETCH(QString, field);
        InventoryUnit unit;
        unit.serial = QStringLiteral("001a2b3c4d");
        unit.label = label;
        unit.timesSeen = 4;
        const QString text = InventoryReport::csv({ unit });
        // The header and each record end in CRLF; fields the unit leaves empty give empty columns.
        QCOMPARE(text,
            QStringLiteral("serial,model,firmware,label,firstSeen,lastSeen,timesSeen,lastStore\r\n"
                           "001a2b3c4d,,,%1,,,4,\r\n")
                .arg(field));
    }

    void historyTextAndJsonShowAStoresChanges()
    {
        const TrxUnit before = sampleUnit("A");
        TrxUnit meant = before;
        meant.settings.deviceLabel = QStringLiteral("B");
        const QVector<InventoryEvent> events { loadOf(before), storeOf(before, meant, true) };
        const QString text = InventoryReport::historyText("001a2b3c4d", events);
        QVERIFY2(
            text.contains("store (window): stored (verified)\n    deviceLabel: \"A\" -> \"B\"\n"),
            qPrintable(text));
        const QJsonObject json
            = QJsonDocument::fromJson(InventoryReport::historyJson("001a2b3c4d", events).toUtf8())
                  .object();
        // The schema field names the JSON format.
        QCOMPARE(json.value("schema").toString(), QStringLiteral("ravix-cli-history"));
        const QJsonArray rows = json.value("events").toArray();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1].toObject().value("changes").toArray().size(), 1);
        // A verified store carries verified as true.
        QCOMPARE(rows[1].toObject().value("verified").toBool(), true);
    }

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestInventory)
#include "tst_inventory.moc"
