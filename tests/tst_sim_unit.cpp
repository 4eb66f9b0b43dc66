/*
 * Checks the simulated radio unit by talking to it only in DMX frames and pipe bytes, as the PC
 * side would. The helpers build a command packet the way the PC lays it out and check a reply's
 * length and checksum. Each test builds a SimUnit from a SimUnitModel and a VirtualClock, sends it
 * packets through receiveDmx, and reads back the frame it is now transmitting. Time passes only
 * when a test advances the clock, so uptime and the bootloader window move in exact steps.
 */
#include "sim/simunit.h"
#include "sim/virtualclock.h"

#include <QtTest>

namespace {
// A command packet as the PC lays it into DMX slots; protocol 1 and later add
// the additive checksum of slots 0..L-1, high byte first.
QByteArray packet(int command, const QByteArray &payload = QByteArray(), bool checksum = true)
{
    // For every packet the length slot comes out as the frame size minus 2. Command 9 with
    // checksum gives 8 slots with length 6; without checksum it gives 6 slots with length 4.
    QByteArray p;
    p.append(char(0xCC)).append(char(0x01)); // start code, sub-start code
    const int slotCount = 6 + payload.size();
    p.append(char(checksum ? slotCount : slotCount - 2)); // length
    p.append(char(0x6E)).append(char(0x21)); // manufacturer id
    p.append(char(command)).append(payload);
    // Worked example for command 9: 0xCC+0x01+0x06+0x6E+0x21+0x09 = 363 = 0x016B, so slots 6 and 7
    // become 0x01 and 0x6B.
    if (checksum) {
        quint16 sum = 0;
        // The sum is kept in 16 bits, so a long packet wraps modulo 65536 just as the unit's sum
        // does.
        for (char c : p)
            sum = quint16(sum + quint8(c));
        p.append(char(sum >> 8)).append(char(sum));
    }
    return p;
}

// Reads a slot as unsigned, so bytes of 0x80 and above compare as 128..255 rather than as negative
// chars.
quint8 at(const QByteArray &frame, int slot)
{
    return quint8(frame.at(slot));
}

// Sums slots 0..length-1 and compares the result with the big-endian pair at slots length and
// length+1. The frame must also end right after that pair, so a frame with trailing slots fails
// the check.
bool checksumMatches(const QByteArray &frame)
{
    const int length = at(frame, 2);
    quint16 sum = 0;
    for (int i = 0; i < length; ++i)
        sum = quint16(sum + at(frame, i));
    return frame.size() == length + 2 && sum == (at(frame, length) << 8 | at(frame, length + 1));
}

// Returns whatever the unit is transmitting after the packet. If the packet was ignored, that is
// the previous reply, or an empty frame when the unit is silent.
QByteArray ask(SimUnit &unit, int command, bool checksum = true)
{
    unit.receiveDmx(packet(command, QByteArray(), checksum));
    return unit.transmittedFrame();
}
} // namespace

class TestSimUnit : public QObject
{
    Q_OBJECT

private slots:
    void repliesHaveTheirLengthEchoAndChecksum_data();
    void repliesHaveTheirLengthEchoAndChecksum();
    void deviceInfoIsLaidOutSlotBySlot();
    void capabilitiesLengthTellsTheEnable58Setting();
    void protocolZeroStatusAndHopTableCarryNoChecksum();
    void statusFrameOfLaterProtocolsCarriesTheVersion();
    void setCommandsChangeWorkingSettingsAndStoreSurvivesPowerCycle();
    void protocolOneTakesTheModeAsListPosition_data();
    void protocolOneTakesTheModeAsListPosition();
    void packetWithBadChecksumIsIgnored();
    void liveDataCountsTheUptime();
    void replyFaults();
    void rebootEntersTheBootloaderUntilItsWindowEnds();
    void bootloaderListensOnlyWhilePoweredAndInItsWindow();
};

void TestSimUnit::repliesHaveTheirLengthEchoAndChecksum_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("length");
    // Each row gives the length slot the reply must carry. The frame is therefore length + 2 slots
    // long, with the checksum in the last two.
    QTest::newRow("capabilities") << 9 << 20;
    QTest::newRow("device info") << 10 << 62;
    QTest::newRow("settings") << 12 << 17;
    QTest::newRow("2.4 GHz mask") << 14 << 23;
    QTest::newRow("5.8 GHz mask") << 16 << 23;
    QTest::newRow("hop table") << 18 << 90;
    QTest::newRow("adaptive mask") << 20 << 22;
    QTest::newRow("radio id") << 22 << 10;
    QTest::newRow("device label") << 24 << 38;
    QTest::newRow("live data") << 30 << 10;
    QTest::newRow("store") << 40 << 6;
}

void TestSimUnit::repliesHaveTheirLengthEchoAndChecksum()
{
    QFETCH(int, command);
    QFETCH(int, length);
    VirtualClock clock;
    SimUnit unit(SimUnitModel::full(2), &clock);
    const QByteArray reply = ask(unit, command);
    // Besides its own length and checksum, every reply repeats the start codes and manufacturer id
    // of the request and echoes the command in slot 5.
    QCOMPARE(reply.left(2), QByteArray("\xCC\x01"));
    QCOMPARE(int(at(reply, 2)), length);
    QCOMPARE(reply.mid(3, 2), QByteArray("\x6E\x21"));
    QCOMPARE(int(at(reply, 5)), command);
    QVERIFY(checksumMatches(reply));
}

void TestSimUnit::deviceInfoIsLaidOutSlotBySlot()
{
    VirtualClock clock;
    SimUnitModel model = SimUnitModel::full(2);
    model.firmwareMajor = 2;
    model.firmwareMinor = 1;
    model.firmwareBuild = 701;
    model.bootloaderMajor = 0;
    model.bootloaderMinor = 0;
    model.bootloaderBuild = 0;
    model.modelName = "K8X Mini";
    model.addonBoardCode = 4;
    SimUnit unit(model, &clock);
    const QByteArray r = ask(unit, 10);
    // Apart from the fields set above, these slots come from the defaults of
    // SimUnitModel::full(2).
    QCOMPARE(r.mid(6, 5).toHex(), QByteArray("001a2b3c4d")); // serial number
    QCOMPARE(r.mid(11, 4).toHex(), QByteArray("001e9705")); // MCU signature
    QCOMPARE(r.mid(15, 4).toHex(), QByteArray("4b385801")); // code id
    QCOMPARE(r.mid(19, 4).toHex(), QByteArray("020102bd")); // firmware 2.1.701, build big-endian
    QCOMPARE(r.mid(23, 4).toHex(), QByteArray("00000000")); // bootloader unknown
    QCOMPARE(int(at(r, 27)), model.hardwareVersion);
    // The name length slot is the byte count of modelName, and the name follows at slot 29.
    QCOMPARE(int(at(r, 28)), 8); // model name length
    QCOMPARE(r.mid(29, 8), QByteArray("K8X Mini"));
    QCOMPARE(int(at(r, 61)), 4); // add-on board
}

void TestSimUnit::capabilitiesLengthTellsTheEnable58Setting()
{
    VirtualClock clock;
    SimUnitModel model = SimUnitModel::full(1);
    model.hasEnable58Setting = false;
    model.hasAdaptiveMask = false;
    model.capabilitySlot8 = 0x77;
    SimUnit unit(model, &clock);
    const QByteArray r = ask(unit, 9);
    // With hasEnable58Setting cleared, the reply carries 19 as its length.
    QCOMPARE(int(at(r, 2)), 19);
    // Slots 6..16: 2.4, two opaque bytes, 5.8, RDM, hop, adaptive, radio id, label,
    // auto reboot, add-on board.
    QCOMPARE(r.mid(6, 11).toHex(),
        QByteArray("01007701010100010101"
                   "01"));
    QVERIFY(checksumMatches(r));
}

void TestSimUnit::protocolZeroStatusAndHopTableCarryNoChecksum()
{
    VirtualClock clock;
    SimUnit unit(SimUnitModel::legacy(), &clock);
    // The dongle's default output: a protocol-0 status query.
    const QByteArray status = ask(unit, 2, false);
    // No checksum follows, so the size is exactly length + 2, as with packet() called with
    // checksum false.
    QCOMPARE(int(at(status, 2)), 21); // slots 0..22
    QCOMPARE(status.size(), 23);
    QCOMPARE(status.mid(6, 11).toHex(), QByteArray("0100000000000000000008"));
    QCOMPARE(status.mid(17, 5), QByteArray(5, '\0'));
    QCOMPARE(int(at(status, 22)), 2); // power index

    const QByteArray hop = ask(unit, 4, false);
    QCOMPARE(int(at(hop, 2)), 88); // slots 0..89
    QCOMPARE(hop.size(), 90);
    // The hop-table reply still echoes its command in slot 5, even though it has no checksum.
    QCOMPARE(int(at(hop, 5)), 4);

    // Command 1: legacy mask and power, length 21 without checksum.
    QByteArray mask(16, '\0');
    mask[0] = 0x01;
    mask[10] = 0x08;
    // The payload is 16 mask slots plus one power slot.
    unit.receiveDmx(packet(1, mask + QByteArray(1, 3), false));
    // Only the first 11 of the 16 mask slots end up in mask24, and they match the status frame's
    // mask above.
    QCOMPARE(unit.workingSettings().mask24.toHex(), QByteArray("0100000000000000000008"));
    QCOMPARE(int(unit.workingSettings().power24), 3);
}

void TestSimUnit::statusFrameOfLaterProtocolsCarriesTheVersion()
{
    // The query itself goes out without a checksum, yet from protocol 1 on the reply is longer,
    // puts the protocol number in slot 23 and is checksummed.
    for (int protocol : { 1, 2 }) {
        VirtualClock clock;
        SimUnit unit(SimUnitModel::full(protocol), &clock);
        const QByteArray status = ask(unit, 2, false);
        QVERIFY(at(status, 2) > 22);
        QCOMPARE(int(at(status, 23)), protocol);
        QVERIFY(checksumMatches(status));
    }
}

void TestSimUnit::setCommandsChangeWorkingSettingsAndStoreSurvivesPowerCycle()
{
    VirtualClock clock;
    SimUnitModel model = SimUnitModel::full(1);
    // With no boot window, the unit answers DMX commands at once after powerCycle.
    model.bootWindowMs = 0; // straight into the application after power-on
    SimUnit unit(model, &clock);
    // This snapshot is taken before any set command, so it holds the model's stored settings.
    const SimUnitSettings factory = unit.storedSettings();

    QByteArray settings(11, '\0'); // slots 6..16
    settings[0] = 1; // direction
    settings[2] = 3; // protocol 1: the mode's list position (K8X 5.8GHz)
    settings[3] = 0; // adaptive hopping off
    settings[4] = char(0x99); // opaque slot 10
    settings[6] = 1; // downstream RDM
    settings[7] = 1; // pin 10 (protocol 1)
    settings[8] = 0; // 5.8 GHz off
    unit.receiveDmx(packet(13, settings));
    // The label payload is padded with zeros to 32 slots.
    unit.receiveDmx(packet(25, QByteArray("Truss 3").leftJustified(32, '\0')));

    const QByteArray read = ask(unit, 12);
    // The mode comes back as its mode byte, 5.
    QCOMPARE(read.mid(6, 9).toHex(), QByteArray("010005009900010100"));
    QCOMPARE(ask(unit, 24).mid(6, 7), QByteArray("Truss 3"));
    // Commands 13 and 25 change only the working settings; the stored copy is untouched until
    // command 40.
    QCOMPARE(unit.storedSettings(), factory);

    // Without command 40 a power cycle brings the stored settings back.
    unit.powerCycle();
    QCOMPARE(unit.workingSettings(), factory);

    unit.receiveDmx(packet(13, settings));
    // The store reply echoes 40 in slot 5, and storeCount counts each store.
    QCOMPARE(int(at(ask(unit, 40), 5)), 40);
    QCOMPARE(unit.storeCount(), 1);
    unit.powerCycle();
    // Only the settings are written again before the store, so only they are checked after the
    // second power cycle.
    QCOMPARE(ask(unit, 12).mid(6, 9).toHex(), QByteArray("010005009900010100"));
}

void TestSimUnit::protocolOneTakesTheModeAsListPosition_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("has58GHz");
    QTest::addColumn<int>("slot8"); // written with command 13
    QTest::addColumn<int>("reported"); // slot 8 of the reply to command 12
    // The unit starts with mode byte 3 (K8 Compatibility Mode).
    QTest::newRow("protocol 1, K7") << 1 << true << 0 << 0;
    QTest::newRow("protocol 1, K8") << 1 << true << 1 << 2;
    QTest::newRow("protocol 1, K8X 2.4GHz") << 1 << true << 2 << 4;
    QTest::newRow("protocol 1, K8X 5.8GHz") << 1 << true << 3 << 5;
    // Without 5.8 GHz the list is shorter, so position 3 lies past its end and the mode keeps its
    // starting value 3.
    QTest::newRow("protocol 1, 2.4 GHz only, past the list") << 1 << false << 3 << 3;
    QTest::newRow("protocol 1, past the list") << 1 << true << 9 << 3;
    // Protocol 2 stores slot 8 as the mode byte unchanged.
    QTest::newRow("protocol 2 takes the mode byte") << 2 << true << 1 << 1;
}

void TestSimUnit::protocolOneTakesTheModeAsListPosition()
{
    QFETCH(int, protocol);
    QFETCH(bool, has58GHz);
    QFETCH(int, slot8);
    VirtualClock clock;
    SimUnitModel model = SimUnitModel::full(protocol);
    model.has58GHz = has58GHz;
    // The starting mode is fixed here, so an ignored position is visible as a reported 3.
    model.settings.radioMode = 3;
    SimUnit unit(model, &clock);
    QByteArray settings(11, '\0'); // slots 6..16
    // Only slot 8 is set; the other settings slots stay 0.
    settings[2] = char(slot8);
    unit.receiveDmx(packet(13, settings));
    QTEST(int(at(ask(unit, 12), 8)), "reported");
}

void TestSimUnit::packetWithBadChecksumIsIgnored()
{
    VirtualClock clock;
    SimUnit unit(SimUnitModel::full(2), &clock);
    // The reply to 22 is what must still be on the line after the bad packet.
    const QByteArray before = ask(unit, 22);
    QByteArray bad = packet(9);
    // Slot 7 is the low checksum byte of the 8-slot command-9 packet, so only the checksum is now
    // wrong.
    bad[7] = char(bad[7] + 1);
    unit.receiveDmx(bad);
    QCOMPARE(unit.transmittedFrame(), before);
    QCOMPARE(unit.ignoredPackets(), 1);
    // The rejected packet does not count as a received command.
    QCOMPARE(unit.receivedCommands(), QList<int>({ 22 }));
}

void TestSimUnit::liveDataCountsTheUptime()
{
    VirtualClock clock;
    SimUnitModel model = SimUnitModel::full(2);
    model.uptimeAtPowerOnSeconds = 90061; // 1 day, 01:01:01
    SimUnit unit(model, &clock);
    // 90061 seconds is written big-endian in slots 6..9.
    QCOMPARE(ask(unit, 30).mid(6, 4).toHex(), QByteArray("00015fcd"));
    // After 2.5 s of virtual time the counter shows two more seconds, 90063. The transmitted frame
    // is rebuilt with the new value and a fresh checksum, with no new request.
    clock.advance(2500);
    const QByteArray later = unit.transmittedFrame();
    QCOMPARE(later.mid(6, 4).toHex(), QByteArray("00015fcf"));
    QVERIFY(checksumMatches(later));
}

void TestSimUnit::replyFaults()
{
    VirtualClock clock;
    SimUnit unit(SimUnitModel::full(2), &clock);
    // The count applies only to the next reply, so the second read has a good checksum again.
    unit.setBadChecksumReplies(1);
    QVERIFY(!checksumMatches(ask(unit, 12)));
    QVERIFY(checksumMatches(ask(unit, 12)));

    unit.setWrongEchoReplies(1);
    const QByteArray wrong = ask(unit, 12);
    // The wrong echo is 13 for a request of 12, and its checksum is still valid, so only the echo
    // check can catch it.
    QCOMPARE(int(at(wrong, 5)), 13);
    QVERIFY(checksumMatches(wrong));

    // A silent unit sends no frame at all, rather than an empty one.
    unit.setSilent(true);
    QVERIFY(ask(unit, 12).isEmpty());
    QVERIFY(!unit.isTransmitting());
}

void TestSimUnit::rebootEntersTheBootloaderUntilItsWindowEnds()
{
    VirtualClock clock;
    SimUnit unit(SimUnitModel::full(2), &clock);
    // Command 42 with payload byte 10 puts the unit into its bootloader, where it stops
    // transmitting DMX.
    unit.receiveDmx(packet(42, QByteArray(1, 10)));
    QCOMPARE(unit.mode(), SimUnit::Mode::Bootloader);
    QVERIFY(!unit.isTransmitting());
    // The full protocol-2 model answers 0x07 to 0x02, where the legacy model in the next test
    // answers 0x06.
    QCOMPARE(unit.pipeIn(QByteArray(1, 0x02)), QByteArray(1, 0x07));
    // The clock moves 2000 ms without any pipe traffic, which ends the window, and the unit
    // returns to its application.
    clock.advance(2000);
    QCOMPARE(unit.mode(), SimUnit::Mode::Application);
}

void TestSimUnit::bootloaderListensOnlyWhilePoweredAndInItsWindow()
{
    VirtualClock clock;
    SimUnit unit(SimUnitModel::legacy(), &clock); // bootloader protocol 1
    // The legacy unit starts in its application, so pipe bytes get no answer there.
    QCOMPARE(unit.pipeIn(QByteArray(1, 0x02)), QByteArray()); // the application ignores it
    unit.powerOff();
    QCOMPARE(unit.pipeIn(QByteArray(1, 0x02)), QByteArray());
    // Powering on opens the bootloader window. The clock never moves in this test, so the window
    // stays open for the rest of it.
    unit.powerOn();
    QCOMPARE(unit.pipeIn(QByteArray(1, 0x02)), QByteArray(1, 0x06));
    // Index 0 is the next byte the unit sends, so the answer to 0x47 is lost.
    unit.dropPipeByteFromUnit(0);
    QCOMPARE(unit.pipeIn(QByteArray(1, 0x47)), QByteArray());
    // Index 0 here is the next byte sent to the unit, so this 0x02 reaches it damaged and gets no
    // answer.
    unit.corruptPipeByteToUnit(0);
    QCOMPARE(unit.pipeIn(QByteArray(1, 0x02)), QByteArray()); // arrives as 0xFD
    // Each of the three bytes gets its own 0x06, so the faults above did not leave the unit out of
    // step.
    QCOMPARE(unit.pipeIn(QByteArray::fromHex("024711")), QByteArray::fromHex("060606"));
    QCOMPARE(unit.bootloaderProtocolSeen(), 1);
}

QTEST_GUILESS_MAIN(TestSimUnit)
#include "tst_sim_unit.moc"
