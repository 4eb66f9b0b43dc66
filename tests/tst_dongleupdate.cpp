#include "support/windowbench.h"
#include "tst_avrdude_standin.h"
#include "ui/messagepane.h"
#include "usbd/requestcode.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QProgressBar>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <atomic>
#include <thread>

namespace {

const QByteArray DataAndEnd = ":0100000000FF\n:00000001FF\n";
const QString InBootloader
    = QStringLiteral("The dongle is in its bootloader, not running its firmware: unplug it and "
                     "plug it in again, or write its firmware with \"Update Dongle\" on the "
                     "Firmware Update tab.");
const QString StillInBootloader = QStringLiteral(
    "The dongle is still in its bootloader: unplug it and plug it in again to start its new "
    "firmware.");
const QString StaysInBootloader
    = QStringLiteral("The dongle stays in its bootloader until its firmware is written: press "
                     "\"Update Dongle\" to try again.");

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

    // A readable firmware file of one data record and the end record; the
    // name may hold any characters.
    QString hexFile(const QString &relativePath, const QByteArray &content = DataAndEnd) const
    {
        const QString path = dir.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(content);
        return path;
    }

    // Chooses the file, presses "Update Dongle" and answers the confirmation.
    void press(const QString &path, bool confirm = true)
    {
        lineEdit(QStringLiteral("dongleHexFile"))->setText(path);
        if (confirm)
            prompt.answerQuestion(0);
        button(QStringLiteral("startDongleBootloader"))->click();
    }

    // Runs virtual time (the bootloader start) and real time (avrdude) until
    // the update has ended; false when it has not ended within maxMs.
    bool finishUpdate(qint64 maxMs = 20000)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (window->isDongleUpdateRunning()) {
            if (elapsed.elapsed() > maxMs)
                return false;
            advance(10);
            QTest::qWait(2);
        }
        return true;
    }

    void update(const QString &path)
    {
        press(path);
        QVERIFY(finishUpdate());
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
    void declinedConfirmationTouchesNothing();
    void avrdudeOnThePathWithoutToolFolder();
    void outputProgressAndCancel();
    void outputPaneFollowsTheNewestLine();
    void lockIsHeldWhileTheProgrammerRuns();
    void theLinkIsTakenBeforeTheBootloaderRequest();
    void aLinkThatStaysBusyLeavesTheDongleAlone();
    void quitDuringTheUpdateWaitsForItsEnd();
    void failedProgrammerIsReportedWithAdvice();
    void writtenDongleTellsItsNewVersion_data();
    void writtenDongleTellsItsNewVersion();
    void genericProgrammerFailureGetsAdvice();
    void openDialogAndBootloaderButton();
};

void TestDongleUpdate::secondGenerationRunsTheUsbLine()
{
    DongleUpdateBench bench(SimDongle::Generation::V2);
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.standIn.install(0));
    const QString path = bench.hexFile("fw/ravix_dongle_2.hex");
    const int scansBefore = bench.rig.usbHost.findBussesCalls();

    // The click returns at once; avrdude starts once the dongle has had 2 s
    // to restart into its bootloader.
    bench.press(path);
    QVERIFY(bench.window->isDongleUpdateRunning());
    bench.advance(1990);
    QTest::qWait(100);
    QVERIFY(!bench.standIn.ran());
    QVERIFY(bench.finishUpdate());
    QCOMPARE(bench.standIn.arguments(),
        QStringList({ "-p", "m16", "-c", "usbasp", "-P", "usb", "-U", "flash:w:" + path + ":i" }));
    QCOMPARE(QDir(bench.standIn.workingDirectory()).canonicalPath(),
        QDir(bench.toolDirectory()).canonicalPath());
    QCOMPARE(bench.statusLines(),
        QStringList({ "Starting Dongle Bootloader...", "Dongle version 2", "updating firmware",
            "AVRDUDE exit status: 0" }));
    QVERIFY(bench.prompt.messages().isEmpty());
    QCOMPARE(bench.prompt.questions().size(), 1);
    QVERIFY(bench.prompt.questions()[0].text.contains("must stay plugged in"));
    QCOMPARE(bench.bootloaderRequests(), 1);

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
    // Said once, not on every pass of the link.
    bench.advance(2000);
    QCOMPARE(bench.statusLines(), QStringList { InBootloader });
    QVERIFY(bench.standIn.install(0));
    const QString path = bench.hexFile("ravix_dongle_3.hex");

    bench.update(path);
    QCOMPARE(bench.standIn.arguments(), v3Arguments("/dev/ttyUSB3", path));
    QVERIFY(bench.statusContains("Dongle version 3"));
    QCOMPARE(bench.bootloaderRequests(), 0);
    // Written, and still found in its bootloader: the replug is what is left.
    QVERIFY(bench.advanceUntil([&] { return bench.usbd->usbDongleType == DongleV3Boot; }));
    QCOMPARE(bench.statusLines().last(), StillInBootloader);
    QCOMPARE(bench.statusLines().filter(InBootloader).size(), 1);
}

void TestDongleUpdate::refusedFiles_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<QString>("file"); // empty: a file that does not exist
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("fault"); // how the fault text starts

    const int v2 = int(SimDongle::Generation::V2);
    const int v3 = int(SimDongle::Generation::V3);
    QTest::newRow("generation 3 file on a v2 dongle")
        << v2 << "fw/ravix_dongle_3_v2.30.hex" << DataAndEnd << "File doesn't match dongle!"
        << "ravix_dongle_3_v2.30.hex is built for a generation 3 dongle";
    QTest::newRow("generation 2 file on a v3 dongle")
        << v3 << "ravix_dongle_2.hex" << DataAndEnd << "File doesn't match dongle!"
        << "ravix_dongle_2.hex is built for a generation 2 dongle";
    QTest::newRow("name in capitals") << v3 << "RAVIX_DONGLE_3.HEX" << DataAndEnd << "Invalid file!"
                                      << "RAVIX_DONGLE_3.HEX is not a dongle firmware file";
    QTest::newRow("backup copy") << v3 << "ravix_dongle_3.hex.bak" << DataAndEnd << "Invalid file!"
                                 << "ravix_dongle_3.hex.bak is not a dongle firmware file";
    QTest::newRow("empty") << v3 << "ravix_dongle_3.hex" << QByteArray() << "Invalid file!"
                           << "ravix_dongle_3.hex is empty";
    QTest::newRow("garbage") << v3 << "ravix_dongle_3.hex" << QByteArray("MZ\x90\0garbage")
                             << "Invalid file!"
                             << "ravix_dongle_3.hex is not an Intel HEX file: line 1";
    QTest::newRow("end record only")
        << v3 << "ravix_dongle_3.hex" << QByteArray(":00000001FF\n") << "Invalid file!"
        << "ravix_dongle_3.hex holds no firmware data";
    QTest::newRow("bad checksum")
        << v3 << "ravix_dongle_3.hex" << QByteArray(":0100000000FE\n:00000001FF\n")
        << "Invalid file!"
        << "ravix_dongle_3.hex is damaged: the checksum of line 1 is wrong";
    QTest::newRow("missing file") << v3 << QString() << QByteArray() << "File not found!"
                                  << QString(); // names the path
}

// The file is checked the moment it is chosen: a file that cannot be written
// keeps "Update Dongle" disabled, its fault named with the file beside the
// button and in the pane. Should the file change after it was chosen, the
// check when the update starts refuses it before the dongle is touched.
void TestDongleUpdate::refusedFiles()
{
    QFETCH(int, generation);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QFETCH(QString, fault);

    DongleUpdateBench bench { SimDongle::Generation(generation) };
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.standIn.install(0));
    const QString path
        = file.isEmpty() ? bench.dir.filePath("ravix_dongle_3.hex") : bench.hexFile(file, content);
    if (file.isEmpty())
        fault = path + " was not found.";

    auto *update = bench.button("startDongleBootloader");
    QVERIFY(update->isEnabled() == false); // no file chosen yet
    QCOMPARE(update->toolTip(), QString("No dongle firmware file chosen."));
    bench.lineEdit("dongleHexFile")->setText(path);
    QVERIFY(!update->isEnabled());
    QVERIFY2(update->toolTip().startsWith(fault), qPrintable(update->toolTip()));
    QCOMPARE(bench.textView("dongleUpdateOutput")->toPlainText(), update->toolTip());
    QVERIFY(bench.statusLines().isEmpty());

    QVERIFY(QMetaObject::invokeMethod(bench.window.get(), "on_startDongleBootloader_clicked"));
    QCOMPARE(bench.statusLines(), QStringList { message });
    QCOMPARE(bench.prompt.messages().size(), 1);
    QCOMPARE(bench.prompt.messages()[0].kind, Prompt::Kind::Critical);
    QCOMPARE(bench.prompt.messages()[0].title, QString("Error!"));
    QCOMPARE(bench.prompt.messages()[0].text, update->toolTip());
    QVERIFY(bench.prompt.questions().isEmpty());
    QVERIFY(!bench.standIn.ran());
    QCOMPARE(bench.bootloaderRequests(), 0);
    QVERIFY(bench.usbd->isDongleOpen());

    // A good file chosen next enables the button and clears the fault.
    bench.lineEdit("dongleHexFile")
        ->setText(
            bench.hexFile(generation == int(SimDongle::Generation::V2) ? "ravix_dongle_2_ok.hex"
                                                                       : "ravix_dongle_3_ok.hex"));
    QVERIFY(update->isEnabled());
    QCOMPARE(update->toolTip(), QString());
    QCOMPARE(bench.textView("dongleUpdateOutput")->toPlainText(), QString());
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
    QVERIFY(bench.prompt.questions().isEmpty());
    QVERIFY(!bench.standIn.ran());
}

// Without avrdude in the tool folder or on the PATH the dongle is never
// touched: it keeps running its firmware and stays usable.
void TestDongleUpdate::missingToolFolder()
{
    DongleUpdateBench bench(SimDongle::Generation::V3);
    QVERIFY(bench.startWithDongle()); // no stand-in installed: no "avrdude" folder
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", bench.dir.filePath("empty").toLocal8Bit());
    const QString path = bench.hexFile("ravix_dongle_3.hex");

    bench.press(path);
    qputenv("PATH", savedPath);
    QVERIFY(!bench.window->isDongleUpdateRunning());
    QCOMPARE(bench.statusLines(), QStringList({ "AVRDUDE not found!" }));
    QCOMPARE(bench.prompt.messages().size(), 1);
    QCOMPARE(bench.prompt.messages()[0].kind, Prompt::Kind::Critical);
    QCOMPARE(bench.prompt.messages()[0].title, QString("Error!"));
    QVERIFY(bench.prompt.messages()[0].text.startsWith("Couldn't find avrdude"));
    QVERIFY(bench.prompt.questions().isEmpty());
    QCOMPARE(bench.bootloaderRequests(), 0);
    bench.advance(3000);
    QCOMPARE(bench.usbd->usbDongleType, int(DongleV3));
    QVERIFY(bench.button("startDongleBootloader")->isEnabled());
    QVERIFY(bench.usbd->usbLock->tryLock());
    bench.usbd->usbLock->unlock();
}

// Debian's avrdude, with no "avrdude" folder: run in the start directory.
void TestDongleUpdate::avrdudeOnThePathWithoutToolFolder()
{
    DongleUpdateBench bench(SimDongle::Generation::V3);
    QVERIFY(bench.startWithDongle());
    const QString bin = bench.dir.filePath("bin");
    AvrdudeStandIn onPath(bin);
    QVERIFY(onPath.install(0));
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", bin.toLocal8Bit() + ":" + savedPath);
    bench.press(bench.hexFile("ravix_dongle_3.hex"));
    const bool ended = bench.finishUpdate();
    qputenv("PATH", savedPath);
    QVERIFY(ended);
    QVERIFY(onPath.ran());
    QCOMPARE(
        QDir(onPath.workingDirectory()).canonicalPath(), QDir(bench.dir.path()).canonicalPath());
    QVERIFY(bench.statusLines().contains("AVRDUDE exit status: 0"));
}

void TestDongleUpdate::declinedConfirmationTouchesNothing()
{
    DongleUpdateBench bench(SimDongle::Generation::V3);
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.standIn.install(0));

    bench.press(bench.hexFile("ravix_dongle_3.hex"), false);
    QCOMPARE(bench.prompt.questions().size(), 1);
    QVERIFY(!bench.window->isDongleUpdateRunning());
    bench.advance(3000);
    QTest::qWait(100);
    QVERIFY(!bench.standIn.ran());
    QCOMPARE(bench.bootloaderRequests(), 0);
    QVERIFY(bench.statusLines().isEmpty());
    QCOMPARE(bench.usbd->usbDongleType, int(DongleV3));
}

// avrdude's output streams into the pane and the log, its progress bar drives
// the window's; the window answers meanwhile and can cancel the run.
void TestDongleUpdate::outputProgressAndCancel()
{
    DongleUpdateBench bench(SimDongle::Generation::V3);
    QVERIFY(bench.startWithDongle());
    QVERIFY(
        bench.standIn.installScript("#!/bin/sh\n"
                                    "printf 'avrdude: AVR device initialized\\nWriting | '\n"
                                    "printf '##################################################'\n"
                                    "printf ' | 100%% 0.40s\\n'\n"
                                    "while :; do sleep 1; done\n"));
    auto *output = bench.widget<QPlainTextEdit>("dongleUpdateOutput");
    auto *progress = bench.widget<QProgressBar>("dongleUpdateProgress");
    QVERIFY(output && progress);

    bench.press(bench.hexFile("ravix_dongle_3.hex"));
    bench.advance(2000);
    QTRY_VERIFY(output->toPlainText().contains("avrdude: AVR device initialized"));
    QTRY_COMPARE(progress->value(), 100);
    QVERIFY(bench.window->isDongleUpdateRunning());
    QCOMPARE(bench.button("startDongleBootloader")->text(), QString("C&ancel"));
    QVERIFY(!bench.button("openDongleHexFile")->isEnabled());

    bench.button("startDongleBootloader")->click();
    QVERIFY(bench.finishUpdate(5000));
    QVERIFY(bench.statusLines().contains("AVRDUDE was stopped (cancelled)."));
    QCOMPARE(bench.button("startDongleBootloader")->text(), QString("U&pdate Dongle"));
    // Found again in its bootloader, ready for another try.
    QVERIFY(bench.advanceUntil([&] { return bench.usbd->usbDongleType == DongleV3Boot; }));
    QVERIFY(bench.button("startDongleBootloader")->isEnabled());
    QCOMPARE(bench.statusLines().last(), StaysInBootloader);
}

// The newest line of avrdude stays in view, even after the user scrolled
// back, and with lines long enough to wrap.
void TestDongleUpdate::outputPaneFollowsTheNewestLine()
{
    DongleUpdateBench bench(SimDongle::Generation::V3);
    QVERIFY(bench.startWithDongle());
    bench.widget<QTabWidget>("tabWidget")->setCurrentWidget(bench.widget<QWidget>("tabUpdateTrx"));
    bench.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(bench.window.get()));
    QVERIFY(bench.standIn.installScript(
        "#!/bin/sh\n"
        "i=0; while [ $i -lt 60 ]; do echo \"avrdude: first $i $(printf '%0120d' 0)\"; "
        "i=$((i+1)); done\n"
        "sleep 1\n"
        "i=0; while [ $i -lt 60 ]; do echo \"avrdude: second $i $(printf '%0150d' 0)\"; "
        "i=$((i+1)); done\n"
        "echo 'avrdude done.  Thank you.'\n"));
    auto *pane = bench.textView("dongleUpdateOutput");
    QScrollBar *bar = pane->verticalScrollBar();
    // The pane is one of the window's message panes.
    QVERIFY(pane->findChild<MessagePane *>());

    bench.press(bench.hexFile("ravix_dongle_3.hex"));
    bench.advance(2000);
    QTRY_VERIFY(pane->toPlainText().contains("avrdude: first 59"));
    QTRY_VERIFY(bar->value() > 0);
    // The user scrolls back and along a long line.
    bar->setValue(0);
    pane->horizontalScrollBar()->setValue(pane->horizontalScrollBar()->maximum());
    QVERIFY(bench.finishUpdate());
    QTRY_VERIFY(pane->toPlainText().endsWith("avrdude done.  Thank you."));
    QCoreApplication::processEvents();
    // The last line lies within the view.
    const QRect lastLine = pane->cursorRect(QTextCursor(pane->document()->lastBlock()));
    QVERIFY2(pane->viewport()->rect().contains(lastLine),
        qPrintable(QString("%1 of %2").arg(lastLine.bottom()).arg(pane->viewport()->height())));
    QCOMPARE(pane->horizontalScrollBar()->value(), pane->horizontalScrollBar()->minimum());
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
    bench.press(path);
    QVERIFY(bench.finishUpdate());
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

void TestDongleUpdate::theLinkIsTakenBeforeTheBootloaderRequest()
{
    DongleUpdateBench bench(SimDongle::Generation::V3);
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.standIn.install(0));
    const QString path = bench.hexFile("ravix_dongle_3.hex");

    // Another exchange holds the link for a while: the update waits for it
    // (the window answering meanwhile) and only then asks for the bootloader.
    std::atomic_bool held { false };
    std::atomic_bool released { false };
    std::thread exchange([&] {
        bench.usbd->usbLock->lock();
        held = true;
        QThread::msleep(400);
        released = true;
        bench.usbd->usbLock->unlock();
    });
    while (!held)
        QThread::msleep(1);
    std::atomic_bool requestBeforeRelease { false };
    bench.dongle().setRequestHook([&](const SimRequest &request) {
        if (request.request == RequestCode::EnterDongleBootloader && !released)
            requestBeforeRelease = true;
    });
    // An event queued before the click is handled while the update waits.
    std::atomic_bool handledWhileHeld { false };
    QMetaObject::invokeMethod(
        bench.window.get(), [&] { handledWhileHeld = !released; }, Qt::QueuedConnection);
    bench.press(path);
    exchange.join();
    QVERIFY(bench.finishUpdate());
    QVERIFY(handledWhileHeld);
    QVERIFY(!requestBeforeRelease);
    QCOMPARE(bench.bootloaderRequests(), 1);
    QVERIFY(bench.standIn.ran());
}

void TestDongleUpdate::aLinkThatStaysBusyLeavesTheDongleAlone()
{
    DongleUpdateBench bench(SimDongle::Generation::V3);
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.standIn.install(0));
    const QString path = bench.hexFile("ravix_dongle_3.hex");

    // Held for longer than the update waits: nothing is sent, the dongle stays
    // in its firmware and the user is told to try again.
    std::atomic_bool holding { true };
    std::atomic_bool held { false };
    std::thread longExchange([&] {
        bench.usbd->usbLock->lock();
        held = true;
        while (holding)
            QThread::msleep(10);
        bench.usbd->usbLock->unlock();
    });
    while (!held)
        QThread::msleep(1);
    bench.press(path);
    QVERIFY(bench.advanceUntil(
        [&] {
            QTest::qWait(5);
            return bench.statusContains("The dongle is busy; try the update again in a moment.");
        },
        60000));
    holding = false;
    longExchange.join();
    QCOMPARE(bench.bootloaderRequests(), 0);
    QVERIFY(!bench.standIn.ran());
    QCOMPARE(bench.dongle().mode(), SimDongle::Mode::Normal);
    QVERIFY(!bench.window->isDongleUpdateRunning());
}

void TestDongleUpdate::quitDuringTheUpdateWaitsForItsEnd()
{
    DongleUpdateBench bench(SimDongle::Generation::V3);
    QVERIFY(bench.startWithDongle());
    bench.window->show();
    QVERIFY(bench.standIn.install(0, QByteArray(), true));
    bench.press(bench.hexFile("ravix_dongle_3.hex"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            bench.advance(10);
            return bench.standIn.ran();
        },
        30000));

    // Quit while avrdude writes: asked, and the window stays until it has ended.
    bench.prompt.answerQuestion(0);
    QVERIFY(!bench.window->close());
    QCOMPARE(bench.prompt.questions().size(), 2);
    QCOMPARE(bench.prompt.questions().last().buttons,
        QStringList({ "Quit when it has finished", "Keep working" }));
    QVERIFY(bench.statusContains("Finishing the dongle's firmware update before quitting..."));
    QVERIFY(bench.window->isVisible());
    bench.standIn.release();
    QVERIFY(bench.finishUpdate());
    bench.advance(10);
    QVERIFY(bench.statusContains("AVRDUDE exit status: 0"));
    QVERIFY(!bench.window->isVisible());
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
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[3], QString("AVRDUDE exit status: 1"));
    QVERIFY2(lines[4].startsWith("The dongle's bootloader did not answer"), qPrintable(lines[4]));
    QCOMPARE(lines[5], StaysInBootloader);
}

void TestDongleUpdate::writtenDongleTellsItsNewVersion_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("told");

    QTest::newRow("second generation") << int(SimDongle::Generation::V2) << "ravix_dongle_2.hex"
                                       << 2 << 30 << "Dongle updated to 2.30";
    QTest::newRow("third generation") << int(SimDongle::Generation::V3) << "ravix_dongle_3.hex" << 3
                                      << 4 << "Dongle updated to 3.4";
}

// Told from the version the dongle gives once the link has found it again,
// never from the programmer's exit status alone.
void TestDongleUpdate::writtenDongleTellsItsNewVersion()
{
    QFETCH(int, generation);
    QFETCH(QString, file);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, told);

    DongleUpdateBench bench { SimDongle::Generation(generation) };
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.standIn.install(0));
    bench.update(bench.hexFile(file));
    QVERIFY(bench.statusLines().contains("AVRDUDE exit status: 0"));
    auto *progress = bench.widget<QProgressBar>("dongleUpdateProgress");
    QCOMPARE(progress->value(), progress->maximum());

    // Still in its bootloader: nothing to tell yet.
    bench.advance(1000);
    QVERIFY(!bench.statusLines().join('\n').contains("Dongle updated"));
    bench.dongle().setFirmwareVersion(major, minor, 0);
    bench.dongle().leaveBootloader();
    // A serial dongle keeps its port while it restarts: the link still holds
    // it as in its bootloader until it is plugged in again.
    if (generation == int(SimDongle::Generation::V3)) {
        QVERIFY(bench.advanceUntil([&] { return bench.usbd->usbDongleType == DongleV3Boot; }));
        QVERIFY(!bench.statusLines().join('\n').contains("Dongle updated"));
        QCOMPARE(bench.statusLines().filter(StillInBootloader).size(), 1);
        bench.dongle().unplug();
        QVERIFY(bench.advanceUntil([&] { return !bench.usbd->isDongleOpen(); }));
        bench.dongle().plug();
    }
    QVERIFY(bench.advanceUntil([&] { return bench.statusContains(told); }));
    QCOMPARE(bench.statusLines().filter("Dongle updated").size(), 1);

    // Found again later (unplugged and back): told once only.
    bench.dongle().unplug();
    QVERIFY(bench.advanceUntil([&] { return !bench.usbd->isDongleOpen(); }));
    bench.dongle().plug();
    QVERIFY(bench.advanceUntil([&] { return bench.usbd->isDongleOpen(); }));
    bench.advance(500);
    QCOMPARE(bench.statusLines().filter("Dongle updated").size(), 1);

    // A new file chosen clears the full bar of the update before.
    bench.lineEdit("dongleHexFile")->setText(bench.hexFile("next/" + file));
    QCOMPARE(progress->value(), 0);
}

// A failure avrdude's words do not place still says what to check, and the
// dongle is not said to be updated when it comes back.
void TestDongleUpdate::genericProgrammerFailureGetsAdvice()
{
    DongleUpdateBench bench(SimDongle::Generation::V2);
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.standIn.install(1,
        "avrdude: ser_open(): can't set attributes for device \"/dev/ttyUSB0\": Inappropriate "
        "ioctl for device\navrdude done.  Thank you."));

    bench.update(bench.hexFile("ravix_dongle_2.hex"));
    const QStringList lines = bench.statusLines();
    QCOMPARE(lines.mid(lines.size() - 2, 1), QStringList { "AVRDUDE exit status: 1" });
    QVERIFY2(lines.last().contains("no other program holds its port"), qPrintable(lines.last()));
    bench.dongle().leaveBootloader();
    QVERIFY(bench.advanceUntil([&] { return bench.usbd->usbDongleType == DongleV2; }));
    bench.advance(500);
    QVERIFY(!bench.statusLines().join('\n').contains("Dongle updated"));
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
    QCOMPARE(request.directory, QString());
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
