/*
 * Drives SerialThread, the worker that runs a bootloader upload, against ScriptedLink with the
 * shared VirtualClock, and checks each way a run can end: complete, canceled, USB error, refused
 * restart, destruction, a missing or vanishing dongle and a silent rebooted unit. Before every
 * test, init writes a one-block package, which each test loads through worker.package().
 * Afterwards each test uses tryLock from the test thread to check that link.lock, the USB lock the
 * worker holds during a run, is free again.
 */
#include "firmware/serialthread.h"
#include "firmware/uploadreport.h"
#include "tst_rfp_records.h"
#include "tst_upload_scriptedlink.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>

using namespace TestPackage;

namespace {

// Collects what the worker reports, on the thread this object lives in.
class GuiSide : public QObject
{
public:
    // Every connection names this object as its context, so signals emitted on the worker thread
    // are queued and the lambdas run on GuiSide's thread. They are only delivered while that
    // thread processes events, which the QTRY macros do while they wait.
    void watch(SerialThread *thread)
    {
        connect(thread, &SerialThread::updaterStatusChanged, this, [this](const QString &text) {
            note();
            statuses.append(text);
        });
        connect(thread, &SerialThread::initUpdaterProgressBar, this, [this](int range) {
            note();
            ranges.append(range);
        });
        connect(thread, &SerialThread::setUpdaterProgressBar, this, [this](int value) {
            note();
            values.append(value);
        });
        // finishedCount reaching 1 is what the tests wait for before they read the result.
        connect(thread, &QThread::finished, this, [this] {
            note();
            ++finishedCount;
        });
    }

    QStringList statuses;
    QVector<int> ranges;
    QVector<int> values;
    int finishedCount = 0;
    // Starts true and turns false for good the first time any lambda runs on another thread.
    bool allOnOwnThread = true;

private:
    void note() { allOnOwnThread = allOnOwnThread && QThread::currentThread() == thread(); }
};

// A link whose dongle can go away while the upload runs.
class VanishingLink : public ScriptedLink
{
public:
    using ScriptedLink::ScriptedLink;
    // The test's onPoll sets gone while the worker reads it; the atomic keeps that read and write
    // free of a data race.
    int dongleType() const override { return gone.load() ? int(DongleNone) : DongleV3; }
    std::atomic_bool gone { false };
};

} // namespace

class TestSerialThread : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void uploadRunsOnTheWorkerAndReportsQueued();
    void holdsUsbLockUntilCanceled();
    void releasesUsbLockOnUsbError();
    void startWhileARunIsEndingIsRefused();
    void destroyingStopsAndWaits();
    void noDongleEndsTheRunAtOnce_data();
    void noDongleEndsTheRunAtOnce();
    void dongleGoneDuringTheHandshakeEndsTheRun();
    void rebootedUnitThatNeverAnswersEndsTheRun();

private:
    // Lives as long as the test object, so the package that init writes stays on disk through each
    // test.
    QTemporaryDir dir;
    VirtualClock clock;
    QString packagePath;
    QByteArray blockData;
};

void TestSerialThread::init()
{
    // Two records with payloads of 12 and 30 bytes, each framed by two length bytes and two CRC
    // bytes, so blockData holds 16 + 34 = 50 bytes. That is the progress range and the final value
    // the upload test expects.
    blockData = record(payload(12, 1)) + record(payload(30, 2));
    // One block for MCU id 2. writeFile returns an empty path when it cannot write the file, which
    // the QVERIFY catches.
    packagePath = writeFile(QDir(dir.path()), "package.rfp", packageText({ { 2, blockData } }));
    QVERIFY(!packagePath.isEmpty());
}

void TestSerialThread::uploadRunsOnTheWorkerAndReportsQueued()
{
    SerialThread worker(clock);
    ScriptedLink link(clock);
    // Three 0x06 answers carry the handshake, and two 0x11 answers acknowledge the two records of
    // blockData, one each.
    link.answerHandshake({ 0x06, 0x06, 0x06 });
    link.answerFrames(0x11, 2);
    worker.setLink(&link);
    QCOMPARE(worker.package()->loadRFP(packagePath), 0);
    GuiSide gui;
    gui.watch(&worker);

    worker.startProcess();
    QTRY_COMPARE_WITH_TIMEOUT(gui.finishedCount, 1, 10000);
    QCOMPARE(worker.result(), int(BootloaderUpload::UploadComplete));
    QCOMPARE(link.acceptedImage, blockData);
    QTRY_COMPARE(gui.statuses.size(), 3);
    QCOMPARE(gui.statuses.last(), QString("Update complete!"));
    // The progress bar is set up once, with the block's 50 bytes as its range.
    QCOMPARE(gui.ranges, QVector<int> { blockData.size() });
    QCOMPARE(gui.values.last(), blockData.size());
    QVERIFY(gui.allOnOwnThread);
}

void TestSerialThread::holdsUsbLockUntilCanceled()
{
    SerialThread worker(clock);
    ScriptedLink link(clock); // a unit that never answers
    QSemaphore polling;
    // onPoll runs on the worker's thread; releasing at exactly the 200th poll tells the test
    // thread that the handshake is well under way.
    link.onPoll = [&] {
        if (link.polls == 200)
            polling.release();
    };
    worker.setLink(&link);
    QCOMPARE(worker.package()->loadRFP(packagePath), 0);

    // QTest fails the test if an ignored message never appears, so these lines also assert that
    // the lock was taken and given back.
    QTest::ignoreMessage(QtDebugMsg, "SerialThread: run: locking USB Port");
    QTest::ignoreMessage(QtDebugMsg, "SerialThread: run: end: Releasing usbLock");
    worker.startProcess();
    QVERIFY(polling.tryAcquire(1, 10000));
    QVERIFY(!link.lock.tryLock()); // held by the worker mid-handshake

    // The result is set before stopProcess, and the run keeps it: result() still reads Canceled
    // once the thread has ended.
    worker.setResult(BootloaderUpload::Canceled);
    worker.stopProcess();
    QVERIFY(worker.wait(10000));
    QCOMPARE(worker.result(), int(BootloaderUpload::Canceled));
    // Locking succeeds only because the worker released the lock on its way out.
    QVERIFY(link.lock.tryLock());
    link.lock.unlock();
}

void TestSerialThread::releasesUsbLockOnUsbError()
{
    SerialThread worker(clock);
    ScriptedLink link(clock);
    const int lost = BootloaderLink::TransportError;
    // Four transport errors in a row during the handshake end the run with UsbError.
    link.answerHandshake({ lost, lost, lost, lost });
    worker.setLink(&link);
    QCOMPARE(worker.package()->loadRFP(packagePath), 0);
    GuiSide gui;
    gui.watch(&worker);

    QTest::ignoreMessage(QtDebugMsg, "SerialThread: run: TERMINATE: Releasing usbLock");
    QTest::ignoreMessage(QtDebugMsg, "SerialThread: run: end: Releasing usbLock");
    worker.startProcess();
    QTRY_COMPARE_WITH_TIMEOUT(gui.finishedCount, 1, 10000);
    QVERIFY(worker.wait(10000));
    QCOMPARE(worker.result(), int(BootloaderUpload::UsbError));
    QVERIFY(link.lock.tryLock());
    link.lock.unlock();
}

void TestSerialThread::startWhileARunIsEndingIsRefused()
{
    SerialThread worker(clock);
    ScriptedLink link(clock);
    link.answerHandshake({ 0x06, 0x06, 0x06 });
    link.answerFrames(0x11, 2);
    worker.setLink(&link);
    QCOMPARE(worker.package()->loadRFP(packagePath), 0);

    // The worker waits for the lock, so this run has certainly not ended yet.
    link.lock.lock();
    worker.startProcess();
    worker.setResult(BootloaderUpload::Canceled);
    worker.stopProcess();
    worker.startProcess(); // must not clear the pending stop
    // Once the lock is free, the worker goes on, finds the stop still pending and ends before
    // sending anything, as the empty message list shows.
    link.lock.unlock();

    QVERIFY(worker.wait(10000));
    QCOMPARE(worker.result(), int(BootloaderUpload::Canceled));
    QVERIFY(link.messages.isEmpty()); // stopped before its first byte
}

void TestSerialThread::destroyingStopsAndWaits()
{
    ScriptedLink link(clock);
    QSemaphore polling;
    link.onPoll = [&] {
        if (link.polls == 50)
            polling.release();
    };
    {
        // Leaving this scope destroys the worker while it is still polling, with no package
        // loaded. The lock being free right afterwards shows that the destructor stopped the run
        // and waited for it.
        SerialThread worker(clock);
        worker.setLink(&link);
        worker.startProcess();
        QVERIFY(polling.tryAcquire(1, 10000));
    }
    QVERIFY(link.lock.tryLock());
    link.lock.unlock();
}

// With no dongle, or the dongle in its own bootloader, nothing would carry the
// handshake: the run ends at once, sends nothing and leaves the lock free.
void TestSerialThread::noDongleEndsTheRunAtOnce_data()
{
    QTest::addColumn<int>("dongleType");
    QTest::newRow("no dongle") << int(DongleNone);
    QTest::newRow("dongle in its bootloader") << int(DongleV3Boot);
}

void TestSerialThread::noDongleEndsTheRunAtOnce()
{
    QFETCH(int, dongleType);
    SerialThread worker(clock);
    ScriptedLink link(clock, dongleType);
    worker.setLink(&link);
    QCOMPARE(worker.package()->loadRFP(packagePath), 0);

    worker.startProcess();
    QVERIFY(worker.wait(10000));
    QCOMPARE(worker.result(), int(BootloaderUpload::UsbError));
    // No poll and no piece sent: the dongle type is checked before the handshake begins.
    QCOMPARE(link.polls, 0);
    QVERIFY(link.pieceSizes.isEmpty());
    QVERIFY(link.lock.tryLock());
    link.lock.unlock();
}

void TestSerialThread::dongleGoneDuringTheHandshakeEndsTheRun()
{
    SerialThread worker(clock);
    VanishingLink link(clock); // a unit that never answers
    // Polls before the 100th see DongleV3, and the 100th marks the dongle gone. The poll count
    // staying at exactly 100 shows the type is checked again before the next poll.
    link.onPoll = [&] {
        if (link.polls == 100)
            link.gone.store(true);
    };
    worker.setLink(&link);
    QCOMPARE(worker.package()->loadRFP(packagePath), 0);

    worker.startProcess();
    QVERIFY(worker.wait(10000));
    QCOMPARE(worker.result(), int(BootloaderUpload::UsbError));
    QCOMPARE(link.polls, 100);
    QVERIFY(link.lock.tryLock());
    link.lock.unlock();
}

// A unit that the program rebooted answers within moments; one that does not
// ends the run after the bound, with the advice to switch it off and on.
void TestSerialThread::rebootedUnitThatNeverAnswersEndsTheRun()
{
    SerialThread worker(clock);
    ScriptedLink link(clock); // the reboot did not take: nothing answers
    worker.setLink(&link);
    // Bounds the handshake at RebootedUnitHandshakeMs of virtual time. The limit stays set on the
    // worker for the second run below.
    worker.setHandshakeLimitMs(SerialThread::RebootedUnitHandshakeMs);
    QCOMPARE(worker.package()->loadRFP(packagePath), 0);
    const qint64 startedAt = clock.nowMs();

    worker.startProcess();
    QVERIFY(worker.wait(10000));
    QCOMPARE(worker.result(), int(SerialThread::BootloaderSilent));
    const qint64 waited = clock.nowMs() - startedAt;
    // Measured on the shared virtual clock; the run may overshoot the bound by at most 100 ms.
    QVERIFY2(waited >= SerialThread::RebootedUnitHandshakeMs
            && waited <= SerialThread::RebootedUnitHandshakeMs + 100,
        qPrintable(QString::number(waited)));
    QVERIFY(link.lock.tryLock());
    link.lock.unlock();
    // uploadFailureReport maps a result code to the text shown to the user, and this code must
    // have one.
    const UploadReport *report = uploadFailureReport(worker.result());
    QVERIFY(report);
    QVERIFY(QString::fromLatin1(report->boxText).contains("switch the unit off and on"));

    // A handshake that completes in time is not cut short by the bound.
    ScriptedLink answering(clock);
    answering.answerHandshake({ 0x06, 0x06, 0x06 });
    answering.answerFrames(0x11, 2);
    // The same worker takes a new link after its run has ended and starts again, with the bound
    // still in force.
    worker.setLink(&answering);
    worker.startProcess();
    QVERIFY(worker.wait(10000));
    QCOMPARE(worker.result(), int(BootloaderUpload::UploadComplete));
    QCOMPARE(answering.acceptedImage, blockData);
}

QTEST_GUILESS_MAIN(TestSerialThread)
#include "tst_serialthread.moc"
