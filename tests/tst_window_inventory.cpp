// The window's inventory: a load and a store recorded, the Inventory tab's
// table with the unit connected now marked, its history, the CSV export, and
// a file that cannot be written, which stops nothing.
#include "device/inventorydatabase.h"
#include "device/inventoryrecorder.h"
#include "support/windowbench.h"
#include "ui/inventorypanel.h"
#include "ui/inventorytablemodel.h"

#include <QFile>
#include <QFont>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Waits in real time: the recorder answers from its own thread.
bool settle(const std::function<bool()> &done)
{
    // settle polls done() for up to 10000 ms of wall time, letting queued events run for at most
    // 10 ms per pass. It then asks done() once more, so a condition met during the last pass still
    // counts.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Clicks the bottom row's store button and advances the bench until the status box says
// "Disconnecting...". It returns false if that line has not appeared within the 20000 passed to
// advanceUntil.
bool storeAndWait(WindowBench &b)
{
    b.button("storeAndDisconnect")->click();
    return b.advanceUntil([&] { return b.statusContains("Disconnecting..."); }, 20000);
}

} // namespace

// Each test builds its own WindowBench, and its own inventory file where it needs one. All tests
// share the settings folder that initTestCase sets.
class TestWindowInventory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Points native user-scope settings at settingsDir's folder. settingsDir is a member, so
        // that folder lasts until the test object is destroyed.
        QVERIFY(settingsDir.isValid());
        // The window's settings go to this test's own folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    }

    void init()
    {
        // Runs before every test and clears the window's settings. An inventory/file path set by
        // one test therefore never reaches the next.
        QSettings settings(QStringLiteral("ravix"), QStringLiteral("ravix-configurator"));
        settings.clear();
    }

    void aLoadAndAStoreAreRecordedAndShown()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("inventory.sqlite");
        // The inventory file is set before the bench and window exist, so whatever reads
        // inventory/file finds this path.
        QSettings(QStringLiteral("ravix"), QStringLiteral("ravix-configurator"))
            .setValue("inventory/file", path);
        WindowBench b;
        b.start();
        b.window->startInventory(true);
        auto *panel = b.window->findChild<InventoryPanel *>("tabInventory");
        QVERIFY(panel);
        QVERIFY(b.connectAndLoad());
        QVERIFY(settle([&] { return panel->model()->rowCount() == 1; }));
        // The connected mark may follow the row's arrival, so QTRY_VERIFY retries until it shows.
        QTRY_VERIFY(panel->model()->index(0, 0).data().toString().endsWith("(connected)"));
        QVERIFY(panel->model()->index(0, 0).data(Qt::FontRole).value<QFont>().bold());

        b.lineEdit("deviceLabel")->setText(QStringLiteral("Truss, \"4\""));
        QVERIFY(storeAndWait(b));
        b.window.reset(); // the recorder writes what is queued before it goes

        InventoryDatabase db(path);
        // An empty error text means the file opened. With ExistingOnly, a file the recorder never
        // created counts as a failure rather than an empty inventory.
        QCOMPARE(db.open(InventoryDatabase::ExistingOnly), QString());
        const QVector<InventoryUnit> units = db.units();
        QCOMPARE(units.size(), 1);
        QCOMPARE(units[0].serial, QStringLiteral("001a2b3c4d"));
        QCOMPARE(units[0].timesSeen, 1);
        // The window's store reads the written groups back: the listing says
        // whether they matched, and the record holds what the unit reported.
        QCOMPARE(units[0].lastStore, QStringLiteral("verified"));
        const QVector<InventoryEvent> history = db.history(units[0].serial);
        // Two events: the load, recorded by the window, and then the store.
        QCOMPARE(history.size(), 2);
        QCOMPARE(history[0].program, QStringLiteral("window"));
        QCOMPARE(history[1].kind, QStringLiteral("store"));
        QCOMPARE(history[1].details.value("meant").toObject().value("deviceLabel").toString(),
            QStringLiteral("Truss, \"4\""));
        QCOMPARE(history[1].details.value("readBack").toObject().value("deviceLabel").toString(),
            QStringLiteral("Truss, \"4\""));
        // Only deviceLabel was edited, so the store lists one change.
        QCOMPARE(history[1].details.value("changes").toArray().size(), 1);
    }

    void theTableFiltersShowsHistoryAndExportsCsv()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("inventory.sqlite");
        {
            // Two loads are written as if by the command-line program, each with a label holding a
            // comma. The block closes the database before the window opens the same file.
            InventoryDatabase db(path);
            QCOMPARE(db.open(), QString());
            for (const char *serial : { "00000000aa", "00000000bb" }) {
                InventoryEvent event;
                event.time = QDateTime::currentDateTimeUtc();
                event.serial = QLatin1String(serial);
                event.kind = QLatin1String(InventoryEvent::Load);
                event.program = "ravix-cli";
                event.details = QJsonObject { { "unit", QJsonObject { { "model", "K8X" } } },
                    { "settings",
                        QJsonObject { { "deviceLabel", QString("Label, %1").arg(serial) } } } };
                QCOMPARE(db.append(event), QString());
            }
        }
        QSettings(QStringLiteral("ravix"), QStringLiteral("ravix-configurator"))
            .setValue("inventory/file", path);
        WindowBench b;
        b.start();
        b.window->startInventory(true);
        auto *panel = b.window->findChild<InventoryPanel *>("tabInventory");
        QVERIFY(settle([&] { return panel->model()->rowCount() == 2; }));

        auto *table = panel->findChild<QTableView *>("inventoryTable");
        // "BB" matches serial 00000000bb despite the case. The view's model is the filtered one,
        // so only that row remains.
        panel->findChild<QLineEdit *>("inventoryFilter")->setText("BB");
        QCOMPARE(table->model()->rowCount(), 1);
        table->setCurrentIndex(table->model()->index(0, 0));
        auto *history = panel->findChild<QPlainTextEdit *>("inventoryHistory");
        QVERIFY(settle([&] { return history->toPlainText().startsWith("Unit 00000000bb"); }));

        const QString csv = dir.filePath("export.csv");
        // The bench's prompt answers the next file dialog with this path, so the export runs
        // without a user.
        b.prompt.answerFileDialog(csv);
        panel->findChild<QPushButton *>("inventoryExport")->click();
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // The file ends in a newline, so splitting gives a trailing empty element. The 00000000aa
        // row is missing because the export follows the filter.
        QCOMPARE(lines.size(), 3); // header, the one row shown, and the end
        // The third column is empty here. The label is quoted because it holds a comma.
        QVERIFY(lines[1].startsWith("00000000bb,K8X,,\"Label, 00000000bb\","));
    }

    void anUnwritableInventoryDoesNotStopAStore()
    {
        QTemporaryDir dir;
        // A plain file named blocker turns blocker/inventory.sqlite into a path under a file,
        // which cannot be created.
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSettings(QStringLiteral("ravix"), QStringLiteral("ravix-configurator"))
            .setValue("inventory/file", blocker.fileName() + "/inventory.sqlite");
        WindowBench b;
        b.start();
        b.window->startInventory(true);
        QVERIFY(b.connectAndLoad());
        b.lineEdit("deviceLabel")->setText(QStringLiteral("Stored anyway"));
        QVERIFY(storeAndWait(b));
        // The store still reaches the unit although nothing can be recorded.
        QVERIFY(b.unit().storedSettings().label.startsWith("Stored anyway"));
        const auto notices
            = [&] { return b.statusLines().filter("units are not recorded").size(); };
        QVERIFY(settle([&] { return notices() > 0; }));
        // The failure is reported only in the status box, never as a dialog.
        QVERIFY(b.prompt.messages().isEmpty());
        // Said once, however many records failed.
        QCOMPARE(b.statusLines().filter("units are not recorded").size(), 1);
    }

    void offByTheCommandLine()
    {
        WindowBench b;
        b.start();
        // With the inventory switched off, a load adds no rows, and the panel's first label says
        // it is off.
        b.window->startInventory(false);
        QVERIFY(b.connectAndLoad());
        auto *panel = b.window->findChild<InventoryPanel *>("tabInventory");
        QCOMPARE(panel->model()->rowCount(), 0);
        QVERIFY(panel->findChildren<QLabel *>().first()->text().contains("off"));
    }

private:
    QTemporaryDir settingsDir;
};

QTEST_MAIN(TestWindowInventory)
#include "tst_window_inventory.moc"
