#include "support/windowbench.h"
#include "tst_avrdude_standin.h"
#include "usbd/requestcode.h"

#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

namespace {

// The window bench with a start-up folder whose "avrdude" folder holds the
// stand-in programmer.
class DongleUpdateBench : public WindowBench
{
public:
    explicit DongleUpdateBench(SimDongle::Generation generation)
        : WindowBench(generation, SimUnitModel::full(2), 1), standIn(toolDirectory())
    { }

    bool startWithDongle()
    {
        start();
        window->setWorkingDirectory(dir.path() + QLatin1Char('/'));
        return waitForDongle();
    }

    QString toolDirectory() const { return dir.filePath(QStringLiteral("avrdude")); }

    // A readable firmware file; the name may hold any characters.
    QString hexFile(const QString &relativePath) const
    {
        const QString path = dir.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(":00000001FF\n");
        return path;
    }

    void update(const QString &path)
    {
        lineEdit(QStringLiteral("dongleHexFile"))->setText(path);
        button(QStringLiteral("startDongleBootloader"))->click();
    }

    int bootloaderRequests()
    {
        return dongle().requestsWithCode(RequestCode::EnterDongleBootloader).size();
    }

    QTemporaryDir dir;
    AvrdudeStandIn standIn;
};

QStringList v3Arguments(const QString &port, const QString &path)
{
    return { "-p", "m324p", "-c", "arduino", "-b", "57600", "-P", port, "-U",
        "flash:w:" + path + ":i" };
}

} // namespace

class TestDongleUpdate : public QObject
{
    Q_OBJECT

private slots:
    void secondGenerationRunsTheUsbLine();
    void thirdGenerationRunsTheSerialLineOnItsDevicePath();
    void thirdGenerationWithoutDevicePathUsesItsComPort();
    void dongleInItsBootloaderIsNotAskedAgain();
    void refusedFiles_data();
    void refusedFiles();
    void noDongleDoesNothing();
    void missingToolFolder();
    void lockIsHeldWhileTheProgrammerRuns();
    void failedProgrammerIsReportedWithAdvice();
    void openDialogAndBootloaderButton();
};

void TestDongleUpdate::secondGenerationRunsTheUsbLine()
{
    DongleUpdateBench bench(SimDongle::Generation::V2);
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.standIn.install(0));
    const QString path = bench.hexFile("fw/ravix_dongle_2.hex");
    const qint64 sleptBefore = bench.clock().sleptMs();
    const int scansBefore = bench.rig.usbHost.findBussesCalls();

    bench.update(path);
    QCOMPARE(bench.standIn.arguments(),
        QStringList({ "-p", "m16", "-c", "usbasp", "-P", "usb", "-U", "flash:w:" + path + ":i" }));
    QCOMPARE(QDir(bench.standIn.workingDirectory()).canonicalPath(),
        QDir(bench.toolDirectory()).canonicalPath());
    QCOMPARE(bench.statusLines(),
        QStringList({ "Starting Dongle Bootloader...", "Dongle version 2", "updating firmware",
            "AVRDUDE exit status: 0" }));
    QVERIFY(bench.prompt.messages().isEmpty());
    QCOMPARE(bench.bootloaderRequests(), 1);
    QVERIFY(bench.clock().sleptMs() - sleptBefore >= 2000);

    // Rescanned at once; found again when it has left its bootloader.
    QVERIFY(bench.rig.usbHost.findBussesCalls() > scansBefore);
    bench.dongle().leaveBootloader();
    QVERIFY(bench.advanceUntil([&] { return bench.usbd->usbDongleType == DongleV2; }));
    QVERIFY(bench.usbd->usbLock->tryLock());
    bench.usbd->usbLock->unlock();
}

void TestDongleUpdate::thirdGenerationRunsTheSerialLineOnItsDevicePath()
{
    DongleUpdateBench bench(SimDongle::Generation::V3);
    const QString port = "/dev/serial/by-id/usb-Ravix \"Dongle\" v3";
    bench.rig.serialDevice.setPortPath(port);
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.standIn.install(0));
    // Shell characters in the name stay plain characters of one argument.
    const QString path = bench.hexFile("my \"fw\" $(touch x); `id`/ravix_dongle_3_v2.30.hex");
    QVERIFY(!path.isEmpty());

    bench.update(path);
    QCOMPARE(bench.standIn.arguments(), v3Arguments(port, path));
    QVERIFY(bench.statusContains("Dongle version 3"));
    QCOMPARE(bench.bootloaderRequests(), 1);
    // Found again by the scan, still in its bootloader (nothing was programmed).
    QCOMPARE(bench.usbd->usbDongleType, int(DongleV3Boot));
}

void TestDongleUpdate::thirdGenerationWithoutDevicePathUsesItsComPort()
{
    DongleUpdateBench bench(SimDongle::Generation::V3);
    bench.rig.serialDevice.setComPortNumber(5);
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.standIn.install(0));
    const QString path = bench.hexFile("ravix_dongle_3.hex");

    bench.update(path);
    QCOMPARE(bench.standIn.arguments(), v3Arguments("COM5", path));
}

void TestDongleUpdate::dongleInItsBootloaderIsNotAskedAgain()
{
    DongleUpdateBench bench(SimDongle::Generation::V3);
    bench.dongle().setMode(SimDongle::Mode::Bootloader);
    bench.rig.serialDevice.setPortPath("/dev/ttyUSB3");
    QVERIFY(bench.startWithDongle());
    QCOMPARE(bench.usbd->usbDongleType, int(DongleV3Boot));
    QVERIFY(bench.standIn.install(0));
    const QString path = bench.hexFile("ravix_dongle_3.hex");

    bench.update(path);
    QCOMPARE(bench.standIn.arguments(), v3Arguments("/dev/ttyUSB3", path));
    QVERIFY(bench.statusContains("Dongle version 3"));
    QCOMPARE(bench.bootloaderRequests(), 0);
}

void TestDongleUpdate::refusedFiles_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<QString>("file"); // empty: a file that does not exist
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("boxText");

    const int v2 = int(SimDongle::Generation::V2);
    const int v3 = int(SimDongle::Generation::V3);
    QTest::newRow("generation 3 file on a v2 dongle")
        << v2 << "C:/fw/ravix_dongle_3_v2.30.hex"
        << "File doesn't match dongle!"
        << "The selected file doesn't match the connected dongle!";
    QTest::newRow("generation 2 file on a v3 dongle")
        << v3 << "ravix_dongle_2.hex"
        << "File doesn't match dongle!"
        << "The selected file doesn't match the connected dongle!";
    QTest::newRow("name in capitals") << v3 << "RAVIX_DONGLE_3.HEX"
                                      << "Invalid file!"
                                      << "Invalid file selected!";
    QTest::newRow("missing file") << v3 << QString() << "File not found!"
                                  << "Couldn't find the specified file!";
}

void TestDongleUpdate::refusedFiles()
{
    QFETCH(int, generation);
    QFETCH(QString, file);
    QFETCH(QString, message);
    QFETCH(QString, boxText);

    DongleUpdateBench bench { SimDongle::Generation(generation) };
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.standIn.install(0));
    const QString path
        = file.isEmpty() ? bench.dir.filePath("ravix_dongle_3.hex") : bench.hexFile(file);

    bench.update(path);
    QCOMPARE(bench.statusLines(), QStringList { message });
    QCOMPARE(bench.prompt.messages().size(), 1);
    QCOMPARE(bench.prompt.messages()[0].kind, Prompt::Kind::Critical);
    QCOMPARE(bench.prompt.messages()[0].title, QString("Error!"));
    QCOMPARE(bench.prompt.messages()[0].text, boxText);
    QVERIFY(!bench.standIn.ran());
    QCOMPARE(bench.bootloaderRequests(), 0);
    QVERIFY(bench.usbd->isDongleOpen());
}

void TestDongleUpdate::noDongleDoesNothing()
{
    DongleUpdateBench bench(SimDongle::Generation::V3);
    bench.dongle().unplug();
    bench.start();
    bench.window->setWorkingDirectory(bench.dir.path() + '/');
    QVERIFY(bench.standIn.install(0));
    const QString path = bench.hexFile("ravix_dongle_3.hex");

    // The button is disabled without a dongle; the slot itself does nothing either.
    bench.lineEdit("dongleHexFile")->setText(path);
    QVERIFY(QMetaObject::invokeMethod(bench.window.get(), "on_startDongleBootloader_clicked"));
    QVERIFY(bench.statusLines().isEmpty());
    QVERIFY(bench.prompt.messages().isEmpty());
    QVERIFY(!bench.standIn.ran());
}

void TestDongleUpdate::missingToolFolder()
{
    DongleUpdateBench bench(SimDongle::Generation::V3);
    QVERIFY(bench.startWithDongle()); // no stand-in installed: no "avrdude" folder
    const QString path = bench.hexFile("ravix_dongle_3.hex");

    bench.update(path);
    QCOMPARE(bench.statusLines(),
        QStringList({ "Starting Dongle Bootloader...", "AVRDUDE not found!" }));
    QCOMPARE(bench.prompt.messages().size(), 1);
    QCOMPARE(bench.prompt.messages()[0].kind, Prompt::Kind::Critical);
    QCOMPARE(bench.prompt.messages()[0].title, QString("Error!"));
    QCOMPARE(bench.prompt.messages()[0].text, QString("Couldn't find directory 'avrdude'"));
    // Released and rescanned: the dongle is back, in the bootloader it was sent to.
    QCOMPARE(bench.usbd->usbDongleType, int(DongleV3Boot));
    QVERIFY(bench.usbd->usbLock->tryLock());
    bench.usbd->usbLock->unlock();
}

void TestDongleUpdate::lockIsHeldWhileTheProgrammerRuns()
{
    DongleUpdateBench bench(SimDongle::Generation::V3);
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.standIn.install(0, QByteArray(), true));
    const QString path = bench.hexFile("ravix_dongle_3.hex");

    // Looks from another thread while the stand-in waits for its release.
    std::atomic_int lockFreeWhileRunning { -1 };
    std::thread observer([&] {
        for (int i = 0; i < 1000 && !bench.standIn.ran(); ++i)
            QThread::msleep(10);
        const bool free = bench.usbd->usbLock->tryLock();
        if (free)
            bench.usbd->usbLock->unlock();
        lockFreeWhileRunning = free ? 1 : 0;
        bench.standIn.release();
    });
    bench.update(path);
    observer.join();

    QCOMPARE(lockFreeWhileRunning.load(), 0);
    QVERIFY(!bench.usbd->isDongleOpen() || bench.usbd->usbDongleType == DongleV3Boot);
    std::atomic_bool freeAfter { false };
    std::thread([&] {
        freeAfter = bench.usbd->usbLock->tryLock();
        if (freeAfter)
            bench.usbd->usbLock->unlock();
    }).join();
    QVERIFY(freeAfter);
}

void TestDongleUpdate::failedProgrammerIsReportedWithAdvice()
{
    DongleUpdateBench bench(SimDongle::Generation::V3);
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.standIn.install(1,
        "avrdude: stk500_getsync() attempt 10 of 10: not in sync: resp=0x00\n"
        "avrdude done.  Thank you."));

    bench.update(bench.hexFile("ravix_dongle_3.hex"));
    const QStringList lines = bench.statusLines();
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[3], QString("AVRDUDE exit status: 1"));
    QVERIFY2(lines[4].startsWith("The dongle's bootloader did not answer"), qPrintable(lines[4]));
}

void TestDongleUpdate::openDialogAndBootloaderButton()
{
    DongleUpdateBench bench(SimDongle::Generation::V3);
    QVERIFY(bench.startWithDongle());
    bench.prompt.answerFileDialog("/fw/ravix_dongle_3.hex");
    QTest::ignoreMessage(
        QtDebugMsg, "Updater: on_openDongleHexFile_clicked: \"/fw/ravix_dongle_3.hex\"");
    bench.button("openDongleHexFile")->click();
    QCOMPARE(bench.lineEdit("dongleHexFile")->text(), QString("/fw/ravix_dongle_3.hex"));
    const RecordingPrompt::FileRequest request = bench.prompt.fileRequests().value(0);
    QCOMPARE(request.caption, QString("Open USB Dongle Firmware File"));
    QCOMPARE(request.directory, QString("Select a firmware file..."));
    QCOMPARE(request.filter, QString("Hex Files (*.hex);;All Files (*.*)"));

    bench.button("openDongleHexFile")->click(); // cancelled: the field keeps its text
    QCOMPARE(bench.lineEdit("dongleHexFile")->text(), QString("/fw/ravix_dongle_3.hex"));

    // The debug tab's button only sends the dongle into its bootloader.
    bench.button("enterBootloader")->click();
    QCOMPARE(bench.bootloaderRequests(), 1);
    QCOMPARE(bench.dongle().mode(), SimDongle::Mode::Bootloader);
    QVERIFY(bench.statusLines().isEmpty());
    QVERIFY(bench.usbd->isDongleOpen());
}

QTEST_MAIN(TestDongleUpdate)
#include "tst_dongleupdate.moc"
