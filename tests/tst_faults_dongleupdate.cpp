// The dongle pulled out while the programmer writes its firmware: the
// programmer fails, the window says so, gives the dongle back to discovery,
// and a second update of the dongle, found again in its bootloader, succeeds.
#include "tst_avrdude_standin.h"
#include "tst_faults_bench.h"

#include <QElapsedTimer>
#include <QMutex>
#include <atomic>
#include <functional>
#include <thread>

namespace {

// What avrdude prints when the port goes away under it.
const QByteArray LostPortOutput = "avrdude: ser_recv(): read error: No such device\n"
                                  "avrdude: stk500_recv(): programmer is not responding\n"
                                  "avrdude: stk500_getsync() attempt 1 of 10: not in sync: "
                                  "resp=0x00\n"
                                  "avrdude done.  Thank you.";

// The bootloader start the update waits for, and what a scan and the version
// read-out may add on the virtual clock.
constexpr qint64 BootloaderStartMs = 2000;
constexpr qint64 ScanMs = 1000;

class DongleUpdateBench : public FaultBench
{
public:
    DongleUpdateBench() : FaultBench(SimDongle::Generation::V3), standIn(toolDirectory()) { }

    QString toolDirectory() const { return dir.filePath(QStringLiteral("avrdude")); }

    QString hexFile() const
    {
        const QString path = dir.filePath(QStringLiteral("ravix_dongle_3_v2.30.hex"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(":0100000000FF\n:00000001FF\n");
        return path;
    }

    // Runs the update, does `meanwhile` as soon as the programmer has
    // started, then lets the programmer end. The window's event loop and the
    // virtual clock run throughout, as in the program.
    void updateWhile(const std::function<void()> &meanwhile)
    {
        lineEdit(QStringLiteral("dongleHexFile"))->setText(hexFile());
        prompt.answerQuestion(0);
        button(QStringLiteral("startDongleBootloader"))->click();
        bool released = false;
        QElapsedTimer elapsed;
        elapsed.start();
        while (window->isDongleUpdateRunning() && elapsed.elapsed() < 20000) {
            if (!released && standIn.ran()) {
                meanwhile();
                released = standIn.release();
            }
            advance(10);
            QTest::qWait(2);
        }
    }

    // True when another thread can take usbLock: the update has let it go.
    bool lockIsFree()
    {
        std::atomic_bool free { false };
        std::thread([&] {
            free = usbd->usbLock->tryLock();
            if (free)
                usbd->usbLock->unlock();
        }).join();
        return free;
    }

    AvrdudeStandIn standIn;
};

} // namespace

class TestFaultsDongleUpdate : public QObject
{
    Q_OBJECT

private slots:
    void unplugWhileTheProgrammerRuns();
};

void TestFaultsDongleUpdate::unplugWhileTheProgrammerRuns()
{
    DongleUpdateBench bench;
    QVERIFY(bench.startWithDongle());
    bench.window->setWorkingDirectory(bench.dir.path() + QLatin1Char('/'));
    QVERIFY(bench.standIn.install(1, LostPortOutput, true));
    const qint64 sleptBefore = bench.clock().sleptMs();

    bench.updateWhile([&] { bench.dongle().unplug(); });
    QVERIFY(bench.standIn.ran());
    QVERIFY(!bench.dongle().isPlugged());
    // The user is told that the programmer failed, and why.
    const QStringList lines = bench.statusLines();
    QCOMPARE(lines.mid(0, 4),
        QStringList({ "Starting Dongle Bootloader...", "Dongle version 3", "updating firmware",
            "AVRDUDE exit status: 1" }));
    QCOMPARE(lines.size(), 5);
    QVERIFY2(lines[4].startsWith("The dongle's bootloader did not answer"), qPrintable(lines[4]));
    QVERIFY(bench.prompt.messages().isEmpty());
    QVERIFY(bench.clock().sleptMs() - sleptBefore <= BootloaderStartMs + ScanMs);
    // The lock is free again and discovery looks for the dongle.
    QVERIFY(bench.lockIsFree());
    QCOMPARE(bench.text("statusDongle"), QStringLiteral("Dongle: Disconnected"));
    QVERIFY(!bench.button("connect")->isEnabled());
    QVERIFY(!bench.button("updaterStart")->isEnabled());

    // Plugged in again it is found in its bootloader, with nothing but the
    // dongle update on offer.
    bench.dongle().plug();
    QVERIFY(bench.advanceUntil([&] { return bench.usbd->usbDongleType == DongleV3Boot; }, 3000));
    QCOMPARE(bench.text("statusDongle"), QStringLiteral("Dongle: bootloader [Update Required!]"));
    QCOMPARE(bench.text("updaterStatus"), QStringLiteral("Dongle Upgrade Required!"));
    QVERIFY(!bench.button("connect")->isEnabled());
    QVERIFY(bench.button("startDongleBootloader")->isEnabled());

    // The second update programs it; it starts its firmware and is usable again.
    QVERIFY(bench.standIn.install(0, QByteArray(), true));
    QFile::remove(bench.standIn.argumentsFile());
    QFile::remove(bench.standIn.releaseFile());
    bench.updateWhile([&] { bench.dongle().leaveBootloader(); });
    QVERIFY(bench.standIn.ran());
    QVERIFY(bench.statusContains(QStringLiteral("AVRDUDE exit status: 0")));
    QVERIFY(bench.lockIsFree());
    QVERIFY(bench.waitUntilReady());
    QCOMPARE(bench.statusLines().last(), QStringLiteral("Dongle updated to 3.4"));
    QCOMPARE(bench.usbd->usbDongleType, int(DongleV3));
    QVERIFY(bench.connectAndLoad());
    QVERIFY(bench.prompt.messages().isEmpty());
}

QTEST_MAIN(TestFaultsDongleUpdate)
#include "tst_faults_dongleupdate.moc"
