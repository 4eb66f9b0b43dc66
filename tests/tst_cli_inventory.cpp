// ravix-cli and the inventory: what its loads, stores and updates record,
// the two listing commands, and an inventory that cannot be written.
#include "cli/inventoryoption.h"
#include "device/inventoryrecorder.h"
#include "sim/packagebuilder.h"
#include "tst_cli_bench.h"

#include <QCryptographicHash>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// QtTest builds one instance of this object and runs every slot on it, so the temporary directory
// and whatever files a test leaves in it persist into the later tests; each test that records uses
// its own database name for that reason.
class TestCliInventory : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function, so a directory that could not be created fails every test
    // rather than letting them write elsewhere.
    void init() { QVERIFY(dir.isValid()); }

    // Each row gives the command line, then the expected enabled flag, path, leftover arguments
    // and error; "default" is the fallback path passed in, and every expected path that is not
    // given on the command line comes back as it.
    void inventoryOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("error");
        QTest::newRow("default") << QStringList { "info" } << true << "default"
                                 << QStringList { "info" } << "";
        QTest::newRow("path") << QStringList { "--inventory", "/a b", "inventory" } << true
                              << "/a b" << QStringList { "inventory" } << "";
        QTest::newRow("path with =") << QStringList { "history", "--inventory=/c", "x" } << true
                                     << "/c" << QStringList { "history", "x" } << "";
        QTest::newRow("off") << QStringList { "info", "--no-inventory" } << false << "default"
                             << QStringList { "info" } << "";
        // Anything after "--" is left alone, so an option there is neither taken out nor acted on.
        QTest::newRow("after --") << QStringList { "dump", "--", "--no-inventory" } << true
                                  << "default" << QStringList { "dump", "--", "--no-inventory" }
                                  << "";
        QTest::newRow("no path") << QStringList { "info", "--inventory" } << true << "default"
                                 << QStringList { "info" } << "'--inventory' needs a PATH";
        // The two options together are an error whatever their order; the other columns of this
        // row and of "no path" are never compared.
        QTest::newRow("both") << QStringList { "--no-inventory", "--inventory", "/p", "info" }
                              << false << "/p" << QStringList { "info" }
                              << "'--inventory' and '--no-inventory' exclude each other";
    }

    void inventoryOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, enabled);
        QFETCH(QString, path);
        QFETCH(QStringList, left);
        QFETCH(QString, error);
        // takeInventoryOption strips the options it recognises from arguments in place, which is
        // why arguments is compared with the leftover list afterwards.
        const InventoryOption option = takeInventoryOption(arguments, "default");
        QCOMPARE(option.error, error);
        // On an error only the message is checked; enabled, path and the leftover arguments are
        // not compared.
        if (!error.isEmpty())
            return;
        QCOMPARE(option.enabled, enabled);
        QCOMPARE(option.path, path);
        QCOMPARE(arguments, left);
    }

    // The recorder writes on its own schedule, so each test waits on waitUntilWritten, for up to
    // 10 s, before reading the inventory back through the listing commands.
    void applyRecordsTheLoadAndTheVerifiedStore()
    {
        const QString path = dir.filePath("inventory.sqlite");
        CliBench bench;
        InventoryRecorder recorder(path);
        bench.cli.recorder = &recorder;
        bench.cli.inventoryPath = path;
        const QString profile = dir.filePath("label.json");
        QFile file(profile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The JSON escapes give the label Truss 3, "left", with a comma and quotes, so the CSV row
        // must quote the field and double the inner quotes: "Truss 3, ""left""".
        file.write("{\"formatVersion\": 1, \"deviceLabel\": \"Truss 3, \\\"left\\\"\"}");
        file.close();

        QCOMPARE(bench.run({ "apply", profile }), int(RavixCli::ExitOk));
        QVERIFY(recorder.waitUntilWritten(10000));

        QCOMPARE(bench.run({ "inventory", "--csv" }), int(RavixCli::ExitOk));
        // CSV rows end in CRLF; one header and one unit make two lines.
        const QStringList lines = bench.outText.split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[1].startsWith("001a2b3c4d,K8X Dual Band,"), qPrintable(lines[1]));
        QVERIFY2(lines[1].contains(",\"Truss 3, \"\"left\"\"\","), qPrintable(lines[1]));
        // The row's last two columns read 1 and verified.
        QVERIFY2(lines[1].endsWith(",1,verified"), qPrintable(lines[1]));

        // The serial is given in capitals while the row holds it in lower case, so this lookup
        // shows history matches the serial regardless of case; the first event is the load, the
        // second the store.
        QCOMPARE(bench.run({ "history", "001A2B3C4D", "--json" }), int(RavixCli::ExitOk));
        const QJsonArray events
            = QJsonDocument::fromJson(bench.outText.toUtf8()).object().value("events").toArray();
        QCOMPARE(events.size(), 2);
        const QJsonObject store = events[1].toObject();
        QCOMPARE(store.value("kind").toString(), QStringLiteral("store"));
        QCOMPARE(store.value("program").toString(), QStringLiteral("ravix-cli"));
        QCOMPARE(store.value("verified").toBool(), true);
        QCOMPARE(store.value("readBack").toObject().value("deviceLabel").toString(),
            QStringLiteral("Truss 3, \"left\""));
        const QJsonObject change = store.value("changes").toArray().first().toObject();
        QCOMPARE(change.value("field").toString(), QStringLiteral("deviceLabel"));
        QCOMPARE(change.value("new").toString(), QStringLiteral("Truss 3, \"left\""));
    }

    // Two blocks for MCU 2 and 5 and a model with mcuId 5: block 5's version arguments 3, 2, 17
    // give "3.2.17" and its 6 payloads give 6 frames, so any value from block 2 (3.1.900, 4
    // payloads) would fail the checks.
    void flashRecordsThePackageTheBlockAndTheOutcome()
    {
        const QString path = dir.filePath("flash.sqlite");
        PackageBuilder package;
        package.addBlock(2, PackageBuilder::samplePayloads(4, 26, 11), 3, 1, 900);
        package.addBlock(5, PackageBuilder::samplePayloads(6, 26, 55), 3, 2, 17);
        const QString packageFile = dir.filePath("firmware-3.2.rfp");
        QVERIFY(package.writeTo(packageFile));
        SimUnitModel model = SimUnitModel::full(2);
        model.mcuId = 5;
        CliBench bench(SimDongle::Generation::V3, model);
        bench.realTimeSteps = true;
        InventoryRecorder recorder(path);
        bench.cli.recorder = &recorder;
        bench.cli.inventoryPath = path;

        QCOMPARE(bench.run({ "flash", packageFile }), int(RavixCli::ExitOk));
        QVERIFY(recorder.waitUntilWritten(10000));
        QCOMPARE(bench.run({ "history", "001a2b3c4d", "--json" }), int(RavixCli::ExitOk));
        const QJsonArray events
            = QJsonDocument::fromJson(bench.outText.toUtf8()).object().value("events").toArray();
        QCOMPARE(events.size(), 2); // the load before the upload, then the upload
        const QJsonObject update = events[1].toObject();
        QCOMPARE(update.value("kind").toString(), QStringLiteral("firmware"));
        // Only the file name is recorded, not the temporary directory's path.
        QCOMPARE(update.value("package").toString(), QStringLiteral("firmware-3.2.rfp"));
        QFile file(packageFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The digest is the lowercase hex SHA-256 of the whole package file as written, not of the
        // block alone.
        QCOMPARE(update.value("digest").toString(),
            QString::fromLatin1(
                QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
        QCOMPARE(update.value("blockVersion").toString(), QStringLiteral("3.2.17"));
        QCOMPARE(update.value("frames").toInt(), 6);
        QCOMPARE(update.value("outcome").toString(), QStringLiteral("Update complete!"));
        QCOMPARE(update.value("bytesAcknowledged").toInt(), update.value("bytesTotal").toInt());
    }

    // blocker is a regular file, so a database under blocker/ can never be created; the store must
    // still succeed and the failure surfaces only as one notice.
    void anUnwritableInventoryDoesNotStopAStore()
    {
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        CliBench bench;
        InventoryRecorder recorder(blocker.fileName() + "/inventory.sqlite");
        bench.cli.recorder = &recorder;
        const QString profile = dir.filePath("label.json");
        QFile file(profile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"formatVersion\": 1, \"deviceLabel\": \"Kept\"}");
        file.close();

        QCOMPARE(bench.run({ "apply", profile }), int(RavixCli::ExitOk));
        QVERIFY(bench.outText.contains("stored and verified"));
        QVERIFY(bench.rig.unit.storedSettings().label.startsWith("Kept"));
        // waitUntilWritten still returns true when the write failed; the outcome is read from
        // takeNotices.
        QVERIFY(recorder.waitUntilWritten(10000));
        const QStringList notices = recorder.takeNotices();
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices[0].contains("cannot be written"));
    }

    // A database file that does not exist yet lists zero units, while history on it fails for the
    // unknown serial.
    void listingCommandsNeedAnInventory()
    {
        CliBench bench;
        bench.cli.inventoryPath = dir.filePath("none-yet.sqlite");
        QCOMPARE(bench.run({ "inventory" }), int(RavixCli::ExitOk));
        QVERIFY(bench.outText.endsWith("0 unit(s)\n"));
        QCOMPARE(bench.run({ "history", "001a2b3c4d" }), int(RavixCli::ExitFailed));
        QVERIFY(bench.errText.startsWith("ravix-cli: No unit 001a2b3c4d"));
        // --json and --csv together are a usage error.
        QCOMPARE(bench.run({ "inventory", "--json", "--csv" }), int(RavixCli::ExitUsage));
        // An empty inventory path stands for a disabled inventory; both listing commands then
        // refuse, and the message points at --no-inventory.
        bench.cli.inventoryPath.clear();
        QCOMPARE(bench.run({ "inventory" }), int(RavixCli::ExitUsage));
        QVERIFY(bench.errText.contains("--no-inventory"));
    }

private:
    // Shared by every test function, since there is only one test object.
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestCliInventory)
#include "tst_cli_inventory.moc"
