#include "firmware/bootloaderupload.h"
#include "sim/packagebuilder.h"
#include "support/windowbench.h"
#include "usbd/requestcode.h"

#include <QApplication>
#include <QProgressBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {

// The worker runs on a real thread while the bench's clock is virtual: waits
// for its end go by wall-clock time, with events running meanwhile.
constexpr int UploadEndMs = 20000;

// Records of 26 payload bytes: frames of 30 bytes, which a second-generation
// dongle carries as pieces of 12, 12 and 6.
constexpr int PayloadBytes = 26;

// A package for two microcontrollers, ids 2 and 5, with different images.
PackageBuilder twoMicrocontrollerPackage()
{
    PackageBuilder package;
    package.addBlock(2, PackageBuilder::samplePayloads(4, PayloadBytes, 11));
    package.addBlock(5, PackageBuilder::samplePayloads(6, PayloadBytes, 55));
    return package;
}

SimUnitModel unitModel(int bootloaderProtocol, int mcuId, bool autoReboot = true)
{
    SimUnitModel model = SimUnitModel::full(2);
    model.bootloaderProtocol = bootloaderProtocol;
    model.mcuId = static_cast<quint8>(mcuId);
    model.supportsAutoReboot = autoReboot;
    return model;
}

// The window bench with the upload worker wired as start-up wires it and a
// package file in a temporary folder.
class UpdateBench : public WindowBench
{
public:
    explicit UpdateBench(SimDongle::Generation generation, const SimUnitModel &model)
        : WindowBench(generation, model)
    { }

    bool startWithDongle()
    {
        start();
        window->connectUploadThread();
        return waitForDongle();
    }

    bool choosePackage(const PackageBuilder &package)
    {
        const QString path = dir.filePath(QStringLiteral("firmware.rfp"));
        if (!package.writeTo(path))
            return false;
        prompt.answerFileDialog(path);
        button(QStringLiteral("updaterOpen"))->click();
        return lineEdit(QStringLiteral("updaterFile"))->text() == path;
    }

    void clickStart() { button(QStringLiteral("updaterStart"))->click(); }

    // Runs events until the end handler has added one of its lines.
    bool waitForEnd()
    {
        return QTest::qWaitFor(
            [this] {
                const QStringList lines = statusLines();
                for (const char *end : { "Update complete!", "Update canceled!", "USB Error!",
                         "File Error!", "Timeout!", "Communication error!", "CRC Error!" })
                    if (lines.contains(QLatin1String(end)))
                        return true;
                return false;
            },
            UploadEndMs);
    }

    QProgressBar *progressBar() const
    {
        return widget<QProgressBar>(QStringLiteral("updaterProgressBar"));
    }

    QTemporaryDir dir;
};

// Sizes of the pass-through pieces the dongle received that are not single
// handshake bytes.
QList<int> framePieceSizes(const SimDongle &dongle)
{
    QList<int> sizes;
    for (const SimRequest &request : dongle.requests()) {
        if (request.kind != SimRequest::Kind::PassThroughOut)
            continue;
        const int size = request.request - RequestCode::SerialDataOutBase;
        if (size > 1)
            sizes.append(size);
    }
    return sizes;
}

} // namespace

class TestWindowUpdate : public QObject
{
    Q_OBJECT

private slots:
    void uploadsTheMatchingBlockByteIdentical_data();
    void uploadsTheMatchingBlockByteIdentical();
    void unusablePackageLeavesTheUnitRunning();
    void handshakeTellsToSwitchALoadedUnitOff();
    void startAndCancelByMnemonic();
    void packageErrorsNeverStartTheWorker_data();
    void packageErrorsNeverStartTheWorker();
    void failedUploadIsReported_data();
    void failedUploadIsReported();
    void cancelKeepsStartDisabledUntilTheEnd();
    void openDialogKeepsTheFieldWhenCancelled();
    void destroyingTheWindowStopsTheUpload();
    void updateAfterStoreStartsOnceTheStoreIsVerified();
    void updateDoesNotStartAfterAFailedStore();
};

namespace {
// The first button of the question about unstored edits.
constexpr int StoreAnswer = 0;
} // namespace

void TestWindowUpdate::uploadsTheMatchingBlockByteIdentical_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<int>("bootloaderProtocol");
    QTest::addColumn<int>("mcuId");
    QTest::addColumn<bool>("autoReboot");

    const int v2 = int(SimDongle::Generation::V2);
    const int v3 = int(SimDongle::Generation::V3);
    QTest::newRow("v2 dongle, protocol 1, id 2, unit powered on") << v2 << 1 << 2 << false;
    QTest::newRow("v2 dongle, protocol 2, id 5, automatic reboot") << v2 << 2 << 5 << true;
    QTest::newRow("v3 dongle, protocol 1, id 2, automatic reboot") << v3 << 1 << 2 << true;
    QTest::newRow("v3 dongle, protocol 2, id 5, unit powered on") << v3 << 2 << 5 << false;
}

void TestWindowUpdate::uploadsTheMatchingBlockByteIdentical()
{
    QFETCH(int, generation);
    QFETCH(int, bootloaderProtocol);
    QFETCH(int, mcuId);
    QFETCH(bool, autoReboot);
    const auto dongleGeneration = SimDongle::Generation(generation);

    UpdateBench bench(dongleGeneration, unitModel(bootloaderProtocol, mcuId, autoReboot));
    QVERIFY(bench.startWithDongle());
    if (autoReboot)
        QVERIFY(bench.connectAndLoad()); // the unit reports its automatic reboot
    else
        bench.unit().powerOff(); // as the help says: unit off, Start, unit on
    const PackageBuilder package = twoMicrocontrollerPackage();
    QVERIFY(bench.choosePackage(package));
    bench.dongle().clearRequests();

    bench.clickStart();
    QCOMPARE(bench.button("updaterStart")->text(), QString("C&ancel"));
    QVERIFY(!bench.button("startDongleBootloader")->isEnabled());
    QVERIFY(!bench.button("openDongleHexFile")->isEnabled());
    QVERIFY(bench.dongle().isUpdaterMode());
    if (autoReboot) {
        QCOMPARE(bench.unit().receivedCommands().last(), int(SimUnit::CmdReboot));
    } else {
        // The handshake waits for the unit: the user is told to switch it on.
        QTRY_COMPARE(bench.text("updaterStatus"),
            QString("Sending sync signals. Waiting for Ravix. Power the unit on now."));
        bench.unit().powerOn();
    }

    QVERIFY(bench.waitForEnd());
    QVERIFY(bench.statusContains("Update complete!"));
    QCOMPARE(bench.text("updaterStatus"), QString("Update complete!"));
    QCOMPARE(bench.unit().bootloaderProtocolSeen(), bootloaderProtocol);
    const QByteArray block = package.blockData(mcuId);
    QVERIFY(bench.unit().receivedImage() == block);
    QCOMPARE(bench.progressBar()->maximum(), block.size());
    QCOMPARE(bench.progressBar()->value(), block.size());

    if (dongleGeneration == SimDongle::Generation::V2) {
        const int frames = block.size() / (PayloadBytes + 4);
        QList<int> expected;
        for (int frame = 0; frame < frames; ++frame)
            expected << 12 << 12 << 6;
        QCOMPARE(framePieceSizes(bench.dongle()), expected);
    }
    // The dongle works again: supervision goes on, the window is idle.
    QVERIFY(bench.usbd->isDongleOpen());
    QVERIFY(!bench.dongle().isDmxOn());
    QCOMPARE(bench.button("updaterStart")->text(), QString("Sta&rt"));
    QVERIFY(bench.button("updaterStart")->isEnabled());
    QVERIFY(bench.prompt.messages().isEmpty());

    // The same file chosen again starts a new update: the last outcome goes.
    QVERIFY(bench.choosePackage(package));
    QCOMPARE(bench.text("updaterStatus"), QString());
    QCOMPARE(bench.progressBar()->value(), bench.progressBar()->minimum() - 1);
    QVERIFY(bench.button("updaterStart")->isEnabled());
}

// A loaded unit that does not reboot by command runs its firmware: it is
// switched off before it is powered on, as the command-line tool says.
void TestWindowUpdate::handshakeTellsToSwitchALoadedUnitOff()
{
    UpdateBench bench(SimDongle::Generation::V3, unitModel(2, 2, false));
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.connectAndLoad());
    QVERIFY(bench.choosePackage(twoMicrocontrollerPackage()));
    bench.clickStart();
    QTRY_COMPARE(bench.text("updaterStatus"),
        QString("Sending sync signals. Waiting for Ravix. Switch the unit off, then power the "
                "unit on now."));
    bench.clickStart(); // Cancel
    QVERIFY(bench.waitForEnd());
    QCOMPARE(bench.text("updaterStatus"), QString("Update canceled!"));
}

// Start and Cancel are reached by keyboard: Alt+R starts, Alt+A cancels (Alt+S
// stores, Alt+C connects); the window decides by the running upload, whatever
// the button's text.
void TestWindowUpdate::startAndCancelByMnemonic()
{
    UpdateBench bench(SimDongle::Generation::V3, unitModel(2, 2, false));
    QVERIFY(bench.startWithDongle());
    bench.unit().powerOff();
    QVERIFY(bench.choosePackage(twoMicrocontrollerPackage()));
    auto *tabs = bench.widget<QTabWidget>("tabWidget");
    tabs->setCurrentWidget(bench.widget<QWidget>("tabUpdateTrx"));
    bench.window->show();
    QApplication::setActiveWindow(bench.window.get());
    QVERIFY(QTest::qWaitForWindowActive(bench.window.get()));

    QTest::keyClick(bench.window.get(), Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(bench.statusContains("Firmware upgrade..."));
    QCOMPARE(bench.button("updaterStart")->text(), QString("C&ancel"));
    QTest::keyClick(bench.window.get(), Qt::Key_A, Qt::AltModifier);
    QTRY_COMPARE(bench.button("updaterStart")->text(), QString("Sta&rt"));
    QVERIFY(bench.waitForEnd());
    QVERIFY(bench.statusContains("Update canceled!"));
    QCOMPARE(bench.statusLines().count("Firmware upgrade..."), 1);
}

// The package is checked before the unit is rebooted: a mistyped path leaves
// a loaded unit that reboots automatically running its application.
void TestWindowUpdate::unusablePackageLeavesTheUnitRunning()
{
    UpdateBench bench(SimDongle::Generation::V3, unitModel(2, 2));
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.connectAndLoad());
    bench.lineEdit("updaterFile")->setText(bench.dir.filePath("missing.rfp"));
    bench.unit().clearReceived();

    // Start is disabled for such a file; the slot checks it again all the same.
    QVERIFY(!bench.button("updaterStart")->isEnabled());
    QVERIFY(QMetaObject::invokeMethod(bench.window.get(), "on_updaterStart_clicked"));
    QVERIFY(!bench.unit().receivedCommands().contains(SimUnit::CmdReboot));
    QCOMPARE(bench.unit().mode(), SimUnit::Mode::Application);
    const QStringList lines = bench.statusLines();
    QVERIFY(!lines.contains("Trying to reboot Ravix..."));
    QCOMPARE(lines.last(), QString("File not found!"));
    QCOMPARE(bench.button("updaterStart")->text(), QString("Sta&rt"));
}

void TestWindowUpdate::packageErrorsNeverStartTheWorker_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QString>("fault"); // named as the file is chosen

    QTest::newRow("field still unset") << QByteArray() << "File not found!"
                                       << "File not found!"
                                       << "No firmware package chosen.";
    QTest::newRow("no block header")
        << QByteArray("MAJOR=1\r\nDATA=0005010203\r\n") << "File data error!"
        << "Failed to verify file contents!"
        << "bad.rfp is not a Ravix firmware package: it has no [MCUID=...] block.";
    QTest::newRow("checksum error")
        << QByteArray("[MCUID=2]\r\nDATA=0005010203ffff\r\n") << "File data error!"
        << "Failed to verify file contents!"
        << "bad.rfp is damaged: a firmware record fails its checksum.";
    QTest::newRow("block without data")
        << QByteArray("[MCUID=2]\r\nMAJOR=1\r\nDATA=\r\n") << "File data error!"
        << "The file contains no firmware data for this Ravix device!"
        << "bad.rfp holds no firmware data.";
    // CR alone ends a line as well: the DATA line is found, and it is empty.
    QTest::newRow("CR line ends, block without data")
        << QByteArray("[MCUID=2]\rMAJOR=1\rDATA=\r") << "File data error!"
        << "The file contains no firmware data for this Ravix device!"
        << "bad.rfp holds no firmware data.";
    QTest::newRow("only line ends") << QByteArray("\r\r\r") << "File data error!"
                                    << "Failed to verify file contents!"
                                    << "bad.rfp is empty: it holds no firmware.";
    QByteArray cutShort = PackageBuilder::record(QByteArray::fromHex("A1B2C3"));
    cutShort[1] = 0x40; // claims 64 bytes; the bytes present still add up
    QTest::newRow("last record cut short")
        << "[MCUID=2]\r\nDATA=" + cutShort.toHex() + "\r\n"
        << "File data error!"
        << "The file is incomplete: its last firmware record is cut short!"
        << "bad.rfp is incomplete: its last firmware record is cut short.";
}

void TestWindowUpdate::packageErrorsNeverStartTheWorker()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, status);
    QFETCH(QString, boxText);
    QFETCH(QString, fault);

    UpdateBench bench(SimDongle::Generation::V3, unitModel(2, 2, false));
    QVERIFY(bench.startWithDongle());
    if (!content.isEmpty()) {
        const QString path = bench.dir.filePath("bad.rfp");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        bench.lineEdit("updaterFile")->setText(path);
    }

    // Checked as it is chosen: Start is disabled, the fault named with the
    // file under "Package contents" and on the button.
    QVERIFY(!bench.button("updaterStart")->isEnabled());
    QCOMPARE(bench.button("updaterStart")->toolTip(), fault);
    QCOMPARE(bench.text("updaterPackageSummary"), content.isEmpty() ? QString() : fault);
    QVERIFY(bench.statusLines().isEmpty());

    // Should the slot run all the same, the package is read again and refused.
    QVERIFY(QMetaObject::invokeMethod(bench.window.get(), "on_updaterStart_clicked"));
    QCOMPARE(bench.statusLines().last(), status);
    QCOMPARE(bench.text("updaterStatus"), status);
    QCOMPARE(bench.prompt.messages().size(), 1);
    QCOMPARE(bench.prompt.messages()[0].kind, Prompt::Kind::Critical);
    QCOMPARE(bench.prompt.messages()[0].title, QString("Error!"));
    QCOMPARE(bench.prompt.messages()[0].text, boxText);
    QCOMPARE(bench.button("updaterStart")->text(), QString("Sta&rt"));
    QVERIFY(!bench.dongle().isUpdaterMode());
    QVERIFY(!bench.statusContains("Firmware upgrade..."));
}

void TestWindowUpdate::failedUploadIsReported_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("boxTitle");
    QTest::addColumn<QString>("boxText");

    QTest::newRow("1 USB error") << int(BootloaderUpload::UsbError)
                                 << "USB Error! Please try again!"
                                 << "USB Error!"
                                 << "USB Error!"
                                 << "Please reconnect the dongle and try again!";
    QTest::newRow("2 no matching block")
        << int(BootloaderUpload::NoMatchingFirmware) << "File Error! No matching data found!"
        << "File Error!"
        << "File Error!"
        << "The file contains no firmware for this Ravix device!";
    QTest::newRow("3 frame time-out")
        << int(BootloaderUpload::ReplyTimeout) << "Timeout! Please try again!"
        << "Timeout!"
        << "Ravix Timeout Error!"
        << "The Ravix device didn't respond. Please try again!";
    QTest::newRow("4 unknown reply")
        << int(BootloaderUpload::UnknownReply) << "Unknown response! Please try again!"
        << "Communication error!"
        << "Communication problem!"
        << "The Ravix device didn't respond properly. Please try again!";
    QTest::newRow("5 too many CRC errors")
        << int(BootloaderUpload::TooManyCrcErrors) << "CRC Error! Please try again!"
        << "CRC Error!"
        << "CRC Error!"
        << "Ravix device communication problem. Please try again!";
}

void TestWindowUpdate::failedUploadIsReported()
{
    QFETCH(int, result);
    QFETCH(QString, status);
    QFETCH(QString, message);
    QFETCH(QString, boxTitle);
    QFETCH(QString, boxText);

    // Id 7 has no block in the package.
    const int mcuId = result == BootloaderUpload::NoMatchingFirmware ? 7 : 5;
    UpdateBench bench(SimDongle::Generation::V3, unitModel(2, mcuId, false));
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.choosePackage(twoMicrocontrollerPackage()));
    bench.unit().powerCycle(); // in its bootloader from now on
    switch (result) {
    case BootloaderUpload::UsbError:
        // Lost polls in a row: the first ones start the handshake again.
        bench.dongle().failures().failCode(
            RequestCode::SerialDataIn, BootloaderUpload::MaxLostPolls + 1);
        break;
    case BootloaderUpload::ReplyTimeout:
        bench.unit().setSilentFrames(1);
        break;
    case BootloaderUpload::UnknownReply:
        bench.unit().setUnknownReplyFrames(1);
        break;
    case BootloaderUpload::TooManyCrcErrors:
        bench.unit().setCrcErrorFrames(10);
        break;
    default:
        break;
    }
    const int opensBefore = bench.rig.serialDevice.openCalls();
    const int rebootsBefore = bench.dongle().rebootCount();

    bench.clickStart();
    QVERIFY(bench.waitForEnd());
    QCOMPARE(bench.text("updaterStatus"), status);
    QCOMPARE(bench.statusLines().last(), message);
    QVERIFY(!bench.statusContains("Update complete!"));
    QCOMPARE(bench.prompt.messages().size(), 1);
    QCOMPARE(bench.prompt.messages()[0].kind, Prompt::Kind::Information);
    QCOMPARE(bench.prompt.messages()[0].title, boxTitle);
    QCOMPARE(bench.prompt.messages()[0].text, boxText);
    // Closed and opened again by a new scan, then restarted out of updater mode.
    QCOMPARE(bench.rig.serialDevice.openCalls(), opensBefore + 1);
    QVERIFY(bench.usbd->isDongleOpen());
    QCOMPARE(bench.dongle().rebootCount(), rebootsBefore + 1);
    QCOMPARE(bench.button("updaterStart")->text(), QString("Sta&rt"));
    QVERIFY(bench.button("updaterStart")->isEnabled());
}

void TestWindowUpdate::cancelKeepsStartDisabledUntilTheEnd()
{
    UpdateBench bench(SimDongle::Generation::V3, unitModel(2, 5, false));
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.choosePackage(twoMicrocontrollerPackage()));
    // A dongle firmware file is chosen too, so only the upload holds its button.
    const QString dongleFile = bench.dir.filePath("ravix_dongle_3.hex");
    QFile hex(dongleFile);
    QVERIFY(hex.open(QIODevice::WriteOnly));
    hex.write(":0100000000FF\n:00000001FF\n");
    hex.close();
    bench.lineEdit("dongleHexFile")->setText(dongleFile);
    bench.unit().powerOff(); // never answers the handshake
    const int opensBefore = bench.rig.serialDevice.openCalls();

    const qint64 startedAt = bench.clock().nowMs();
    bench.clickStart();
    // Unanswered, the handshake starts again with 0x02 every 50 ms.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return bench.dongle().passThroughToUnit().count(char(0x02)) >= 5
                && bench.clock().nowMs() - startedAt >= 200;
        },
        UploadEndMs));
    bench.clickStart(); // now "Cancel"

    // Back to idle at once, but no new start until the end has been reported.
    QCOMPARE(bench.button("updaterStart")->text(), QString("Sta&rt"));
    QVERIFY(!bench.button("updaterStart")->isEnabled());
    QVERIFY(bench.button("startDongleBootloader")->isEnabled());
    QVERIFY(bench.button("openDongleHexFile")->isEnabled());
    QVERIFY(QMetaObject::invokeMethod(bench.window.get(), "on_updaterStart_clicked"));
    QCOMPARE(bench.statusLines().count("Firmware upgrade..."), 1);

    QVERIFY(bench.waitForEnd());
    QVERIFY(bench.statusContains("Update canceled!"));
    QCOMPARE(bench.text("updaterStatus"), QString("Update canceled!"));
    QVERIFY(!bench.statusContains("Update complete!"));
    QVERIFY(bench.prompt.messages().isEmpty());
    // The dongle stays open, with DMX output off, and a new start is possible.
    QCOMPARE(bench.rig.serialDevice.openCalls(), opensBefore);
    QVERIFY(bench.usbd->isDongleOpen());
    QVERIFY(!bench.dongle().isDmxOn());
    QVERIFY(bench.button("updaterStart")->isEnabled());

    bench.unit().powerOn();
    bench.clickStart();
    QCOMPARE(bench.statusLines().count("Firmware upgrade..."), 2);
    QVERIFY(QTest::qWaitFor([&] { return bench.statusContains("Update complete!"); }, UploadEndMs));
}

void TestWindowUpdate::openDialogKeepsTheFieldWhenCancelled()
{
    UpdateBench bench(SimDongle::Generation::V3, unitModel(2, 2));
    bench.start();
    bench.button("updaterOpen")->click(); // cancelled: no answer queued
    QCOMPARE(bench.lineEdit("updaterFile")->text(), QString());
    QCOMPARE(bench.prompt.fileRequests().size(), 1);
    const RecordingPrompt::FileRequest request = bench.prompt.fileRequests()[0];
    QVERIFY(!request.save);
    QCOMPARE(request.caption, QString("Open Firmware File"));
    QCOMPARE(request.directory, QString());
    QCOMPARE(request.filter, QString("Ravix Firmware Package (*.rfp);;All Files (*.*)"));
}

void TestWindowUpdate::destroyingTheWindowStopsTheUpload()
{
    UpdateBench bench(SimDongle::Generation::V3, unitModel(2, 5, false));
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.choosePackage(twoMicrocontrollerPackage()));
    bench.unit().powerOff();
    bench.clickStart();
    QVERIFY(QTest::qWaitFor(
        [&] { return bench.dongle().passThroughToUnit().count(char(0x02)) >= 2; }, UploadEndMs));

    bench.window.reset(); // must stop the worker and wait for it
    QVERIFY(bench.usbd->usbLock->tryLock());
    bench.usbd->usbLock->unlock();
}

// Unstored edits, Start, "Store": the store runs to its verified end with the
// unit still connected, and only then is the unit rebooted into its bootloader.
void TestWindowUpdate::updateAfterStoreStartsOnceTheStoreIsVerified()
{
    UpdateBench bench(SimDongle::Generation::V3, unitModel(2, 2));
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.connectAndLoad());
    const PackageBuilder package = twoMicrocontrollerPackage();
    QVERIFY(bench.choosePackage(package));
    bench.lineEdit("deviceLabel")->setText(QStringLiteral("Before update"));
    bench.unit().clearReceived();
    bench.prompt.answerQuestion(StoreAnswer);

    bench.clickStart();
    QCOMPARE(bench.unitCommands(),
        QList<int>({ SimUnit::CmdSetDeviceLabel, SimUnit::CmdStore, SimUnit::CmdGetDeviceLabel,
            SimUnit::CmdReboot }));
    QCOMPARE(
        bench.unit().storedSettings().label, QByteArray("Before update").leftJustified(32, '\0'));
    const QStringList lines = bench.statusLines();
    QVERIFY(lines.indexOf("Settings stored and verified.") < lines.indexOf("Firmware upgrade..."));
    QVERIFY(!lines.contains("Disconnecting..."));

    QVERIFY(bench.waitForEnd());
    QVERIFY(bench.statusContains("Update complete!"));
    QVERIFY(bench.unit().receivedImage() == package.blockData(2));
    QVERIFY(bench.prompt.messages().isEmpty());
}

// A store that does not verify leaves the unit running its application: no
// reboot, no upload, the edits kept.
void TestWindowUpdate::updateDoesNotStartAfterAFailedStore()
{
    UpdateBench bench(SimDongle::Generation::V3, unitModel(2, 2));
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.connectAndLoad());
    QVERIFY(bench.choosePackage(twoMicrocontrollerPackage()));
    bench.lineEdit("deviceLabel")->setText(QStringLiteral("Never arrives"));
    bench.unit().clearReceived();
    bench.unit().setLostPackets(1); // the label's set-command
    bench.prompt.answerQuestion(StoreAnswer);

    bench.clickStart();
    QCOMPARE(bench.unitCommands(), QList<int>({ SimUnit::CmdStore, SimUnit::CmdGetDeviceLabel }));
    QVERIFY(bench.statusLines().last().startsWith("Settings NOT stored as meant: Device Name"));
    QCOMPARE(bench.prompt.messages().size(), 1);
    QCOMPARE(bench.prompt.messages().first().title, QString("Settings NOT stored as meant!"));
    QVERIFY(!bench.statusContains("Firmware upgrade..."));
    QCOMPARE(bench.unit().mode(), SimUnit::Mode::Application);
    QVERIFY(!bench.dongle().isUpdaterMode());
    QCOMPARE(bench.button("updaterStart")->text(), QString("Sta&rt"));
    QVERIFY(bench.window->hasUnstoredEdits());
}

QTEST_MAIN(TestWindowUpdate)
#include "tst_window_update.moc"
