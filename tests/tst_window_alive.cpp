// The window stays alive while it talks to the dongle: its event loop runs
// during a slow exchange and during a slow supervision pass (where a click
// waits for the pass instead of being lost), Cancel reaches a load while a query waits, a click
// that would start a second exchange is refused, and nothing is stored or
// uploaded without an open dongle.
//
// The simulated unit's packet hooks run on the thread that carries the
// exchange. They hold it there in real time, as a slow dongle would, while the
// test watches the window's own thread.
#include "sim/packagebuilder.h"
#include "support/windowbench.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>

namespace {
constexpr int SlowExchangeMs = 300;
constexpr int ClickWaitMs = 5000;
// A dongle that falls silent is reported within this much of the silence.
// The serial dongle's missing answer is first awaited as a late one.
constexpr qint64 SilenceReportedMs = 6000;
const QString CommunicationError = QStringLiteral("Communication error!");
const QString DongleSilentText
    = QStringLiteral("The dongle does not answer!\r\nPlease unplug and replug the dongle!");

// A 10 ms timer on the window's thread: its ticks stop when the event loop does.
struct Heartbeat
{
    Heartbeat()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start();
    }
    std::atomic_int ticks { 0 };
    QTimer timer;
};
} // namespace

class TstWindowAlive : public QObject
{
    Q_OBJECT

private slots:
    void eventLoopRunsWhileAQueryWaits();
    void eventLoopRunsWhileSupervisionWaits();
    void cancelReachesALoadWhileAQueryWaits();
    void secondStoreClickDuringAStoreIsRefused();
    void storeWithoutDongleIsRefused();
    void uploadWithoutDongleIsRefused();
    void connectToASilentDongleIsRefused();
    void dongleStatusSaysWhileTheDongleDoesNotAnswer();
    void hungDongleEndsLoadOrStore_data();
    void hungDongleEndsLoadOrStore();
    void hungDongleEndsAnUpload();
};

void TstWindowAlive::eventLoopRunsWhileAQueryWaits()
{
    WindowBench bench;
    QVERIFY(bench.waitForDongle());
    Heartbeat heartbeat;
    // The 2.4 GHz mask query takes its time on the wire.
    int ticksWhileWaiting = -1;
    bench.unit().setPacketHook([&](int command) {
        if (command != 14 || ticksWhileWaiting >= 0)
            return;
        const int before = heartbeat.ticks;
        QThread::msleep(SlowExchangeMs);
        ticksWhileWaiting = heartbeat.ticks - before;
    });

    QVERIFY(bench.connectAndLoad());
    QVERIFY2(ticksWhileWaiting > 0, "the window's timer stood still while the query waited");
    QVERIFY(bench.prompt.messages().isEmpty());
}

// Supervision's unit-info query to a dongle that answers late: the window's
// timer goes on meanwhile, and "Connect" clicked meanwhile still loads the
// unit once the pass has ended.
void TstWindowAlive::eventLoopRunsWhileSupervisionWaits()
{
    WindowBench bench;
    QVERIFY(bench.waitForDongle());
    Heartbeat heartbeat;
    constexpr int UnitInfoRequest = 0x13;
    std::atomic_int ticksWhileWaiting { -1 };
    std::atomic_bool waiting { false };
    bench.dongle().setRequestHook([&](const SimRequest &request) {
        if (request.kind != SimRequest::Kind::Vendor || request.request != UnitInfoRequest
            || ticksWhileWaiting >= 0)
            return;
        waiting = true;
        const int before = heartbeat.ticks;
        QThread::msleep(SlowExchangeMs);
        ticksWhileWaiting = heartbeat.ticks - before;
        waiting = false;
    });
    bool clickedWhileWaiting = false;
    QTimer clicker;
    clicker.setInterval(5);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (!waiting || clickedWhileWaiting)
            return;
        clickedWhileWaiting = true;
        bench.clickConnect();
    });
    clicker.start();

    QVERIFY(bench.advanceUntil([&] { return ticksWhileWaiting >= 0; }, 5000));
    QVERIFY2(ticksWhileWaiting > 0, "the window's timer stood still while supervision waited");
    QVERIFY(clickedWhileWaiting);
    QVERIFY(bench.advanceUntil(
        [&] { return bench.statusContains(QStringLiteral("Load Complete!")); }, 20000));
    QVERIFY(bench.prompt.messages().isEmpty());
}

void TstWindowAlive::cancelReachesALoadWhileAQueryWaits()
{
    WindowBench bench;
    QVERIFY(bench.waitForDongle());
    QPushButton *connect = bench.button("connect");
    // The user clicks on the window's own thread while the 2.4 GHz mask query
    // is still on its way; the query goes on only after the click.
    QSemaphore clicked;
    std::atomic_bool waiting { false };
    std::atomic_bool clickedWhileWaiting { false };
    bench.unit().setPacketHook([&](int command) {
        if (command != 14 || waiting.exchange(true))
            return;
        clickedWhileWaiting = clicked.tryAcquire(1, ClickWaitMs);
    });
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!waiting.load() || clicked.available() > 0 || clickedWhileWaiting)
            return;
        connect->click();
        clicked.release();
        user.stop();
    });
    user.start();

    QVERIFY(!bench.connectAndLoad());
    QVERIFY(clickedWhileWaiting);
    // Nothing is asked after the cancelled query, and the user is not bothered with a box.
    QCOMPARE(bench.unitCommands(), QList<int>({ 10, 9, 24, 14 }));
    const QStringList lines = bench.statusLines();
    QCOMPARE(lines.mid(lines.size() - 3),
        QStringList(
            { "Getting 2.4GHz Mask...", "Disconnecting...", "Cancelled. Disconnecting..." }));
    QVERIFY(bench.prompt.messages().isEmpty());
    QVERIFY(!bench.dongle().isDmxOn());
    QCOMPARE(connect->text(), QStringLiteral("&Connect"));
    QVERIFY(!bench.button("storeAndDisconnect")->isEnabled());
}

void TstWindowAlive::secondStoreClickDuringAStoreIsRefused()
{
    WindowBench bench;
    QVERIFY(bench.connectAndLoad());
    bench.lineEdit("deviceLabel")->setText(QStringLiteral("Truss 9"));
    bench.combo("adaptiveHopping")->setCurrentIndex(0);
    bench.unit().clearReceived();
    // While the settings are on their way, the user clicks Store again.
    QPushButton *store = bench.button("storeAndDisconnect");
    QSemaphore clicked;
    std::atomic_bool waiting { false };
    std::atomic_bool clickedWhileWaiting { false };
    bench.unit().setPacketHook([&](int command) {
        if (command != SimUnit::CmdSetDeviceLabel || waiting.exchange(true))
            return;
        clickedWhileWaiting = clicked.tryAcquire(1, ClickWaitMs);
    });
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!waiting.load() || clicked.available() > 0 || clickedWhileWaiting)
            return;
        store->click();
        clicked.release();
        user.stop();
    });
    user.start();

    store->click();
    QVERIFY(clickedWhileWaiting);
    QCOMPARE(bench.unitCommands(),
        QList<int>({ SimUnit::CmdSetDeviceLabel, SimUnit::CmdSetSettings, SimUnit::CmdStore,
            SimUnit::CmdGetDeviceLabel, SimUnit::CmdGetSettings }));
    QCOMPARE(bench.unit().storeCount(), 1);
    QCOMPARE(bench.statusLines().count(QStringLiteral("Storing settings...")), 1);
    QCOMPARE(bench.statusLines().last(), QStringLiteral("Disconnecting..."));
    QVERIFY(bench.prompt.messages().isEmpty());
}

void TstWindowAlive::storeWithoutDongleIsRefused()
{
    WindowBench bench;
    QVERIFY(bench.connectAndLoad());
    bench.lineEdit("deviceLabel")->setText(QStringLiteral("Never stored"));
    // The dongle is pulled out; the link closes it on its next pass.
    bench.dongle().unplug();
    QVERIFY(bench.advanceUntil([&] { return !bench.usbd->isDongleOpen(); }, 1000));
    bench.unit().clearReceived();

    // Store is locked with the unit's controls until a unit is loaded again.
    QVERIFY(!bench.button("storeAndDisconnect")->isEnabled());
    bench.button("storeAndDisconnect")->click();
    QVERIFY(bench.prompt.messages().isEmpty());
    QVERIFY(!bench.statusContains(QStringLiteral("Storing settings...")));
    QVERIFY(bench.unitCommands().isEmpty());
    QCOMPARE(bench.unit().storeCount(), 0);
}

void TstWindowAlive::uploadWithoutDongleIsRefused()
{
    WindowBench bench;
    QVERIFY(bench.waitForDongle());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unit.rfp"));
    QVERIFY(PackageBuilder::sample().writeTo(path));
    bench.lineEdit("updaterFile")->setText(path);
    // Start is still enabled when the dongle goes, until the link's next pass.
    bench.dongle().unplug();
    bench.usbd->closeUSBDevice();
    bench.button("updaterStart")->setEnabled(true);

    bench.button("updaterStart")->click();
    QCOMPARE(bench.prompt.messages().size(), 1);
    QCOMPARE(bench.prompt.messages().first().text, DongleSilentText);
    QCOMPARE(bench.button("updaterStart")->text(), QStringLiteral("Sta&rt"));
    QVERIFY(!bench.statusContains(QStringLiteral("Firmware upgrade...")));
}

void TstWindowAlive::connectToASilentDongleIsRefused()
{
    WindowBench bench;
    QVERIFY(bench.waitForDongle());
    bench.dongle().hangFirmware();
    QVERIFY(bench.advanceUntil([&] { return !bench.usbd->isDongleAnswering(); }, 5000));
    const int requestsBefore = bench.dongle().requests().size();

    bench.clickConnect();
    QCOMPARE(bench.prompt.messages().size(), 1);
    QCOMPARE(bench.prompt.messages().first().text, DongleSilentText);
    QCOMPARE(bench.button("connect")->text(), QStringLiteral("&Connect"));
    QVERIFY(!bench.statusContains(QStringLiteral("Connecting...")));
    QCOMPARE(bench.dongle().requests().size(), requestsBefore);
}

void TstWindowAlive::dongleStatusSaysWhileTheDongleDoesNotAnswer()
{
    WindowBench bench;
    QVERIFY(bench.waitForDongle());
    const QString answering = bench.text("statusDongle");
    QCOMPARE(answering, QStringLiteral("Dongle: v3.4"));

    bench.dongle().setSilent(true);
    QVERIFY(bench.advanceUntil(
        [&] { return bench.text("statusDongle") == answering + " [Not answering!]"; }, 5000));
    QVERIFY(bench.statusContains(QStringLiteral("The dongle does not answer!")));
    bench.dongle().setSilent(false);
    QVERIFY(bench.advanceUntil([&] { return bench.text("statusDongle") == answering; }, 5000));
    QVERIFY(bench.prompt.messages().isEmpty());
}

void TstWindowAlive::hungDongleEndsLoadOrStore_data()
{
    QTest::addColumn<bool>("store");
    QTest::addColumn<int>("hangAtCommand");
    QTest::newRow("load, at the 2.4 GHz mask query") << false << 14;
    QTest::newRow("load, at the settings query") << false << 12;
    QTest::newRow("store, at the settings") << true << int(SimUnit::CmdSetSettings);
    QTest::newRow("store, at command 40") << true << int(SimUnit::CmdStore);
}

void TstWindowAlive::hungDongleEndsLoadOrStore()
{
    QFETCH(bool, store);
    QFETCH(int, hangAtCommand);
    WindowBench bench;
    if (store) {
        QVERIFY(bench.connectAndLoad());
        bench.combo("adaptiveHopping")->setCurrentIndex(0);
    } else {
        QVERIFY(bench.waitForDongle());
    }
    const SimUnitSettings stored = bench.unit().storedSettings();
    // The dongle's firmware hangs as the packet goes out: the unit takes it,
    // no answer comes back through the dongle.
    qint64 hungAt = -1;
    bench.unit().setPacketHook([&](int command) {
        if (command == hangAtCommand && hungAt < 0) {
            hungAt = bench.clock().nowMs();
            bench.dongle().hangFirmware();
        }
    });

    if (store) {
        bench.button("storeAndDisconnect")->click();
    } else {
        QVERIFY(!bench.connectAndLoad());
    }
    QVERIFY(hungAt >= 0);
    QVERIFY2(bench.clock().nowMs() - hungAt <= SilenceReportedMs,
        qPrintable(QString::number(bench.clock().nowMs() - hungAt)));
    QCOMPARE(bench.prompt.messages().size(), 1);
    if (store) {
        // The edits are kept for another try; the box says what was not stored and why.
        QCOMPARE(bench.prompt.messages().first().title, QStringLiteral("Settings NOT stored!"));
        QVERIFY(bench.prompt.messages().first().text.contains(DongleSilentText));
    } else {
        QCOMPARE(bench.prompt.messages().first().title, CommunicationError);
        QCOMPARE(bench.prompt.messages().first().text, DongleSilentText);
    }
    QVERIFY(!bench.statusContains(QStringLiteral("Load Complete!")) || store);
    QVERIFY(!bench.statusContains(QStringLiteral("Disconnecting...")));
    QVERIFY(!bench.button("storeAndDisconnect")->isEnabled());
    // Nothing was stored unless command 40 reached the unit.
    if (hangAtCommand != SimUnit::CmdStore)
        QVERIFY(bench.unit().storedSettings() == stored);

    // Unplugged and plugged again, the dongle answers and a load goes through.
    bench.unit().setPacketHook(nullptr);
    bench.dongle().unplug();
    bench.advance(1000);
    bench.dongle().plug();
    // The link lets the unit go once it stays silent without DMX.
    QVERIFY(bench.advanceUntil(
        [&] { return bench.button("connect")->isEnabled() && !bench.usbd->isUnitAttached(); },
        20000));
    QVERIFY(bench.connectAndLoad());
}

void TstWindowAlive::hungDongleEndsAnUpload()
{
    WindowBench bench(SimDongle::Generation::V3, SimUnitModel::full(2));
    bench.start();
    bench.window->connectUploadThread();
    QVERIFY(bench.waitForDongle());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unit.rfp"));
    QVERIFY(PackageBuilder::sample().writeTo(path));
    bench.lineEdit("updaterFile")->setText(path);

    // As the help says: unit off, Start, unit on.
    bench.unit().powerOff();
    // The firmware hangs once the third frame has gone to the unit.
    std::atomic<qint64> hungAt { -1 };
    int frames = 0;
    bench.dongle().setRequestHook([&](const SimRequest &request) {
        if (request.kind != SimRequest::Kind::PassThroughOut || request.data.size() < 2
            || ++frames != 3)
            return;
        hungAt = bench.clock().nowMs();
        bench.dongle().hangFirmware();
    });
    bench.button("updaterStart")->click();
    bench.unit().powerOn();

    QVERIFY(QTest::qWaitFor(
        [&] { return bench.statusContains(QStringLiteral("The dongle does not answer!")); },
        20000));
    QVERIFY(hungAt.load() >= 0);
    QVERIFY(bench.clock().nowMs() - hungAt.load() <= SilenceReportedMs);
    QVERIFY(!bench.statusContains(QStringLiteral("Update complete!")));
    QCOMPARE(bench.prompt.messages().size(), 1);
    QCOMPARE(bench.prompt.messages().first().text, DongleSilentText);
    QCOMPARE(bench.button("updaterStart")->text(), QStringLiteral("Sta&rt"));
    // The link lets go of the silent dongle and finds it again once replugged.
    bench.dongle().setRequestHook(nullptr);
    bench.dongle().unplug();
    bench.advance(1000);
    bench.dongle().plug();
    QVERIFY(bench.advanceUntil([&] { return bench.usbd->isDongleOpen(); }, 5000));
    QVERIFY(bench.usbd->isDongleAnswering());
}

QTEST_MAIN(TstWindowAlive)
#include "tst_window_alive.moc"
