// The serial pass-through to the unit's bootloader on both dongles, the sign-on
// probe of the v3 dongle and the dongle's own bootloader entry.
#include "tst_usbd_bench.h"

#include "usbd/requestcode.h"

#include <QSignalSpy>
#include <QtTest>

using Generation = SimDongle::Generation;

namespace {
// Builds count bytes holding from, from+1 and so on, each cut to a char. So countingBytes(4) is 01
// 02 03 04, the pattern the wValue/wIndex checks rely on, and the 300-byte case starts over after
// 255.
QByteArray countingBytes(int count, int from = 1)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(from + i));
    return bytes;
}

// Keeps the logged requests of one kind in the order they were logged, so index 0 is the first
// such request.
QList<SimRequest> ofKind(const SimDongle &dongle, SimRequest::Kind kind)
{
    QList<SimRequest> found;
    for (const SimRequest &r : dongle.requests())
        if (r.kind == kind)
            found.append(r);
    return found;
}
} // namespace

class TstUsbdSerial : public QObject
{
    Q_OBJECT

private slots:
    void v2PassThroughRequest_data();
    void v2PassThroughRequest();
    void v2PassThroughRefusesMoreThanTwelveBytes();
    void v2PassThroughFailure();
    void v3PassThroughSendsHeaderAndData();
    void v3PassThroughFailure();
    void pipeReachesTheBootloaderIntact_data();
    void pipeReachesTheBootloaderIntact();
    void signOnProbeCountsTheAnswer_data();
    void signOnProbeCountsTheAnswer();
    void enterDongleBootloader_data();
    void enterDongleBootloader();
    void updaterDongleGetsTheBulkPackets();

private:
    // Holds the unit that pipeReachesTheBootloaderIntact cables to its dongle; no other test sets
    // it.
    SimUnit *unit = nullptr;
};

// The table's request code is 32 plus the count (1→33, 5→37, 12→44). Bytes 1 to 4 travel in wValue
// and wIndex, and bytes 5 to 12 fill the front of the 8-byte data stage. Stage positions no byte
// reaches keep the "qwertyui" the rows expect. So 5 bytes give wValue 0x0201, wIndex 0x0403 and a
// stage of 0x05 followed by "wertyui".
void TstUsbdSerial::v2PassThroughRequest_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("request");
    QTest::addColumn<QByteArray>("dataStage");
    QTest::newRow("1 byte") << 1 << 33 << QByteArray("qwertyui");
    QTest::newRow("5 bytes") << 5 << 37 << QByteArray("\x05wertyui");
    QTest::newRow("12 bytes") << 12 << 44 << countingBytes(8, 5);
}

void TstUsbdSerial::v2PassThroughRequest()
{
    QFETCH(int, count);
    QFETCH(int, request);
    QFETCH(QByteArray, dataStage);

    DongleBench bench;
    SimDongle *v2 = bench.addDongle(Generation::V2);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    // Drops the requests made while opening, so the log holds only the pass-through.
    v2->clearRequests();

    QByteArray data = countingBytes(count);
    QCOMPARE(usbd.serialDataOut(count, data.data()), 0);
    const QList<SimRequest> log = v2->requests();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].kind, SimRequest::Kind::PassThroughOut);
    QCOMPARE(log[0].request, request);
    QCOMPARE(log[0].dataA & 0xFF, 0x01); // data[0] in the low byte of wValue
    // Only from four bytes on are both wValue and wIndex filled completely.
    if (count >= 4) {
        QCOMPARE(log[0].dataA, 0x0201);
        QCOMPARE(log[0].dataB, 0x0403);
    }
    QCOMPARE(log[0].data, dataStage);
    // However the bytes were split over setup fields and data stage, the unit must see them in
    // their original order.
    QCOMPARE(v2->passThroughToUnit(), data);
}

void TstUsbdSerial::v2PassThroughRefusesMoreThanTwelveBytes()
{
    DongleBench bench;
    SimDongle *v2 = bench.addDongle(Generation::V2);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    v2->clearRequests();

    // Thirteen bytes exceed what the v2 setup fields and stage carry, so the call returns -1
    // before anything is sent.
    QByteArray data = countingBytes(13);
    QCOMPARE(usbd.serialDataOut(13, data.data()), -1);
    QVERIFY(v2->requests().isEmpty());
}

void TstUsbdSerial::v2PassThroughFailure()
{
    DongleBench bench;
    SimDongle *v2 = bench.addDongle(Generation::V2);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    QSignalSpy errors(&usbd, &Usbd::errorEvent);
    LogCapture log;

    // Only the pass-through request fails, so the single errorEvent names Usbd::SerialDataOut and
    // the log carries the error text.
    v2->failures().failNext(1);
    QByteArray data = countingBytes(6);
    QCOMPARE(usbd.serialDataOut(6, data.data()), -1);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Usbd::SerialDataOut"));
    QVERIFY(log.contains(QStringLiteral("Error -")));
}

void TstUsbdSerial::v3PassThroughSendsHeaderAndData()
{
    DongleBench bench;
    SimDongle *v3 = bench.addDongle(Generation::V3);
    Usbd &usbd = bench.start();
    v3->clearRequests();

    QByteArray data = countingBytes(300);
    // All 300 bytes go in one request, unlike the v2 limit of 12.
    QCOMPARE(usbd.serialDataOut(300, data.data()), 0);
    const QList<SimRequest> log = v3->requests();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].kind, SimRequest::Kind::PassThroughOut);
    // Header: byte 1 = 0x20, bytes 2/3 = the count, high byte first; then the data.
    QCOMPARE(log[0].wire.left(8).mid(1, 3).toHex(' '), QByteArray("20 01 2c"));
    // The data follow the 8-byte header unchanged. 300 is 0x012C, hence the header's count bytes
    // 01 2c.
    QCOMPARE(log[0].wire.mid(8), data);
    QCOMPARE(v3->passThroughToUnit(), data);
    // The dongle's 8-byte answer was taken off the line.
    QCOMPARE(v3->serialWaiting(), 0);
}

void TstUsbdSerial::v3PassThroughFailure()
{
    DongleBench bench;
    SimDongle *v3 = bench.addDongle(Generation::V3);
    Usbd &usbd = bench.start();
    QSignalSpy errors(&usbd, &Usbd::errorEvent);
    LogCapture log;

    // Unlike v2, a failed v3 pass-through is only logged by the serial layer and emits no
    // errorEvent, while the call still returns -1.
    v3->failures().failNext(1);
    QByteArray data = countingBytes(20);
    QCOMPARE(usbd.serialDataOut(20, data.data()), -1);
    QVERIFY(log.contains(QStringLiteral("Serial::request C")));
    QCOMPARE(errors.count(), 0);
}

void TstUsbdSerial::pipeReachesTheBootloaderIntact_data()
{
    QTest::addColumn<int>("generation");
    QTest::newRow("v2") << int(Generation::V2);
    QTest::newRow("v3") << int(Generation::V3);
}

// Bytes cut into pieces as the upload does reach the unit's bootloader intact,
// and its answer comes back one byte per request.
void TstUsbdSerial::pipeReachesTheBootloaderIntact()
{
    QFETCH(int, generation);

    DongleBench bench;
    SimDongle *dongle = bench.addDongle(Generation(generation));
    SimUnitModel model = SimUnitModel::full(2);
    model.bootWindowMs = -1; // stays in its bootloader
    unit = bench.cableUnit(dongle, model);
    unit->powerCycle();
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    // The test needs enterUpdaterMode to return 1 before any bytes go through.
    QCOMPARE(usbd.enterUpdaterMode(), 1);
    // Flushing first drops anything left from power-up, so the -2 that follows means an empty
    // buffer.
    usbd.serialDataFlushInBuffer();
    QCOMPARE(usbd.serialDataIn(), -2); // nothing waiting

    // The protocol-2 handshake's first byte, answered 0x07.
    char start = 0x02;
    QCOMPARE(usbd.serialDataOut(1, &start), 0);
    QCOMPARE(usbd.serialDataIn(), 0x07);
    QCOMPARE(usbd.serialDataIn(), -2);

    QByteArray frame = countingBytes(40, 0x30);
    // v2 carries at most 12 bytes per call, so the 40-byte frame goes as 12+12+12+4; v3 sends it
    // in one call.
    const int piece = generation == int(Generation::V2) ? 12 : 40;
    for (int at = 0; at < frame.size(); at += piece) {
        // qMin trims the last piece to what is left, for v2 40-36=4.
        const int n = qMin(piece, frame.size() - at);
        QCOMPARE(usbd.serialDataOut(n, frame.data() + at), 0);
    }
    // The unit must have received the handshake byte followed by the whole frame, with no gap or
    // repeat.
    QCOMPARE(unit->pipeBytesReceived(), QByteArray(1, 0x02) + frame);
}

void TstUsbdSerial::signOnProbeCountsTheAnswer_data()
{
    QTest::addColumn<int>("answerBytes");
    QTest::addColumn<int>("bootloader");
    // Only an answer of exactly 9 bytes counts as the dongle's bootloader; none, 8 or 10 bytes
    // give 0.
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("8 bytes") << 8 << 0;
    QTest::newRow("9 bytes") << 9 << 1;
    QTest::newRow("10 bytes") << 10 << 0;
}

void TstUsbdSerial::signOnProbeCountsTheAnswer()
{
    QFETCH(int, answerBytes);
    QFETCH(int, bootloader);

    DongleBench bench;
    SimDongle *v3 = bench.addDongle(Generation::V3);
    Usbd &usbd = bench.start();
    QCOMPARE(usbd.usbDongleType, int(DongleV3));
    // The queued bytes stand for the dongle's answer to the probe, so their count decides the
    // result.
    v3->queueSerialBytes(QByteArray(answerBytes, 'x'));
    LogCapture log;

    QCOMPARE(usbd.checkDongle3Boot(), bootloader);
    QVERIFY(log.contains(QStringLiteral("Usbd::checkDongle3Boot: bytes %1").arg(answerBytes)));
    // Any other count stays queued for the next purge.
    QCOMPARE(v3->serialWaiting(), bootloader ? 0 : answerBytes);
}

void TstUsbdSerial::enterDongleBootloader_data()
{
    QTest::addColumn<int>("generation");
    QTest::newRow("v2 firmware 2.20") << int(Generation::V2);
    QTest::newRow("v3") << int(Generation::V3);
}

void TstUsbdSerial::enterDongleBootloader()
{
    QFETCH(int, generation);

    DongleBench bench;
    SimDongle *dongle = bench.addDongle(Generation(generation));
    // Both generations get firmware 2.20.5, and both expect the Coex path and its log lines.
    dongle->setFirmwareVersion(2, 20, 5);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    dongle->clearRequests();
    LogCapture log;

    usbd.enterDongleBootloader();
    QVERIFY(log.contains(QStringLiteral("Usbd: enterDongleBootloader: 2 20 5")));
    QVERIFY(log.contains(QStringLiteral("Usbd: enterDongleBootloader: Coex mode")));
    // Exactly one vendor request, the bootloader entry, and no bulk writes.
    QCOMPARE(vendorCodes(*dongle), QList<int>({ RequestCode::EnterDongleBootloader }));
    QVERIFY(ofKind(*dongle, SimRequest::Kind::BulkWrite).isEmpty());
    QCOMPARE(dongle->mode(), SimDongle::Mode::Bootloader);
}

// The updater dongle instead takes the word in two bulk packets on endpoint 1, "bootload" then
// "er", at least 500 ms apart, and gets no vendor request.
void TstUsbdSerial::updaterDongleGetsTheBulkPackets()
{
    DongleBench bench;
    SimDongle *v1 = bench.addDongle(Generation::V1Updater);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    LogCapture log;

    usbd.enterDongleBootloader();
    QVERIFY(log.contains(QStringLiteral("Usbd: enterDongleBootloader: Updater mode")));
    const QList<SimRequest> bulk = ofKind(*v1, SimRequest::Kind::BulkWrite);
    QCOMPARE(bulk.size(), 2);
    QCOMPARE(bulk[0].request, 1); // endpoint
    QCOMPARE(bulk[0].data, QByteArray("bootload"));
    QCOMPARE(bulk[1].data, QByteArray("er"));
    QVERIFY(bulk[1].timeMs - bulk[0].timeMs >= 500);
    QVERIFY(vendorCodes(*v1).isEmpty());
    QCOMPARE(v1->mode(), SimDongle::Mode::Bootloader);
}

QTEST_GUILESS_MAIN(TstUsbdSerial)
#include "tst_usbd_serial.moc"
