// A dongle whose firmware hangs: the port stays open, nothing answers. The
// link reports it once, lets the unit go, fails the command in progress
// quickly, and takes the dongle back once it answers after a replug.
#include "tst_usbd_bench.h"

#include "usbd/commandpacket.h"
#include "usbd/requestcode.h"

#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(SimDongle::Generation)

class TestUsbdAnswering : public QObject
{
    Q_OBJECT

private slots:
    void hungDongleIsReportedOnceAndTheUnitLetGo_data();
    void hungDongleIsReportedOnceAndTheUnitLetGo();
    void commandOnHungDongleEndsSoon_data();
    void commandOnHungDongleEndsSoon();
    void idleHungDongleIsNoticedBySupervision();
    void aLateAnswerAloneIsNoSilence();
};

namespace {
void addGenerations()
{
    QTest::addColumn<SimDongle::Generation>("generation");
    QTest::newRow("v3 serial") << SimDongle::Generation::V3;
    QTest::newRow("v2 libusb") << SimDongle::Generation::V2;
}

void replug(DongleBench &bench, SimDongle *dongle)
{
    dongle->unplug();
    bench.clock.advance(1000);
    dongle->plug();
}
} // namespace

void TestUsbdAnswering::hungDongleIsReportedOnceAndTheUnitLetGo_data()
{
    addGenerations();
}

void TestUsbdAnswering::hungDongleIsReportedOnceAndTheUnitLetGo()
{
    QFETCH(SimDongle::Generation, generation);
    DongleBench bench;
    SimDongle *dongle = bench.addDongle(generation);
    dongle->setFirmwareVersion(2, 20, 1);
    bench.cableUnit(dongle);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    QVERIFY(bench.attachUnit());
    QSignalSpy silent(&usbd, &Usbd::dongleNotAnswering);
    QSignalSpy detached(&usbd, &Usbd::dmxDetached);
    QVERIFY(usbd.isDongleAnswering());

    dongle->hangFirmware();
    const qint64 hungAt = bench.clock.nowMs();
    QVERIFY(bench.advanceUntil([&] { return !usbd.isUnitAttached(); }, 6000));
    QCOMPARE(silent.count(), 1);
    QVERIFY(!usbd.isDongleAnswering());
    QCOMPARE(detached.count(), 1);
    QCOMPARE(usbd.protocolVersion, -1);
    // The serial dongle's missing answer is awaited as a late one first
    // (LateAnswerMaxMs), then a second of silence, plus the passes that find it:
    // within the 5 s the user may wait.
    QVERIFY2(bench.clock.nowMs() - hungAt <= 5000,
        qPrintable(QString::number(bench.clock.nowMs() - hungAt)));
    // The port stays open: the dongle is not closed, and not reported again.
    bench.clock.advance(3000);
    QVERIFY(usbd.isDongleOpen());
    QCOMPARE(silent.count(), 1);
    QCOMPARE(detached.count(), 1);

    replug(bench, dongle);
    QVERIFY(bench.advanceUntil([&] { return usbd.isDongleOpen() && usbd.isDongleAnswering(); }));
    QVERIFY(bench.attachUnit());
    QCOMPARE(silent.count(), 1);
}

void TestUsbdAnswering::commandOnHungDongleEndsSoon_data()
{
    addGenerations();
}

void TestUsbdAnswering::commandOnHungDongleEndsSoon()
{
    QFETCH(SimDongle::Generation, generation);
    DongleBench bench;
    SimDongle *dongle = bench.addDongle(generation);
    dongle->setFirmwareVersion(2, 20, 1);
    bench.cableUnit(dongle);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    QVERIFY(bench.attachUnit());
    QCOMPARE(usbd.runDmxCommand(10), 10);
    QSignalSpy silent(&usbd, &Usbd::dongleNotAnswering);

    dongle->hangFirmware();
    const qint64 started = bench.clock.nowMs();
    QCOMPARE(usbd.runDmxCommand(10), int(CommandPacket::NoReply));
    const qint64 took = bench.clock.nowMs() - started;
    QCOMPARE(silent.count(), 1);
    // Inside the 5 s the user may wait (the serial dongle's missing answer is
    // awaited as a late one first): no ten attempts of full waits.
    QVERIFY2(took <= 4000, qPrintable(QString::number(took)));
}

void TestUsbdAnswering::idleHungDongleIsNoticedBySupervision()
{
    DongleBench bench;
    SimDongle *dongle = bench.addDongle(SimDongle::Generation::V3);
    dongle->setFirmwareVersion(2, 20, 1);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    QSignalSpy silent(&usbd, &Usbd::dongleNotAnswering);
    bench.clock.advance(2000);
    QCOMPARE(silent.count(), 0);

    dongle->hangFirmware();
    QVERIFY(bench.advanceUntil([&] { return !usbd.isDongleAnswering(); }, 5000));
    QCOMPARE(silent.count(), 1);
}

void TestUsbdAnswering::aLateAnswerAloneIsNoSilence()
{
    // One unanswered request after a long idle time, then answers: the idle
    // time is no silence, so nothing is reported.
    DongleBench bench;
    SimDongle *dongle = bench.addDongle(SimDongle::Generation::V3);
    dongle->setFirmwareVersion(2, 20, 1);
    bench.cableUnit(dongle);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    QVERIFY(bench.attachUnit());
    QSignalSpy silent(&usbd, &Usbd::dongleNotAnswering);
    bench.clock.advance(1400);
    dongle->setSilent(true);
    char reply[RequestReplySize] = {};
    // The output swap is sent once only, so this is one unanswered exchange.
    QVERIFY(usbd.usbSimpleRequest(3, reply, 1000) < 0);
    dongle->setSilent(false);
    bench.clock.advance(5000);
    QCOMPARE(usbd.usbSimpleRequest(16, reply, 1000), 0);
    QCOMPARE(silent.count(), 0);
    QVERIFY(usbd.isDongleAnswering());
}

QTEST_GUILESS_MAIN(TestUsbdAnswering)
#include "tst_usbd_answering.moc"
