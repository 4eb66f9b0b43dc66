// Unit command packets against simulated units: the bytes on the wire, the
// reply check, the retry rule of runDmxCommand and the catalogue round trip.
#include "tst_usbd_bench.h"

#include "usbd/requestcode.h"

#include <QSignalSpy>
#include <QtTest>

using Generation = SimDongle::Generation;

namespace {
// The slots written by setDmxSlot requests since the log was cleared, as bytes.
QByteArray writtenSlots(const SimDongle &dongle, QList<int> *slotNumbers = nullptr)
{
    // Slot values come from dataA and slot numbers from dataB, in the order the requests were
    // logged, so the bytes read back as the packet as it went on the wire.
    QByteArray bytes;
    for (const SimRequest &r : dongle.requestsWithCode(RequestCode::SetDmxSlot)) {
        bytes.append(char(r.dataA));
        if (slotNumbers)
            slotNumbers->append(r.dataB);
    }
    return bytes;
}

// Each SwapDmxOutBuffer request sends the written slots once, so this counts transmissions, which
// are the attempts of runDmxCommand.
int sends(const SimDongle &dongle)
{
    return dongle.requestsWithCode(RequestCode::SwapDmxOutBuffer).size();
}
} // namespace

class TstUsbdPackets : public QObject
{
    Q_OBJECT

private slots:
    void protocol1QueryBytes_data();
    void protocol1QueryBytes();
    void protocol0QueryWritesSixSlotsAndTriesOnce();
    void retriesUpToTenAttempts_data();
    void retriesUpToTenAttempts();
    void checkIntegrity_data();
    void checkIntegrity();
    void longPacketsCarryTheirChecksum();
    void crc16Xmodem_data();
    void crc16Xmodem();
    void everyCatalogueQueryRoundTrips_data();
    void everyCatalogueQueryRoundTrips();

private:
    SimDongle *attach(DongleBench &bench, Generation generation, const SimUnitModel &model);
    // Set by attach to the unit cabled to the dongle; only tests that call attach use it, and only
    // while their bench lives.
    SimUnit *unit = nullptr;
};

// The dongle and unit are added before start so Usbd finds them on its first scan. A failed open
// or unit attach yields nullptr, which callers check with QVERIFY. The request log is cleared last
// so startup traffic does not count in the tests.
SimDongle *TstUsbdPackets::attach(
    DongleBench &bench, Generation generation, const SimUnitModel &model)
{
    SimDongle *dongle = bench.addDongle(generation);
    unit = bench.cableUnit(dongle, model);
    bench.start();
    if (!bench.openDongle() || !bench.attachUnit())
        return nullptr;
    dongle->clearRequests();
    return dongle;
}

void TstUsbdPackets::protocol1QueryBytes_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("packet");
    // start code, sub-start, length, manufacturer id, command, checksum high, low
    QTest::newRow("command 12") << 12 << QByteArray::fromHex("cc 01 06 6e 21 0c 01 6e");
    // Same header with command 0x12: 366 - 12 + 18 = 372 = 0x0174.
    QTest::newRow("command 18") << 18 << QByteArray::fromHex("cc 01 06 6e 21 12 01 74");
}

void TstUsbdPackets::protocol1QueryBytes()
{
    QFETCH(int, command);
    QFETCH(QByteArray, packet);

    DongleBench bench;
    SimDongle *dongle = attach(bench, Generation::V2, SimUnitModel::full(1));
    QVERIFY(dongle);
    Usbd &usbd = *bench.usbd;
    QCOMPARE(usbd.protocolVersion, 1);
    // Read after attach, so sleeps during startup are left out of the timing check below.
    const qint64 slept = bench.clock.sleptMs();

    // On success runDmxCommand returns the command echoed in the reply.
    QCOMPARE(usbd.runDmxCommand(command), command);
    QList<int> slotNumbers;
    QCOMPARE(writtenSlots(*dongle, &slotNumbers).toHex(' '), packet.toHex(' '));
    QCOMPARE(slotNumbers, QList<int>({ 0, 1, 2, 3, 4, 5, 6, 7 }));
    QCOMPARE(sends(*dongle), 1);
    // The unit must receive exactly the bytes that were written, checksum included.
    QCOMPARE(unit->receivedPackets().last().toHex(' '), packet.toHex(' '));
    // Eight slot writes with 10 ms each, 20 ms after the swap, 10 ms before the
    // first readiness poll, 10 ms before the reads: at least 120 ms.
    QVERIFY(bench.clock.sleptMs() - slept >= 120);
}

void TstUsbdPackets::protocol0QueryWritesSixSlotsAndTriesOnce()
{
    DongleBench bench;
    SimDongle *dongle = attach(bench, Generation::V2, SimUnitModel::legacy());
    QVERIFY(dongle);
    Usbd &usbd = *bench.usbd;
    QCOMPARE(usbd.protocolVersion, 0);

    QCOMPARE(usbd.runDmxCommand(4), 4);
    QList<int> slotNumbers;
    // Protocol 0 carries no checksum: length 4 plus the two leading slots gives six slot writes.
    QCOMPARE(writtenSlots(*dongle, &slotNumbers).toHex(' '), QByteArray("cc 01 04 6e 21 04"));
    QCOMPARE(slotNumbers, QList<int>({ 0, 1, 2, 3, 4, 5 }));

    // A unit that does not answer: one try, then 254.
    unit->setSilent(true);
    dongle->clearRequests();
    // 254 marks a missing reply; protocol 0 does not retry, so there is one send.
    QCOMPARE(usbd.runDmxCommand(4), 254);
    QCOMPARE(sends(*dongle), 1);
    QCOMPARE(writtenSlots(*dongle).size(), 6);
}

void TstUsbdPackets::retriesUpToTenAttempts_data()
{
    QTest::addColumn<int>("badReplies");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("attempts");
    // A bad checksum counts as a failed attempt and the packet is resent; ten bad replies end with
    // 255, ten silent attempts with 254.
    QTest::newRow("good at once") << 0 << false << 12 << 1;
    QTest::newRow("nine bad, then good") << 9 << false << 12 << 10;
    QTest::newRow("ten bad") << 10 << false << 255 << 10;
    QTest::newRow("no reply") << 0 << true << 254 << 10;
}

void TstUsbdPackets::retriesUpToTenAttempts()
{
    QFETCH(int, badReplies);
    QFETCH(bool, silent);
    QFETCH(int, result);
    QFETCH(int, attempts);

    DongleBench bench;
    SimDongle *dongle = attach(bench, Generation::V3, SimUnitModel::full(2));
    QVERIFY(dongle);
    Usbd &usbd = *bench.usbd;
    // The unit answers its first badReplies queries with a wrong checksum, then correctly.
    unit->setBadChecksumReplies(badReplies);
    unit->setSilent(silent);
    // Captures only log lines from here on, so startup output does not count.
    LogCapture log;

    QCOMPARE(usbd.runDmxCommand(12), result);
    QCOMPARE(sends(*dongle), attempts);
    // The whole packet goes out again on every attempt.
    QCOMPARE(writtenSlots(*dongle).size(), 8 * attempts);
    // One error line per bad reply checked, capped at ten because there are at most ten attempts.
    QCOMPARE(log.count(QStringLiteral("Checksum Error!")), qMin(badReplies, 10));
    // The command log line appears once per call, not once per attempt.
    QCOMPARE(log.count(QStringLiteral("Usbd: runDmxCommand P1: 12")), 1);
}

void TstUsbdPackets::checkIntegrity_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("passes");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("query reply") << QByteArray::fromHex("cc 01 06 6e 21 0c 01 6e") << 1
                                 << "Checksum OK! 016e";
    QTest::newRow("wrong low byte")
        << QByteArray::fromHex("cc 01 06 6e 21 0c 01 6f") << 0 << "Checksum Error! 016e";
    // Length 0: the sum is 0 and is compared with slots 0 and 1.
    QTest::newRow("length 0, zero slots")
        << QByteArray::fromHex("00 00 00") << 1 << "Checksum OK! 0000";
    QTest::newRow("length 0, header")
        << QByteArray::fromHex("cc 01 00") << 0 << "Checksum Error! 0000";
    // Checksum slots 132 and 133 are the last ones kept.
    QByteArray last(134, '\0');
    last[2] = char(132);
    last[131] = 0x05;
    last[132] = 0x00;
    last[133] = char(132 + 5);
    QTest::newRow("length 132") << last << 1 << "Checksum OK! 0089";
    // Length 133 puts the low checksum byte past the kept slots: the check fails
    // without reading it (the slots after dmxInBuffer hold a matching byte).
    QByteArray beyond(134, '\0');
    // The sum is 133 = 0x0085; the high byte at slot 133 is 0 and matches, while the low byte
    // would sit at slot 134.
    beyond[2] = char(133);
    beyond[133] = 0x00;
    QTest::newRow("length 133") << beyond << 0 << "Checksum Error! 0085";
    QByteArray huge(134, '\0');
    // The sum is 255 = 0x00ff and the checksum lies far past the kept slots, so the check fails.
    huge[2] = char(255);
    QTest::newRow("length 255") << huge << 0 << "Checksum Error! 00ff";
}

void TstUsbdPackets::checkIntegrity()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, passes);
    QFETCH(QString, logLine);

    DongleBench bench;
    Usbd &usbd = bench.start();
    // Cleared first so bytes of an earlier frame cannot take part in the sum.
    std::fill(std::begin(usbd.dmxInBuffer), std::end(usbd.dmxInBuffer), 0);
    std::copy(frame.begin(), frame.end(), std::begin(usbd.dmxInBuffer));
    // Whatever follows the kept slots must not take part.
    usbd.packetBuffer[0] = 0x85;
    LogCapture log;
    QCOMPARE(usbd.checkIntegrity(), passes);
    // Exactly one log line per check: OK or Error, then the computed sum as four hex digits.
    QCOMPARE(log.lines(), QStringList({ logLine }));
}

void TstUsbdPackets::longPacketsCarryTheirChecksum()
{
    DongleBench bench;
    SimDongle *dongle = attach(bench, Generation::V2, SimUnitModel::full(2));
    QVERIFY(dongle);
    Usbd &usbd = *bench.usbd;

    // A label packet as the window lays it: length 38, command 25.
    const QByteArray label = QByteArray("Stage left rig").leftJustified(32, '\0');
    const unsigned char header[] = { 0xCC, 0x01, 38, 0x6E, 0x21, 25 };
    std::copy(std::begin(header), std::end(header), std::begin(usbd.packetBuffer));
    std::copy(label.begin(), label.end(), std::begin(usbd.packetBuffer) + 6);
    // The checksum is appended at slots 38 and 39, giving 40 slot writes.
    QCOMPARE(usbd.sendPacketWithCRC(), 0);
    QCOMPARE(writtenSlots(*dongle).size(), 40);
    // The unit parsed the packet, so the label reached its working settings unchanged.
    QCOMPARE(unit->workingSettings().label, label);
    QCOMPARE(unit->receivedCommands().last(), 25);

    // Protocol 0 packets go out unchanged: L + 2 slots, no checksum.
    dongle->clearRequests();
    // Length 5 gives seven slots, 0xcc through 0x33.
    const unsigned char legacy[] = { 0xCC, 0x01, 5, 0x6E, 0x21, 1, 0x33 };
    std::copy(std::begin(legacy), std::end(legacy), std::begin(usbd.packetBuffer));
    usbd.sendPacket();
    QCOMPARE(writtenSlots(*dongle).toHex(' '), QByteArray("cc 01 05 6e 21 01 33"));

    // A length whose checksum would fall outside the packet buffer is refused.
    dongle->clearRequests();
    // Length 133 would place the checksum at slots 133 and 134.
    usbd.packetBuffer[2] = 133;
    QCOMPARE(usbd.sendPacketWithCRC(), -1);
    // sendPacket with this length writes nothing either; the empty log covers both calls.
    usbd.sendPacket();
    QVERIFY(dongle->requests().isEmpty());
}

void TstUsbdPackets::crc16Xmodem_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("crc");
    // "123456789" is the usual CRC check input and 0x31C3 its XMODEM value.
    QTest::newRow("check string") << QByteArray("123456789") << 0x31C3;
    QTest::newRow("high bytes") << QByteArray::fromHex("ff8001") << 0xC4DA;
    QTest::newRow("nothing") << QByteArray() << 0;
}

void TstUsbdPackets::crc16Xmodem()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, crc);

    DongleBench bench;
    Usbd &usbd = bench.start();
    // Preset to a non-zero value so each row shows that CRC16C_reset clears it; the empty row then
    // reads 0.
    usbd.crc = 0x1234;
    usbd.CRC16C_reset();
    for (char byte : bytes)
        usbd.CRC16C_addByte(static_cast<signed char>(byte));
    QCOMPARE(int(usbd.crc), crc);
}

void TstUsbdPackets::everyCatalogueQueryRoundTrips_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QList<int>>("commands");
    // Protocol 1 queries; protocol 2 adds command 30, and protocol 0 is asked only 2 and 4.
    const QList<int> protocol1 = { 9, 10, 12, 14, 16, 18, 20, 22, 24, 40 };
    for (Generation generation : { Generation::V2, Generation::V3 }) {
        const char *name = generation == Generation::V2 ? "v2" : "v3";
        QTest::addRow("%s protocol 0", name) << int(generation) << 0 << QList<int>({ 2, 4 });
        QTest::addRow("%s protocol 1", name) << int(generation) << 1 << protocol1;
        QTest::addRow("%s protocol 2", name)
            << int(generation) << 2 << (QList<int>(protocol1) << 30);
    }
}

void TstUsbdPackets::everyCatalogueQueryRoundTrips()
{
    QFETCH(int, generation);
    QFETCH(int, protocol);
    QFETCH(QList<int>, commands);

    DongleBench bench;
    const SimUnitModel model
        = protocol == 0 ? SimUnitModel::legacy() : SimUnitModel::full(protocol);
    SimDongle *dongle = attach(bench, Generation(generation), model);
    QVERIFY(dongle);
    Usbd &usbd = *bench.usbd;
    QCOMPARE(usbd.protocolVersion, protocol);

    for (int command : commands) {
        // Cleared per command so sends counts that command alone.
        dongle->clearRequests();
        QCOMPARE(usbd.runDmxCommand(command), command);
        QCOMPARE(sends(*dongle), 1);
        // The command slot of the reply echoes the query.
        QCOMPARE(int(usbd.dmxInBuffer[CommandPacket::SlotCommand]), command);
        if (protocol >= 1)
            QCOMPARE(usbd.checkIntegrity(), 1);
    }
    QCOMPARE(
        unit->receivedCommands().mid(unit->receivedCommands().size() - commands.size()), commands);
}

QTEST_GUILESS_MAIN(TstUsbdPackets)
#include "tst_usbd_packets.moc"
