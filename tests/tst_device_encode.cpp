/*
 * Checks the mask, settings, device label and reboot packet builders. Each test fills a full-size
 * packet with kStale and runs one encoder. It then checks the header, the payload slots, and that
 * the first slot after the payload still holds kStale, so a builder that writes too far shows up.
 * Some tests decode a reply or seed lastRead first, because the settings and mask writers fall
 * back to bytes read from the unit when a field has no item chosen.
 */
#include "device/deployitem.h"
#include "device/trxdecode.h"
#include "device/trxencode.h"
#include "device/trxmask.h"
#include "device/trxpacket.h"
#include "device/trxtables.h"
#include "device/unitload.h"
#include "device/unitwriter.h"

#include <QTest>
#include <array>
#include <initializer_list>

namespace {

// Left-over bytes of an earlier packet: every slot a builder does not lay keeps them.
constexpr quint8 kStale = 0xEE;

using Packet = std::array<quint8, CommandPacket::BufferSize>;

Packet stalePacket()
{
    // Left uninitialised by the declaration, then filled, so every slot starts as kStale.
    Packet packet;
    packet.fill(kStale);
    return packet;
}

// Copies count slots starting at first, for comparison against a literal byte list.
QByteArray slotsOf(const Packet &packet, int first, int count)
{
    return QByteArray(reinterpret_cast<const char *>(packet.data() + first), count);
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

// Settings as a protocol-1/2 unit reported them: slots 6 to 16.
TrxSettings settingsAsRead(std::initializer_list<int> payload)
{
    // Payload index k stands for slot 6+k. lastRead[4], slot 10, is also copied to settingsSlot10;
    // the other fields keep the TrxSettings defaults.
    TrxSettings settings;
    int k = 0;
    for (int value : payload)
        settings.lastRead[k++] = quint8(value);
    settings.settingsSlot10 = settings.lastRead[4];
    return settings;
}

} // namespace

class TestDeviceEncode : public QObject
{
    Q_OBJECT

private slots:
    void maskPackets_data();
    void maskPackets();
    void maskBitPositions_data();
    void maskBitPositions();
    void maskPowerWithoutItemKeepsTheByteRead_data();
    void maskPowerWithoutItemKeepsTheByteRead();
    void settingsRadioModeByte_data();
    void settingsRadioModeByte();
    void settingsModeRoundTrip_data();
    void settingsModeRoundTrip();
    void settingsDirection_data();
    void settingsDirection();
    void settingsPacket();
    void settingsWithoutSelectionKeepsUnitBytes();
    void deviceLabel_data();
    void deviceLabel();
    void reboot();
};

// Slot 2 holds the length and slot 5 the command. The 2.4 GHz mask is 23 long with command 15
// under protocol 1, and 21 long with command 1 under protocol 0; the 5.8 GHz mask is 23 long with
// command 17.
void TestDeviceEncode::maskPackets_data()
{
    QTest::addColumn<int>("band");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("2.4 GHz, protocol 1") << 0 << 1 << bytes({ 0xCC, 0x01, 23, 0x6E, 0x21, 15 });
    QTest::newRow("2.4 GHz, protocol 0 legacy")
        << 0 << 0 << bytes({ 0xCC, 0x01, 21, 0x6E, 0x21, 1 });
    QTest::newRow("5.8 GHz") << 1 << 2 << bytes({ 0xCC, 0x01, 23, 0x6E, 0x21, 17 });
}

void TestDeviceEncode::maskPackets()
{
    QFETCH(int, band);
    QFETCH(int, protocol);
    MaskEntries masked {};
    masked[0] = 1; // 2400 / 5742 MHz
    masked[83] = 1; // 2483 / 5825 MHz
    Packet packet = stalePacket();
    if (band == 0)
        encodeMask24(packet.data(), packMaskEntries(masked), 2, 0, protocol);
    else
        encodeMask58(packet.data(), packMaskEntries(masked), 2, 0);

    QTEST(slotsOf(packet, 0, 6), "header");
    // Slots 6 to 21 carry the eleven mask bytes followed by five zeros that overwrite the stale
    // bytes; the third encoder argument, 2, lands in slot 22.
    QCOMPARE(
        slotsOf(packet, 6, 16), bytes({ 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0, 0, 0 }));
    QCOMPARE(int(packet[22]), 2);
    QCOMPARE(packet[23], kStale); // the transport's checksum goes here
}

// Index i goes to slot 6 + i/8 with value 1 << (i%8). Index 7 gives 0x80 in slot 6, index 83 gives
// 1 << 3 = 0x08 in slot 16, and index 87 gives 0x80 in slot 16.
void TestDeviceEncode::maskBitPositions_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("value");
    QTest::newRow("first of byte 0") << 0 << 6 << 0x01;
    QTest::newRow("last of byte 0") << 7 << 6 << 0x80;
    QTest::newRow("first of byte 1") << 8 << 7 << 0x01;
    QTest::newRow("2483 MHz") << 83 << 16 << 0x08;
    QTest::newRow("last bit without frequency") << 87 << 16 << 0x80;
}

void TestDeviceEncode::maskBitPositions()
{
    QFETCH(int, index);
    QFETCH(int, slot);
    QFETCH(int, value);
    MaskEntries masked {};
    masked[index] = 1;
    Packet packet = stalePacket();
    encodeMask24(packet.data(), packMaskEntries(masked), 0, 0, 2);
    // All sixteen slots are checked, so one set index must leave the other fifteen at zero, not
    // stale.
    for (int s = 6; s <= 21; ++s)
        QCOMPARE(int(packet[s]), s == slot ? value : 0);
    // Decoding the same slots gives the index back.
    QCOMPARE(unpackMaskBytes(slotsOf(packet, 6, 11)), masked);
}

// A powerIndex of -1 means no item, and slot 22 then gets the byte the mask reply held (7 or 9). A
// chosen index of 3 replaces the byte read. With no reply decoded and no item, slot 22 gets 0.
void TestDeviceEncode::maskPowerWithoutItemKeepsTheByteRead_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("powerRead"); // slot 22 of the mask reply; -1: band never read
    QTest::addColumn<int>("powerIndex"); // the combo's index when the item is sent
    QTest::addColumn<int>("slot22");
    QTest::newRow("2.4 GHz, byte outside the list, no item") << 0 << 7 << -1 << 7;
    QTest::newRow("5.8 GHz, byte outside the list, no item") << 2 << 9 << -1 << 9;
    QTest::newRow("2.4 GHz, an item chosen") << 0 << 7 << 3 << 3;
    QTest::newRow("2.4 GHz never read, empty list") << 0 << -1 << -1 << 0;
}

// A unit that reports a power byte outside the power list gets that byte back,
// never 0xFF for "no item".
void TestDeviceEncode::maskPowerWithoutItemKeepsTheByteRead()
{
    QFETCH(int, item);
    QFETCH(int, powerRead);
    QFETCH(int, powerIndex);
    QFETCH(int, slot22);
    TrxUnit unit;
    // The reply goes through decodeLoadReply, the path a load takes, so the power byte is stored
    // where the writer looks for it.
    if (powerRead >= 0) {
        Packet reply = stalePacket();
        reply[22] = quint8(powerRead);
        decodeLoadReply(
            item == DeployMask24 ? LoadStep::Mask24 : LoadStep::Mask58, reply.data(), 2, unit);
    }
    if (item == DeployMask24)
        unit.settings.outputPower24 = powerIndex;
    else
        unit.settings.outputPower58 = powerIndex;

    Packet packet = stalePacket();
    QVERIFY(layDeployItem(packet.data(), item, unit, 2));
    QCOMPARE(int(packet[22]), slot22);
}

// Under protocols 2 and 0 the index becomes a mode byte. Index 3 gives 6 without 5.8 GHz and 5
// with it, 2 gives 4 without it, 5 gives 7, and 1 gives 2. Protocol 1 writes the index itself.
void TestDeviceEncode::settingsRadioModeByte_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("has58");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("modeByte");
    QTest::newRow("p2, 2.4 GHz repeater without 5.8") << 2 << false << 3 << 6;
    QTest::newRow("p2, index 3 with 5.8") << 2 << true << 3 << 5;
    QTest::newRow("p2, K8X 2.4 without 5.8") << 2 << false << 2 << 4;
    QTest::newRow("p2, 5.8 repeater") << 2 << true << 5 << 7;
    QTest::newRow("p2, K8") << 2 << true << 1 << 2;
    QTest::newRow("p1 sends the index") << 1 << true << 3 << 3;
    QTest::newRow("p0 maps like p2") << 0 << false << 1 << 2;
}

void TestDeviceEncode::settingsRadioModeByte()
{
    QFETCH(int, protocol);
    QFETCH(bool, has58);
    QFETCH(int, index);
    TrxSettings settings = settingsAsRead({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    settings.radioMode = index;
    Packet packet = stalePacket();
    encodeSettings(packet.data(), settings, protocol, has58);
    QTEST(int(packet[8]), "modeByte");
}

// Decoded under protocol 2 and encoded again, bytes 5, 7 and 6 come back unchanged. Byte 3 maps to
// index 1 and is written as 2. Byte 9 has no index, so the byte kept from the read goes back.
void TestDeviceEncode::settingsModeRoundTrip_data()
{
    QTest::addColumn<int>("modeByte");
    QTest::addColumn<bool>("has58");
    QTest::addColumn<int>("sentBack");
    QTest::newRow("K8X 5.8 with 5.8") << 5 << true << 5;
    QTest::newRow("5.8 repeater with 5.8") << 7 << true << 7;
    QTest::newRow("2.4 repeater without 5.8") << 6 << false << 6;
    QTest::newRow("odd byte 3 becomes K8") << 3 << false << 2;
    QTest::newRow("byte 9 goes back unchanged") << 9 << true << 9;
}

void TestDeviceEncode::settingsModeRoundTrip()
{
    QFETCH(int, modeByte);
    QFETCH(bool, has58);
    TrxCapabilities capabilities;
    capabilities.has24GHz = true;
    capabilities.has58GHz = has58;
    // A zero buffer with length 17 in slot 2, command 12 in slot 5 and the mode byte in slot 8.
    Packet reply {};
    reply[2] = 17;
    reply[5] = 12;
    reply[8] = quint8(modeByte);
    TrxSettings settings;
    decodeSettings(reply.data(), 2, capabilities, settings);
    Packet packet = stalePacket();
    encodeSettings(packet.data(), settings, 2, has58);
    QTEST(int(packet[8]), "sentBack");
}

// Protocol 1 marks direction 2 by setting slot 13 to 1 and leaves slot 6 as read; choosing 0
// clears both slots. Protocol 2 writes every direction, 2 included, to slot 6 and leaves slot 13
// untouched.
void TestDeviceEncode::settingsDirection_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("slot6");
    QTest::addColumn<int>("slot13");
    // As read: slot 6 = 1 (Receiver), slot 13 = 0x42.
    QTest::newRow("p1 pin 10: slot 13 set, slot 6 as read") << 1 << 2 << 1 << 1;
    QTest::newRow("p1 transmitter clears slot 13") << 1 << 0 << 0 << 0;
    QTest::newRow("p2 pin 10 travels in slot 6") << 2 << 2 << 2 << 0x42;
    QTest::newRow("p2 receiver") << 2 << 1 << 1 << 0x42;
}

void TestDeviceEncode::settingsDirection()
{
    QFETCH(int, protocol);
    // Payload index 7 is slot 13, given 0x42 so an untouched slot is easy to tell from a written 0
    // or 1.
    TrxSettings settings = settingsAsRead({ 1, 0, 0, 0, 0, 0, 0, 0x42, 0, 0, 0 });
    QFETCH(int, direction);
    settings.direction = direction;
    Packet packet = stalePacket();
    encodeSettings(packet.data(), settings, protocol, true);
    QTEST(int(packet[6]), "slot6");
    QTEST(int(packet[13]), "slot13");
}

void TestDeviceEncode::settingsPacket()
{
    // Slot 13 reads 1 and slot 10 reads 0x5A; the comments below trace each written slot.
    TrxSettings settings = settingsAsRead({ 0, 0x71, 0, 0, 0x5A, 0x72, 0, 1, 0, 0x73, 0x74 });
    settings.direction = 1;
    settings.radioMode = 4;
    settings.adaptiveHopping = 1;
    settings.downstreamRdm = 1;
    settings.enable58GHz = 0;
    Packet packet = stalePacket();
    encodeSettings(packet.data(), settings, 2, true);
    QCOMPARE(slotsOf(packet, 0, 6), bytes({ 0xCC, 0x01, 17, 0x6E, 0x21, 13 }));
    QCOMPARE(slotsOf(packet, 6, 11),
        bytes({
            1, // 6: direction Receiver
            0x71, // 7: as read
            6, // 8: mode byte of the 2.4 GHz repeater (index 4 with 5.8 GHz)
            1, // 9: adaptive hopping on
            0x5A, // 10: carried through
            0x72, // 11: as read
            1, // 12: downstream RDM on
            1, // 13: as read (protocol 2 leaves it)
            0, // 14: 5.8 GHz off
            0x73, 0x74, // 15, 16: as read
        }));
    // The settings payload ends at slot 16.
    QCOMPARE(packet[17], kStale);
}

void TestDeviceEncode::settingsWithoutSelectionKeepsUnitBytes()
{
    // A unit without downstream RDM or the 5.8 GHz enable setting shows no
    // item for them; the write must not turn "no item" into 0xFF.
    TrxSettings settings = settingsAsRead({ 1, 0, 8, 1, 0, 0, 3, 0, 5, 0, 0 });
    // radioMode, downstreamRdm and enable58GHz are left at their TrxSettings defaults. The packet
    // must then carry the bytes read: 8 in slot 8, 3 in slot 12 and 5 in slot 14. The two fields
    // set here write 0 to slots 6 and 9.
    settings.direction = 0;
    settings.adaptiveHopping = 0;
    Packet packet = stalePacket();
    encodeSettings(packet.data(), settings, 2, false);
    QCOMPARE(int(packet[6]), 0);
    QCOMPARE(int(packet[8]), 8); // radio mode: no item
    QCOMPARE(int(packet[9]), 0);
    QCOMPARE(int(packet[12]), 3);
    QCOMPARE(int(packet[14]), 5);
}

// Each character becomes one byte: up to U+00FF it is kept (U+00FF gives 0xFF), and above that it
// becomes 0. An emoji outside the BMP is two UTF-16 units, so it gives two zeros. Labels are cut
// to 32 bytes and zero-padded.
void TestDeviceEncode::deviceLabel_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QByteArray>("payload"); // slots 6 to 37
    QTest::newRow("10 characters") << "Ravix Unit" << QByteArray("Ravix Unit").append(22, '\0');
    QTest::newRow("above U+00FF is 0")
        << QString::fromUtf8("A\u0100\u00FFz") << bytes({ 'A', 0, 0xFF, 'z' }).append(28, '\0');
    QTest::newRow("outside the BMP is 0")
        << QString::fromUtf8("a\U0001F600b") << bytes({ 'a', 0, 0, 'b' }).append(28, '\0');
    QTest::newRow("cut to 32") << QString("0123456789abcdefghijklmnopqrstuvwxyz")
                               << QByteArray("0123456789abcdefghijklmnopqrstuv");
    QTest::newRow("empty") << QString() << QByteArray(32, '\0');
}

void TestDeviceEncode::deviceLabel()
{
    QFETCH(QString, label);
    Packet packet = stalePacket();
    encodeDeviceLabel(packet.data(), label);
    // Length 38 and command 25; slot 38, just after the 32 label slots, must stay stale.
    QCOMPARE(slotsOf(packet, 0, 6), bytes({ 0xCC, 0x01, 38, 0x6E, 0x21, 25 }));
    QTEST(slotsOf(packet, 6, 32), "payload");
    QCOMPARE(packet[38], kStale);
}

void TestDeviceEncode::reboot()
{
    Packet packet = stalePacket();
    encodeReboot(packet.data());
    // Length 7, command 42 and a single payload byte, 10, in slot 6; slot 7 stays stale.
    QCOMPARE(slotsOf(packet, 0, 8), bytes({ 0xCC, 0x01, 7, 0x6E, 0x21, 42, 10, kStale }));
}

QTEST_APPLESS_MAIN(TestDeviceEncode)
#include "tst_device_encode.moc"
