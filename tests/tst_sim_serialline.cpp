// The modelled USB-serial line: bytes paced at 57600 baud, handed on in
// latency-timer packets or when 62 have collected, and the faults it puts on
// single answers; then the link on the virtual clock over that line.
#include "sim/simserialline.h"
#include "tst_usbd_bench.h"

#include "usbd/requestcode.h"

#include <QtTest>

namespace {
SimSerialLine::Timing paced(int latencyMs)
{
    SimSerialLine::Timing timing;
    timing.paced = true;
    timing.latencyTimerMs = latencyMs;
    return timing;
}
} // namespace

class TestSimSerialLine : public QObject
{
    Q_OBJECT

private slots:
    void bytesComeInLatencyPacketsOrFull();
    void faultsHitTheNthAnswerOfTheirRequest();
    void purgeDropsOnlyWhatArrived();
    void settingsAreParsed_data();
    void settingsAreParsed();
    void requestCostsFollowTheLatencyTimer_data();
    void requestCostsFollowTheLatencyTimer();
    void lateAnswerIsNeverTakenForTheNext_data();
    void lateAnswerIsNeverTakenForTheNext();
};

void TestSimSerialLine::bytesComeInLatencyPacketsOrFull()
{
    SimSerialLine line;
    line.setTiming(paced(16));
    line.send(QByteArray(100, 'x'), SimSerialLine::AnyRequest, 0, 0);
    // 62 bytes fill a packet after 62 byte times (10.7 ms), before the timer runs out.
    QCOMPARE(line.available(10700), 0);
    QCOMPARE(line.available(10800), 62);
    QCOMPARE(line.available(15999), 62);
    // At the timer's tick whatever has reached the chip by then (92 bytes in 16 ms).
    QCOMPARE(line.available(16000), 92);
    QCOMPARE(line.take(100, 16000).size(), 92);
    QCOMPARE(line.nextArrivalUs(), qint64(32000));
    QCOMPARE(line.take(200, 32000).size(), 8);
    QCOMPARE(line.nextArrivalUs(), qint64(-1));

    // Without pacing and timer the bytes are there at once.
    SimSerialLine ideal;
    ideal.send("abc", SimSerialLine::AnyRequest, 8, 5000);
    QCOMPARE(ideal.take(10, 5000), QByteArray("abc"));
}

void TestSimSerialLine::faultsHitTheNthAnswerOfTheirRequest()
{
    SimSerialLine line;
    QVERIFY(line.apply("late 30 2 150", nullptr));
    QVERIFY(line.apply("short 16 1 3", nullptr));
    QVERIFY(line.apply("lose 2 1 2", nullptr));
    QVERIFY(line.apply("split 5 1 40", nullptr));
    QCOMPARE(line.faultsLeft(), 4);

    line.send("first---", 30, 8, 0);
    QCOMPARE(line.take(8, 0), QByteArray("first---"));
    line.send("second--", 30, 8, 1000);
    QCOMPARE(line.available(150999), 0);
    QCOMPARE(line.take(8, 151000), QByteArray("second--"));
    line.send("third---", 30, 8, 200000);
    QCOMPARE(line.take(8, 200000), QByteArray("third---"));

    line.send("12345678", 16, 8, 300000);
    QCOMPARE(line.take(8, 300000), QByteArray("123"));
    line.send("12345678", 2, 8, 400000);
    QCOMPARE(line.take(8, 400000).size(), 6);
    line.send("abcdefgh", 5, 8, 500000);
    QCOMPARE(line.take(8, 500000), QByteArray("abcd"));
    QCOMPARE(line.take(8, 539999), QByteArray());
    QCOMPARE(line.take(8, 540000), QByteArray("efgh"));
    QCOMPARE(line.faultsLeft(), 0);

    // A later answer never overtakes a held-back one.
    QVERIFY(line.apply("late any 1 100", nullptr));
    line.send("late", 1, 8, 600000);
    line.send("next", 1, 8, 600000);
    QCOMPARE(line.take(8, 650000), QByteArray());
    QCOMPARE(line.take(8, 700000), QByteArray("latenext"));
}

void TestSimSerialLine::purgeDropsOnlyWhatArrived()
{
    SimSerialLine line;
    QVERIFY(line.apply("late 19 1 150", nullptr));
    line.send("on time!", 16, 8, 0);
    line.send("held 150", 19, 8, 0);
    line.purgeArrived(10000);
    QCOMPARE(line.available(10000), 0);
    QCOMPARE(line.take(8, 150000), QByteArray("held 150"));
}

void TestSimSerialLine::settingsAreParsed_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<bool>("valid");
    QTest::newRow("latency") << QByteArray("latency-timer 16") << true;
    QTest::newRow("paced") << QByteArray("paced on") << true;
    QTest::newRow("random late") << QByteArray("late any random:5 150") << true;
    QTest::newRow("lose") << QByteArray("lose 30 3 1") << true;
    QTest::newRow("unknown") << QByteArray("slow 30 1 5") << false;
    QTest::newRow("missing value") << QByteArray("late 30 1") << false;
    QTest::newRow("nth zero") << QByteArray("late 30 0 150") << false;
    QTest::newRow("chance above 100") << QByteArray("late 30 random:101 150") << false;
    QTest::newRow("paced maybe") << QByteArray("paced maybe") << false;
    QTest::newRow("negative latency") << QByteArray("latency-timer -1") << false;
}

void TestSimSerialLine::settingsAreParsed()
{
    QFETCH(QByteArray, setting);
    QFETCH(bool, valid);
    SimSerialLine line;
    QString error;
    QCOMPARE(line.apply(setting, &error), valid);
    QCOMPARE(error.isEmpty(), valid);
}

void TestSimSerialLine::requestCostsFollowTheLatencyTimer_data()
{
    QTest::addColumn<int>("latencyMs");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("atMostMs");
    // 16 bytes on the line are 2.8 ms; the answer waits for the next tick.
    QTest::newRow("1 ms") << 1 << 3 << 5;
    QTest::newRow("16 ms") << 16 << 3 << 17;
}

void TestSimSerialLine::requestCostsFollowTheLatencyTimer()
{
    QFETCH(int, latencyMs);
    QFETCH(int, atLeastMs);
    QFETCH(int, atMostMs);
    DongleBench bench;
    SimDongle *dongle = bench.addDongle(SimDongle::Generation::V3);
    dongle->setTransferCostMs(0);
    dongle->serialLine().setTiming(paced(latencyMs));
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    for (int i = 0; i < 20; ++i) {
        char reply[RequestReplySize] = {};
        const qint64 started = bench.clock.nowMs();
        QCOMPARE(usbd.usbSimpleRequest(RequestCode::GetDongleVersion, reply, 1000), 0);
        const qint64 took = bench.clock.nowMs() - started;
        QVERIFY2(took >= atLeastMs && took <= atMostMs, qPrintable(QString::number(took)));
        bench.clock.advance(7); // another phase of the timer
    }
}

void TestSimSerialLine::lateAnswerIsNeverTakenForTheNext_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::newRow("late") << QByteArray("late 16 1 150");
    QTest::newRow("split") << QByteArray("split 16 1 130");
    QTest::newRow("short") << QByteArray("short 16 1 5");
    QTest::newRow("bytes lost") << QByteArray("lose 16 1 1");
}

// The version request's answer goes wrong once; the hardware request that
// follows must get its own answer, not the rest of the version's.
void TestSimSerialLine::lateAnswerIsNeverTakenForTheNext()
{
    QFETCH(QByteArray, fault);
    DongleBench bench;
    SimDongle *dongle = bench.addDongle(SimDongle::Generation::V3);
    dongle->setFirmwareVersion(3, 9, 0x0102);
    dongle->setHardwareVersion(7);
    dongle->serialLine().setTiming(paced(16));
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    LogCapture log;
    dongle->clearRequests();
    QVERIFY(dongle->serialLine().apply(fault, nullptr));

    char version[RequestReplySize] = {};
    QCOMPARE(usbd.usbSimpleRequest(RequestCode::GetDongleVersion, version, 1000), 0);
    QCOMPARE(QByteArray(version + 1, 4), QByteArray::fromHex("03090102"));
    char hardware[RequestReplySize] = {};
    QCOMPARE(usbd.usbSimpleRequest(RequestCode::GetDongleHardwareVersion, hardware, 1000), 0);
    QCOMPARE(int(hardware[1]), 7);
    QVERIFY(dongle->requestsWithCode(RequestCode::GetDongleVersion).size() >= 2);
    // The rest of the answer came and was dropped, or never came and the line
    // stayed quiet past its bound.
    QVERIFY(log.contains(QStringLiteral("Usbd: serial line back in step"))
        || log.contains(QStringLiteral("Usbd: the late answer did not come")));
    QVERIFY(usbd.isDongleAnswering());
}

QTEST_GUILESS_MAIN(TestSimSerialLine)
#include "tst_sim_serialline.moc"
