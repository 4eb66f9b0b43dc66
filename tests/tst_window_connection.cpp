// Connection control of the window against the simulated dongle and unit: the
// dongle status, the connect button's cases, cancelling a load, and the
// failure boxes that leave the window locked.
#include "sim/packagebuilder.h"
#include "support/windowbench.h"

#include <QTemporaryDir>
#include <QtTest>

// Registers the generation enum with Qt's meta-type system so dongleStatus_data can use it as a
// column type.
Q_DECLARE_METATYPE(SimDongle::Generation)

namespace {
// Title of the box that reports a failed exchange with the unit.
const QString CommunicationError = QStringLiteral("Communication error!");

// Every unit control the window locks after a failure.
const char *const UnitControls[] = { "hopTable", "outputPower24", "clear24", "maskEven24",
    "maskOdd24", "applyEU24", "applyFCC24", "mask24ch1", "mask24ch6", "mask24ch11", "outputPower58",
    "clear58", "maskEven58", "maskOdd58", "applyEU58", "applyFCC58", "direction", "radioMode",
    "enableRDM", "enable58", "trxBootloader", "trxCode", "trxMCU", "trxModel", "trxSerial",
    "trxVersion", "trxHWVersion", "uptime", "addonVersion", "deviceLabel", "adaptiveHopping",
    "storeAndDisconnect", "saveDebugData", "connect", "deployDefaultFlexButton",
    "deployDefaultPin10" };

// Each name must resolve to a widget; QVERIFY2 reports by name the first control still enabled.
void verifyLocked(const WindowBench &bench)
{
    for (const char *name : UnitControls)
        QVERIFY2(!bench.widget<QWidget>(name)->isEnabled(), name);
}
} // namespace

// Each test builds its own WindowBench, so no state carries over between them.
class TstWindowConnection : public QObject
{
    Q_OBJECT

private slots:
    void dongleStatus_data();
    void dongleStatus();
    void noDongle();
    void connectWithoutDongleDoesNothing();
    void secondClickBeforeAUnitAnswers();
    void clickDuringALoadCancelsIt();
    void failedQueryLocksTheWindow_data();
    void failedQueryLocksTheWindow();
    void failedHopTableLocksTheWindow_data();
    void failedHopTableLocksTheWindow();
    void unitLossUnloads();
};

// Firmware 2.21 on a v2 dongle is flagged as needing an update and leaves Connect and Start
// unusable, while 2.22 and 2.30 are accepted. The hardware letter depends on the generation. On
// v2, revision 0 gives A and 1 gives B. On v3, revision 1 gives A and 2 gives B.
void TstWindowConnection::dongleStatus_data()
{
    QTest::addColumn<SimDongle::Generation>("generation");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("hardware");
    QTest::addColumn<bool>("usable");

    using G = SimDongle::Generation;
    QTest::newRow("v2 2.21: update required")
        << G::V2 << 21 << 1 << "Dongle: v2.21 [Update Required!]"
        << "B" << false;
    QTest::newRow("v2 2.22") << G::V2 << 22 << 1 << "Dongle: v2.22"
                             << "B" << true;
    QTest::newRow("v2 revision 0") << G::V2 << 30 << 0 << "Dongle: v2.30"
                                   << "A" << true;
    QTest::newRow("v3 revision 1") << G::V3 << 22 << 1 << "Dongle: v2.22"
                                   << "A" << true;
    QTest::newRow("v3 revision 2") << G::V3 << 22 << 2 << "Dongle: v2.22"
                                   << "B" << true;
}

void TstWindowConnection::dongleStatus()
{
    QFETCH(SimDongle::Generation, generation);
    QFETCH(int, minor);
    QFETCH(int, revision);
    QFETCH(QString, status);
    QFETCH(QString, hardware);
    QFETCH(bool, usable);

    WindowBench bench(generation);
    // Patch and bootloader version stay fixed so only minor and revision vary between rows.
    bench.dongle().setFirmwareVersion(2, minor, 7);
    bench.dongle().setBootloaderVersion(1, 4, 9);
    bench.dongle().setHardwareVersion(revision);
    QVERIFY(bench.waitForDongle());
    // Files both updates can take, so only the dongle decides what is enabled.
    QTemporaryDir files;
    // One block of sample payloads makes a unit package the updater accepts, so Start depends on
    // the dongle alone.
    PackageBuilder package;
    package.addBlock(2, PackageBuilder::samplePayloads(2, 26, 1));
    QVERIFY(package.writeTo(files.filePath("unit.rfp")));
    bench.lineEdit("updaterFile")->setText(files.filePath("unit.rfp"));
    // The dongle hex name follows the generation so it fits the dongle under test.
    QFile hex(files.filePath(
        generation == SimDongle::Generation::V2 ? "ravix_dongle_2.hex" : "ravix_dongle_3.hex"));
    QVERIFY(hex.open(QIODevice::WriteOnly));
    // An Intel HEX file with a one-byte data record and the end-of-file record, enough to fill the
    // dongle hex field.
    hex.write(":0100000000FF\n:00000001FF\n");
    hex.close();
    bench.lineEdit("dongleHexFile")->setText(hex.fileName());

    QCOMPARE(bench.text("statusDongle"), status);
    QCOMPARE(bench.text("dongleVersion"), QStringLiteral("2.%1.7").arg(minor));
    QCOMPARE(bench.text("dongleHWVersion"), hardware);
    QCOMPARE(bench.text("dongleBootloaderVersion"), QStringLiteral("1.4.9"));
    QCOMPARE(bench.button("connect")->text(), QStringLiteral("&Connect"));
    // Connect, Start and the update-required text follow usable. The dongle's own bootloader and
    // hex buttons stay enabled even on outdated firmware, so the dongle can still be updated.
    QCOMPARE(bench.button("connect")->isEnabled(), usable);
    QCOMPARE(bench.button("updaterStart")->isEnabled(), usable);
    QCOMPARE(bench.text("updaterStatus") == "Dongle Upgrade Required!", !usable);
    QVERIFY(bench.button("startDongleBootloader")->isEnabled());
    QVERIFY(bench.button("openDongleHexFile")->isEnabled());
}

// With the dongle unplugged before start, the status reads Disconnected and the version fields
// show "-". All three buttons that need a dongle stay disabled.
void TstWindowConnection::noDongle()
{
    WindowBench bench;
    bench.dongle().unplug();
    bench.start();
    // Gives the link a second of simulated time to look for the dongle.
    bench.advance(1000);

    QCOMPARE(bench.text("statusDongle"), QStringLiteral("Dongle: Disconnected"));
    for (const char *name : { "dongleVersion", "dongleHWVersion", "dongleBootloaderVersion" })
        QCOMPARE(bench.text(name), QStringLiteral("-"));
    for (const char *name : { "connect", "updaterStart", "startDongleBootloader" })
        QVERIFY2(!bench.button(name)->isEnabled(), name);
    QCOMPARE(bench.text("svnRevision"), QStringLiteral("Revision 770"));
}

void TstWindowConnection::connectWithoutDongleDoesNothing()
{
    WindowBench bench;
    bench.dongle().unplug();
    bench.start();
    // The button is disabled without a dongle; the slot itself must not act either.
    bench.window->on_connect_clicked();
    QVERIFY(bench.statusLines().isEmpty());
    QCOMPARE(bench.button("connect")->text(), QStringLiteral("&Connect"));
}

void TstWindowConnection::secondClickBeforeAUnitAnswers()
{
    WindowBench bench;
    // With the unit uncabled, Connect only switches DMX on and waits for an answer that never
    // comes.
    bench.unit().setCabled(false);
    QVERIFY(bench.waitForDongle());

    bench.clickConnect();
    QCOMPARE(bench.button("connect")->text(), QStringLiteral("Dis&connect"));
    QVERIFY(bench.dongle().isDmxOn());
    bench.advance(2000);

    // The second click, two simulated seconds later, disconnects before any load, leaving just two
    // status lines.
    bench.clickConnect();
    QCOMPARE(bench.statusLines(), QStringList({ "Connecting...", "Disconnected" }));
    QCOMPARE(bench.button("connect")->text(), QStringLiteral("&Connect"));
    // Nothing was loaded, so nothing is locked: the user can connect again.
    QVERIFY(bench.button("connect")->isEnabled());
    QVERIFY(!bench.dongle().isDmxOn());
    QVERIFY(bench.prompt.messages().isEmpty());
}

void TstWindowConnection::clickDuringALoadCancelsIt()
{
    WindowBench bench;
    QVERIFY(bench.waitForDongle());
    QPushButton *connect = bench.button("connect");
    // The user clicks while the 2.4 GHz mask query waits for its reply; the
    // click is delivered once the reply is taken.
    bench.unit().setPacketHook([connect](int command) {
        // Queued, so the click runs on the window's event loop after the hook returns, once the
        // mask query's reply is taken rather than inside it.
        if (command == 14)
            QMetaObject::invokeMethod(connect, &QPushButton::click, Qt::QueuedConnection);
    });

    QVERIFY(!bench.connectAndLoad());
    // The load stops right after command 14, the mask query; no later query is sent.
    QCOMPARE(bench.unitCommands(), QList<int>({ 10, 9, 24, 14 }));
    const QStringList lines = bench.statusLines();
    QCOMPARE(lines.mid(lines.size() - 3),
        QStringList(
            { "Getting 2.4GHz Mask...", "Disconnecting...", "Cancelled. Disconnecting..." }));
    QVERIFY(bench.prompt.messages().isEmpty());
    QCOMPARE(connect->text(), QStringLiteral("&Connect"));
    // After a cancel the unit controls are locked, Connect included, until the link notices the
    // unit is gone.
    verifyLocked(bench);

    // The unit falls silent without DMX; once the link notices, the window is ready again.
    QVERIFY(bench.advanceUntil([&] { return bench.statusContains("Ravix Disconnected"); }, 20000));
    QVERIFY(connect->isEnabled());
    QCOMPARE(connect->text(), QStringLiteral("&Connect"));
    QVERIFY(!bench.statusContains("Load Complete!"));
}

void TstWindowConnection::failedQueryLocksTheWindow_data()
{
    // Each fault has its own box text: bad checksums, silence and a wrong echo.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("text");
    QTest::newRow("checksum") << "checksum"
                              << "Checksum mismatch!\r\nPlease try again!";
    QTest::newRow("time-out") << "time-out"
                              << "Timeout!\r\nMake sure all cables are connected!";
    QTest::newRow("wrong echo") << "echo"
                                << "USB error!\r\nPlease unplug and replug the dongle!";
}

void TstWindowConnection::failedQueryLocksTheWindow()
{
    QFETCH(QString, fault);
    QFETCH(QString, text);

    WindowBench bench;
    QVERIFY(bench.waitForDongle());
    // The fault hits the first query of the load: the link announces the
    // protocol just before it reports the unit.
    SimUnit &unit = bench.unit();
    // showProtocolVersion fires just before the unit is reported, so the fault starts with the
    // first query of the load and not during discovery. Negative versions are ignored.
    QObject::connect(bench.usbd.get(), &Usbd::showProtocolVersion, bench.window.get(),
        [&unit, fault](int version) {
            if (version < 0)
                return;
            if (fault == "checksum")
                unit.setBadChecksumReplies(10); // every one of the ten tries
            else if (fault == "time-out")
                unit.setSilent(true);
            else
                unit.setWrongEchoReplies(1);
        });

    // The long wait covers the ten checksum retries and the time-out case.
    QVERIFY(!bench.connectAndLoad(120000));
    QCOMPARE(bench.prompt.messages().size(), 1);
    const RecordingPrompt::Message box = bench.prompt.messages().first();
    QCOMPARE(box.kind, Prompt::Kind::Information);
    QCOMPARE(box.title, CommunicationError);
    QCOMPARE(box.text, text);
    // The load stopped at its first query, the device info.
    QCOMPARE(bench.statusLines().last(), QStringLiteral("Getting Device Info..."));
    verifyLocked(bench);
    // DMX is off again after the failed load.
    QVERIFY(!bench.dongle().isDmxOn());
}

void TstWindowConnection::failedHopTableLocksTheWindow_data()
{
    // The wrong echo is tried on a protocol-2 unit, and the zero answer and silence on a
    // protocol-0 unit.
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("text");
    QTest::newRow("protocol 2, wrong echo") << 2 << "echo"
                                            << "Checksum mismatch!";
    QTest::newRow("protocol 0, answer 0") << 0 << "zero"
                                          << "Unknown error!";
    QTest::newRow("protocol 0, no answer") << 0 << "silent"
                                           << "Timeout!\r\nMake sure all cables are connected!";
}

// The hop table queries bypass the command wrapper and report on their own.
void TstWindowConnection::failedHopTableLocksTheWindow()
{
    QFETCH(int, protocol);
    QFETCH(QString, fault);
    QFETCH(QString, text);

    // Protocol 0 uses the legacy unit model, any other protocol the full model of that protocol.
    WindowBench bench(SimDongle::Generation::V3,
        protocol == 0 ? SimUnitModel::legacy() : SimUnitModel::full(protocol));
    QVERIFY(bench.waitForDongle());
    SimUnit &unit = bench.unit();
    if (fault == "echo") {
        // The wrong echo is armed as command 20 reaches the unit; the failure is then reported
        // while the hop table is being fetched.
        unit.setPacketHook([&unit](int command) {
            if (command == 20) // the query before the hop table
                unit.setWrongEchoReplies(1);
        });
    } else {
        // A protocol-0 load asks nothing before the hop table.
        QObject::connect(bench.usbd.get(), &Usbd::showProtocolVersion, bench.window.get(),
            [&unit, fault](int version) {
                if (version < 0)
                    return;
                if (fault == "silent") {
                    unit.setSilent(true);
                } else {
                    // A 24-byte frame with its first three bytes set and the rest zero is queued
                    // as the reply. The row expects it to be reported as "Unknown error!".
                    QByteArray frame(24, '\0');
                    frame[0] = char(0xCC);
                    frame[1] = 0x01;
                    frame[2] = 22;
                    unit.queueReplyFrame(frame);
                }
            });
    }

    QVERIFY(!bench.connectAndLoad(60000));
    QCOMPARE(bench.prompt.messages().size(), 1);
    QCOMPARE(bench.prompt.messages().first().title, CommunicationError);
    QCOMPARE(bench.prompt.messages().first().text, text);
    QCOMPARE(bench.statusLines().last(), QStringLiteral("Getting Hop Table..."));
    verifyLocked(bench);
    QVERIFY(!bench.dongle().isDmxOn());
    // Command 30 never reaches the unit after the failed hop table.
    QVERIFY(!bench.unit().receivedCommands().contains(30));
}

// Powering the unit off after a load makes the link report it gone. The window then clears the
// autoreboot text, turns live data off and locks every unit control except Connect.
void TstWindowConnection::unitLossUnloads()
{
    WindowBench bench;
    QVERIFY(bench.connectAndLoad());
    bench.unit().powerOff();

    QVERIFY(bench.advanceUntil([&] { return bench.statusContains("Ravix Disconnected"); }, 20000));
    QCOMPARE(bench.text("statusRavix"), QStringLiteral("Ravix: Disconnected"));
    QCOMPARE(bench.text("updaterAutorebootLabel"), QString());
    QCOMPARE(bench.usbd->liveDataEnabled, 0);
    // Locked, except that the dongle is ready for the next connection.
    for (const char *name : UnitControls)
        if (QByteArray(name) != "connect")
            QVERIFY2(!bench.widget<QWidget>(name)->isEnabled(), name);
    QVERIFY(bench.button("connect")->isEnabled());
    QCOMPARE(bench.button("connect")->text(), QStringLiteral("&Connect"));
}

QTEST_MAIN(TstWindowConnection)
#include "tst_window_connection.moc"
