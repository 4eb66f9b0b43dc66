// DMX buffer exchange against the simulated dongles: bulk reads of the reply
// frame, the readiness wait, slot writes and the default output.
#include "tst_usbd_bench.h"

#include "usbd/requestcode.h"

#include <QSignalSpy>
#include <QtTest>

using Generation = SimDongle::Generation;

namespace {
// A reply frame of the given length byte whose other slots count up from 0x40.
QByteArray replyFrame(int length, int size)
{
    QByteArray frame(size, '\0');
    for (int i = 0; i < size; ++i)
        frame[i] = char(0x40 + i);
    frame[0] = char(0xCC);
    frame[1] = 0x01;
    frame[2] = char(length);
    return frame;
}

QList<int> bulkReadSlots(const SimDongle &dongle)
{
    QList<int> firsts;
    for (const SimRequest &r : dongle.requestsWithCode(RequestCode::GetDmxSlotBulk))
        firsts.append(r.dataB);
    return firsts;
}
} // namespace

class TstUsbdDmx : public QObject
{
    Q_OBJECT

private slots:
    void bulkReadsFollowTheLengthByte_data();
    void bulkReadsFollowTheLengthByte();
    void oldFirmwareIsReadyAtOnce();
    void readinessWaitTimesOut();
    void failedReadsAreNoFrame_data();
    void failedReadsAreNoFrame();
    void defaultBufferLeavesOtherSlotsAlone();
    void slotWritesOfFirmware03Build1_data();
    void slotWritesOfFirmware03Build1();
    void singleSlotReads();

private:
    // A v2 dongle (firmware as given) with a unit that answers `frame` to the
    // dongle's default output once DMX is started.
    void prepare(DongleBench &bench, const QByteArray &frame, int major = 2);
    SimDongle *dongle = nullptr;
    SimUnit *unit = nullptr;
};

void TstUsbdDmx::prepare(DongleBench &bench, const QByteArray &frame, int major)
{
    dongle = bench.addDongle(Generation::V2);
    dongle->setFirmwareVersion(major, 25, 1);
    // Requests cost no virtual time, so the pauses can be counted exactly.
    dongle->setTransferCostMs(0);
    unit = bench.cableUnit(dongle, SimUnitModel::full(2));
    if (frame.isEmpty())
        unit->setSilent(true);
    else
        unit->queueReplyFrame(frame);
    bench.start();
    QVERIFY(bench.openDongle());
    bench.usbd->initDongleDMX();
    dongle->clearRequests();
}

void TstUsbdDmx::bulkReadsFollowTheLengthByte_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("reads");
    QTest::newRow("length 4") << 4 << QList<int>({ 0 });
    QList<int> many;
    for (int first = 0; first < 202; first += 7)
        many.append(first);
    QTest::newRow("length 200") << 200 << many;
    QTest::newRow("length 131") << 131 << many.mid(0, 19);
}

void TstUsbdDmx::bulkReadsFollowTheLengthByte()
{
    QFETCH(int, length);
    QFETCH(QList<int>, reads);

    DongleBench bench;
    const QByteArray frame = replyFrame(length, 260);
    prepare(bench, frame);
    Usbd &usbd = *bench.usbd;
    std::fill(std::begin(usbd.dmxInBuffer), std::end(usbd.dmxInBuffer), 0xEE);
    unsigned char packetBefore[CommandPacket::BufferSize];
    std::copy(std::begin(usbd.packetBuffer), std::end(usbd.packetBuffer), packetBefore);

    QCOMPARE(usbd.getDmxInBuffer(), 1);
    QCOMPARE(bulkReadSlots(*dongle), reads);
    QCOMPARE(dongle->requestsWithCode(RequestCode::GetDmxSlot).size(), 1);
    // Every slot read and kept lands in place; nothing beyond slot 133 is kept.
    const int kept = qMin(reads.last() + 7, CommandPacket::BufferSize);
    for (int slot = 0; slot < CommandPacket::BufferSize; ++slot)
        QCOMPARE(int(usbd.dmxInBuffer[slot]), slot < kept ? int(quint8(frame[slot])) : 0xEE);
    QVERIFY(std::equal(std::begin(usbd.packetBuffer), std::end(usbd.packetBuffer), packetBefore));
}

void TstUsbdDmx::oldFirmwareIsReadyAtOnce()
{
    DongleBench bench;
    prepare(bench, replyFrame(4, 6), 1);
    const qint64 slept = bench.clock.sleptMs();
    QCOMPARE(bench.usbd->swapDmxInBufferAndWait(), 1);
    QCOMPARE(bench.clock.sleptMs() - slept, qint64(10));
    QCOMPARE(vendorCodes(*dongle), QList<int>({ RequestCode::SwapDmxInBuffer }));
}

void TstUsbdDmx::readinessWaitTimesOut()
{
    DongleBench bench;
    prepare(bench, QByteArray());
    // The unit never answers: the swapped-in frame never becomes ready.
    LogCapture log;
    qint64 started = bench.clock.nowMs();
    QCOMPARE(bench.usbd->swapDmxInBufferAndWait(3000), 0);
    QVERIFY(log.contains(QStringLiteral("Usbd: swapDmxInBufferAndWait: timed out")));
    // 3000 ms on the clock, the requests' own time included: with the sim's
    // 1 ms per exchange a few polls fewer than 300.
    const int quickPolls = dongle->requestsWithCode(RequestCode::DmxInBufferReady).size();
    QVERIFY2(quickPolls > 250 && quickPolls < 300, qPrintable(QString::number(quickPolls)));
    QVERIFY(bench.clock.nowMs() - started >= 3000);
    QVERIFY(bench.clock.nowMs() - started <= 3000 + 2 * 10 + 2);

    // A slow dongle (40 ms an exchange) does not stretch the wait to 300 polls.
    dongle->clearRequests();
    dongle->setTransferCostMs(40);
    started = bench.clock.nowMs();
    QCOMPARE(bench.usbd->swapDmxInBufferAndWait(3000), 0);
    QVERIFY(dongle->requestsWithCode(RequestCode::DmxInBufferReady).size() <= 61);
    QVERIFY(bench.clock.nowMs() - started <= 3000 + 10 + 40 + 10);
    dongle->setTransferCostMs(1);

    // A time-out that is no multiple of the poll period still ends.
    dongle->clearRequests();
    QCOMPARE(bench.usbd->swapDmxInBufferAndWait(25), 0);
    QCOMPARE(dongle->requestsWithCode(RequestCode::DmxInBufferReady).size(), 2);

    log.clear();
    QCOMPARE(bench.usbd->getDmxInBuffer(), 0);
    QVERIFY(log.contains(QStringLiteral("Usbd: getDmxInBuffer: wait timed out")));
}

// A failed request while the frame is fetched is no frame: stale bytes must not
// pass for the unit's reply.
void TstUsbdDmx::failedReadsAreNoFrame_data()
{
    QTest::addColumn<int>("failingCode");
    QTest::addColumn<int>("readinessPolls");
    QTest::newRow("readiness") << RequestCode::DmxInBufferReady << 1;
    QTest::newRow("length") << RequestCode::GetDmxSlot << 2;
    QTest::newRow("bulk") << RequestCode::GetDmxSlotBulk << 2;
}

void TstUsbdDmx::failedReadsAreNoFrame()
{
    QFETCH(int, failingCode);
    QFETCH(int, readinessPolls);

    DongleBench bench;
    prepare(bench, replyFrame(40, 60));
    Usbd &usbd = *bench.usbd;
    QSignalSpy errors(&usbd, &Usbd::errorEvent);
    std::fill(std::begin(usbd.dmxInBuffer), std::end(usbd.dmxInBuffer), 0x11);

    dongle->failures().failCode(failingCode, 1);
    // The frame needs a moment on the dongle: one "not ready" answer first.
    QCOMPARE(usbd.getDmxInBuffer(), 0);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("USBINTERACT1"));
    QCOMPARE(dongle->requestsWithCode(RequestCode::DmxInBufferReady).size(), readinessPolls);
    QVERIFY(dongle->requestsWithCode(RequestCode::GetDmxSlotBulk).size() <= 1);

    // The next read works again.
    QCOMPARE(usbd.getDmxInBuffer(), 1);
    QCOMPARE(int(usbd.dmxInBuffer[2]), 40);
}

void TstUsbdDmx::defaultBufferLeavesOtherSlotsAlone()
{
    DongleBench bench;
    prepare(bench, QByteArray());
    Usbd &usbd = *bench.usbd;
    for (int slot = 0; slot < 10; ++slot)
        usbd.setDmxSlot(slot, 0x90 + slot);
    dongle->clearRequests();
    QSignalSpy deployed(&usbd, &Usbd::dmxDeployed);
    const qint64 slept = bench.clock.sleptMs();

    usbd.defaultBufferToDmx();
    QCOMPARE(vendorCodes(*dongle), QList<int>({ 1, 1, 1, 1, 1, RequestCode::SwapDmxOutBuffer }));
    QCOMPARE(dongle->transmittedFrame().left(10).toHex(),
        QByteArray("900104"
                   "6e2102"
                   "96979899"));
    QCOMPARE(deployed.count(), 1);
    // No pauses between the slot writes, 20 ms after the swap.
    QCOMPARE(bench.clock.sleptMs() - slept, qint64(20));
}

void TstUsbdDmx::slotWritesOfFirmware03Build1_data()
{
    QTest::addColumn<int>("build");
    QTest::addColumn<int>("sentSlot");
    QTest::newRow("0.3.1 counts from one") << 1 << 4;
    QTest::newRow("0.3.2") << 2 << 5;
}

void TstUsbdDmx::slotWritesOfFirmware03Build1()
{
    QFETCH(int, build);
    QFETCH(int, sentSlot);

    DongleBench bench;
    SimDongle *v2 = bench.addDongle(Generation::V2);
    v2->setFirmwareVersion(0, 3, build);
    Usbd &usbd = bench.start();
    QVERIFY(bench.openDongle());
    v2->clearRequests();

    usbd.setDmxSlot(5, 0x42);
    QCOMPARE(v2->requestsWithCode(RequestCode::SetDmxSlot).first().dataB, sentSlot);
    // Either way the value lands in DMX slot 5 of that firmware.
    QCOMPARE(v2->outputBuffer().at(5), char(0x42));
}

void TstUsbdDmx::singleSlotReads()
{
    DongleBench bench;
    const QByteArray frame = replyFrame(30, 40);
    prepare(bench, frame);
    Usbd &usbd = *bench.usbd;
    usbd.swapDmxInBufferAndWait();
    std::fill(std::begin(usbd.dmxInBuffer), std::end(usbd.dmxInBuffer), 0);

    QCOMPARE(usbd.direct_getDmxSlot(7), int(quint8(frame[7])));
    QCOMPARE(int(usbd.dmxInBuffer[7]), 0);
    usbd.getDmxSlot(7);
    QCOMPARE(int(usbd.dmxInBuffer[7]), int(quint8(frame[7])));
    // Slots beyond the kept ones are asked but not stored.
    usbd.getDmxSlot(300);
    QCOMPARE(dongle->requestsWithCode(RequestCode::GetDmxSlot).last().dataB, 300);

    quint8 chunk[7] = {};
    QCOMPARE(usbd.direct_getDmxSlotBulk(14, chunk), 0);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(chunk), 7), frame.mid(14, 7));
    // The buffer numbers pick the dongle's buffers; 3 is the current input frame.
    QCOMPARE(usbd.getDongleBufferSlot(3, 9), int(quint8(frame[9])));
}

QTEST_GUILESS_MAIN(TstUsbdDmx)
#include "tst_usbd_dmx.moc"
