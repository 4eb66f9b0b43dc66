/*
 * Checks that reply frames from the unit decode into identity, capability, settings, label, mask,
 * hop-table, radio-id and uptime values, and that the text helpers format those values. The Reply
 * helper builds a full-size buffer with a six-byte header, with the length in slot 2 and the
 * command in slot 5, and lays test bytes at chosen slots. Each test hands that buffer to one
 * decode function. Most tests are data-driven: a _data slot adds named columns and rows, and the
 * test slot reads them with QFETCH or compares against them with QTEST.
 */
#include "device/trxcommand.h"
#include "device/trxdecode.h"
#include "device/trxdisplay.h"
#include "device/trxmask.h"
#include "device/trxpacket.h"
#include "device/trxtables.h"

#include <QTest>
#include <array>
#include <initializer_list>

namespace {

// A reply frame as the dongle hands it over: header, echo, payload from slot 6.
struct Reply
{
    // Value-initialised to all zeros, so every slot a test does not lay reads as 0.
    std::array<quint8, CommandPacket::BufferSize> frame {};

    // Slots 0, 1, 3 and 4 get fixed header bytes; length and command are each truncated to one
    // byte by quint8.
    Reply(int command, int length)
    {
        frame[0] = 0xCC;
        frame[1] = 0x01;
        frame[2] = quint8(length);
        frame[3] = 0x6E;
        frame[4] = 0x21;
        frame[5] = quint8(command);
    }
    // Writes the values to consecutive slots from slot onward, one byte each, and returns the same
    // Reply so calls chain, as in reply.at(19, ...).at(23, ...).
    Reply &at(int slot, std::initializer_list<int> values)
    {
        for (int value : values)
            frame[slot++] = quint8(value);
        return *this;
    }
    // A char such as '\xE9' keeps its bit pattern and lands as 0xE9.
    Reply &at(int slot, const QByteArray &values)
    {
        for (char value : values)
            frame[slot++] = quint8(value);
        return *this;
    }
    // Points into frame, so it stays valid only while this Reply lives.
    const quint8 *data() const { return frame.data(); }
};

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

} // namespace

class TestDeviceDecode : public QObject
{
    Q_OBJECT

private slots:
    void serialNumber_data();
    void serialNumber();
    void versions_data();
    void versions();
    void mcuAndCodeWords();
    void modelName_data();
    void modelName();
    void capabilities_data();
    void capabilities();
    void settingsRadioMode_data();
    void settingsRadioMode();
    void settingsDirection_data();
    void settingsDirection();
    void settingsOptionalSlots_data();
    void settingsOptionalSlots();
    void deviceLabel_data();
    void deviceLabel();
    void maskTakesElevenBytes();
    void hopTableAndRadioId();
    void uptime_data();
    void uptime();
};

// Five serial bytes go to slots 6 to 10, each printed as two lower-case hex digits with leading
// zeros kept (0x00 0x1A gives "001a"). Only all five bytes at 0xFF count as unprogrammed, so a
// single 0xFE already prints as hex.
void TestDeviceDecode::serialNumber_data()
{
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QString>("text");
    QTest::newRow("lower case, zero-padded")
        << bytes({ 0x00, 0x1A, 0x2B, 0x3C, 0x4D }) << "001a2b3c4d";
    QTest::newRow("never programmed") << bytes({ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }) << "Not available";
    QTest::newRow("one below unset") << bytes({ 0xFF, 0xFF, 0xFF, 0xFF, 0xFE }) << "fffffffffe";
}

void TestDeviceDecode::serialNumber()
{
    QFETCH(QByteArray, serial);
    Reply reply(CmdGetDeviceInfo, 62);
    reply.at(6, serial);
    const TrxIdentity identity = decodeDeviceInfo(reply.data());
    // The raw bytes are compared as well as the text, so decodeDeviceInfo must copy the serial
    // unchanged.
    QCOMPARE(identity.serialNumber, serial);
    QTEST(serialNumberText(identity.serialNumber), "text");
}

// Each version is major, minor, then a big-endian 16-bit build: 0x02 0xBD gives 2*256+189 = 701,
// and 0xFF 0xFF gives 65535. A bootloader of four zero bytes prints "Unknown", while a non-zero
// build alone still prints as 0.0.1.
void TestDeviceDecode::versions_data()
{
    QTest::addColumn<QByteArray>("firmwareSlots"); // slots 19 to 22
    QTest::addColumn<QByteArray>("bootloaderSlots"); // slots 23 to 26
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QString>("bootloader");
    QTest::newRow("build is big-endian")
        << bytes({ 2, 1, 0x02, 0xBD }) << bytes({ 1, 3, 0x00, 0x07 }) << "2.1.701"
        << "1.3.7";
    QTest::newRow("no bootloader")
        << bytes({ 2, 1, 0x02, 0xBE }) << bytes({ 0, 0, 0, 0 }) << "2.1.702"
        << "Unknown";
    QTest::newRow("bootloader build only")
        << bytes({ 10, 20, 0xFF, 0xFF }) << bytes({ 0, 0, 0x00, 0x01 }) << "10.20.65535"
        << "0.0.1";
}

void TestDeviceDecode::versions()
{
    QFETCH(QByteArray, firmwareSlots);
    QFETCH(QByteArray, bootloaderSlots);
    Reply reply(CmdGetDeviceInfo, 62);
    // Slot 27, right after the bootloader bytes, holds the hardware version.
    reply.at(19, firmwareSlots).at(23, bootloaderSlots).at(27, { 7 });
    const TrxIdentity identity = decodeDeviceInfo(reply.data());
    QTEST(versionText(identity.firmwareVersion), "firmware");
    QTEST(bootloaderVersionText(identity.bootloaderVersion), "bootloader");
    QCOMPARE(identity.hardwareVersion, 7);
}

void TestDeviceDecode::mcuAndCodeWords()
{
    Reply reply(CmdGetDeviceInfo, 62);
    // Slots 11 to 14 hold the MCU signature and 15 to 18 the code id; hexWordText prints each as
    // eight upper-case hex digits, and getModelFromSignature looks up that text.
    reply.at(11, { 0x00, 0x1E, 0x96, 0x0A }).at(15, { 0xDE, 0xAD, 0x00, 0x0F });
    const TrxIdentity identity = decodeDeviceInfo(reply.data());
    QCOMPARE(hexWordText(identity.mcuSignature), QString("001E960A"));
    QCOMPARE(getModelFromSignature(hexWordText(identity.mcuSignature)), QString("ATMega644PA"));
    QCOMPARE(hexWordText(identity.codeId), QString("DEAD000F"));
}

// Slot 28 gives the model text length and slot 29 starts the Latin-1 text, which is 40 characters
// here. A length of 0 yields a null QString, 14 takes "Ravix K8X Café" with \xE9 read as é, and 40
// is cut to 32.
void TestDeviceDecode::modelName_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("model");
    const QString full = QString::fromLatin1("Ravix K8X Caf\xE9 outdoor unit, 5.8GHz band");
    QTest::newRow("empty") << 0 << QString();
    QTest::newRow("Latin-1 text") << 14 << QString::fromLatin1("Ravix K8X Caf\xE9");
    QTest::newRow("cut to 32") << 40 << full.left(32);
}

void TestDeviceDecode::modelName()
{
    QFETCH(int, length);
    Reply reply(CmdGetDeviceInfo, 62);
    // Order matters: the text fills slots 29 to 68, then slot 61 is overwritten with 3. So the
    // text field ends at slot 60, and slot 61 is read as the add-on board code even when the
    // length byte claims more.
    reply.at(28, { length })
        .at(29, QString::fromLatin1("Ravix K8X Caf\xE9 outdoor unit, 5.8GHz band").toLatin1())
        .at(61, { 3 });
    const TrxIdentity identity = decodeDeviceInfo(reply.data());
    QTEST(identity.modelName, "model");
    // The add-on board code sits right behind the longest model text.
    QCOMPARE(identity.addonBoardCode, 3);
}

// Flag bytes fill slots 6 to 16. Across the rows, slot 6 drives has24GHz, slots 9 to 16 drive the
// next eight flags in order, and slots 7 and 8 drive none. hasEnable58Setting follows the length
// byte: clear at 19, set at 20 and 21. Any non-zero byte counts, so 0x80, 2, 0x40 and 9 all read
// as 1.
void TestDeviceDecode::capabilities_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("flags");
    QTest::addColumn<QByteArray>("expected"); // 0/1 per flag, in TrxCapabilities order
    QTest::newRow("length 19: no 5.8 GHz enable setting")
        << 19 << bytes({ 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1 })
        << bytes({ 1, 1, 1, 1, 1, 1, 1, 1, 1, 0 });
    QTest::newRow("length 20: 5.8 GHz enable setting")
        << 20 << bytes({ 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 })
        << bytes({ 1, 0, 0, 0, 0, 0, 0, 0, 0, 1 });
    QTest::newRow("any non-zero byte, slots 7 and 8 ignored")
        << 21 << bytes({ 0, 0xFF, 0xFF, 0x80, 0, 2, 0, 0, 0x40, 0, 9 })
        << bytes({ 0, 1, 0, 1, 0, 0, 1, 0, 1, 1 });
}

void TestDeviceDecode::capabilities()
{
    QFETCH(int, length);
    QFETCH(QByteArray, flags);
    QFETCH(QByteArray, expected);
    Reply reply(CmdGetCapabilities, length);
    reply.at(6, flags);
    const TrxCapabilities c = decodeCapabilities(reply.data());
    // The bools become 0/1 bytes, so one QCOMPARE checks all ten flags and prints the whole list
    // on failure.
    const QByteArray got = bytes({ c.has24GHz, c.has58GHz, c.hasDownstreamRdm, c.hasHopTable,
        c.hasAdaptiveMask, c.hasRadioId, c.hasDeviceLabel, c.supportsAutoReboot, c.hasAddonBoard,
        c.hasEnable58Setting });
    QCOMPARE(got, expected);
}

// The mode byte in slot 8 maps to a list index that depends on 5.8 GHz support: byte 5 gives 2
// without it and 3 with it, and byte 7 gives 3 without and 5 with. Bytes 1 and 3 give 0 and 1
// either way, and 8 or 255 give -1.
void TestDeviceDecode::settingsRadioMode_data()
{
    QTest::addColumn<int>("modeByte");
    QTest::addColumn<bool>("has58");
    QTest::addColumn<int>("index");
    QTest::newRow("5 without 5.8 GHz") << 5 << false << 2;
    QTest::newRow("5 with 5.8 GHz") << 5 << true << 3;
    QTest::newRow("7 without 5.8 GHz") << 7 << false << 3;
    QTest::newRow("7 with 5.8 GHz") << 7 << true << 5;
    QTest::newRow("1 shares K7") << 1 << true << 0;
    QTest::newRow("3 shares K8") << 3 << false << 1;
    QTest::newRow("8 is outside the table") << 8 << true << -1;
    QTest::newRow("255 is outside the table") << 255 << false << -1;
}

void TestDeviceDecode::settingsRadioMode()
{
    QFETCH(int, modeByte);
    QFETCH(bool, has58);
    TrxCapabilities capabilities;
    capabilities.has24GHz = true;
    capabilities.has58GHz = has58;
    // Both protocols must map the byte alike, and the raw byte is kept in modeByte as well.
    for (int protocol : { 1, 2 }) {
        Reply reply(CmdGetSettings, 17);
        reply.at(8, { modeByte });
        TrxSettings settings;
        decodeSettings(reply.data(), protocol, capabilities, settings);
        QTEST(settings.radioMode, "index");
        QCOMPARE(int(settings.modeByte), modeByte);
    }
}

// Under protocol 1, a slot 13 equal to 1 forces direction 2 whatever slot 6 holds; any other value
// leaves slot 6 in charge. Under protocol 2, slot 6 alone gives the direction, 2 included.
// Protocol 3 decodes none and leaves -1.
void TestDeviceDecode::settingsDirection_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("slot6");
    QTest::addColumn<int>("slot13");
    QTest::addColumn<int>("direction");
    QTest::newRow("p1 receiver") << 1 << 1 << 0 << 1;
    QTest::newRow("p1 pin 10 wins over slot 6") << 1 << 1 << 1 << 2;
    QTest::newRow("p1 slot 13 other than 1") << 1 << 0 << 2 << 0;
    QTest::newRow("p2 pin 10 in slot 6") << 2 << 2 << 0 << 2;
    QTest::newRow("p2 ignores slot 13") << 2 << 0 << 1 << 0;
    QTest::newRow("p3 sets no item") << 3 << 1 << 0 << -1;
}

void TestDeviceDecode::settingsDirection()
{
    QFETCH(int, protocol);
    QFETCH(int, slot6);
    QFETCH(int, slot13);
    Reply reply(CmdGetSettings, 17);
    reply.at(6, { slot6 }).at(13, { slot13 });
    TrxSettings settings;
    decodeSettings(reply.data(), protocol, TrxCapabilities(), settings);
    QTEST(settings.direction, "direction");
}

// Downstream RDM and the 5.8 GHz enable are read only when the matching capability is set;
// otherwise the field stays -1.
void TestDeviceDecode::settingsOptionalSlots_data()
{
    QTest::addColumn<bool>("hasRdm");
    QTest::addColumn<bool>("hasEnable58");
    QTest::addColumn<int>("rdm");
    QTest::addColumn<int>("enable58");
    QTest::newRow("both present") << true << true << 1 << 1;
    QTest::newRow("neither: no item") << false << false << -1 << -1;
}

void TestDeviceDecode::settingsOptionalSlots()
{
    QFETCH(bool, hasRdm);
    QFETCH(bool, hasEnable58);
    TrxCapabilities capabilities;
    capabilities.hasDownstreamRdm = hasRdm;
    capabilities.hasEnable58Setting = hasEnable58;
    Reply reply(CmdGetSettings, 17);
    // Slot 9 = 1 is adaptive hopping, slot 10 = 0x5A goes to settingsSlot10, slot 12 = 1 is
    // downstream RDM and slot 14 = 1 is the 5.8 GHz enable. 0x12 0x34 in slots 17 and 18 must stay
    // out of lastRead.
    reply.at(6, { 0, 0x77, 4, 1, 0x5A, 0x66, 1, 0, 1, 0x99, 0x98 }).at(17, { 0x12, 0x34 });
    TrxSettings settings;
    decodeSettings(reply.data(), 2, capabilities, settings);
    QTEST(settings.downstreamRdm, "rdm");
    QTEST(settings.enable58GHz, "enable58");
    QCOMPARE(settings.adaptiveHopping, 1);
    QCOMPARE(int(settings.settingsSlot10), 0x5A);
    // Slots 6 to 16 are kept as read; the checksum slots 17 and 18 are not payload.
    const std::array<quint8, kSettingsPayloadSlots> payload { 0, 0x77, 4, 1, 0x5A, 0x66, 1, 0, 1,
        0x99, 0x98 };
    QCOMPARE(settings.lastRead, payload);
}

// The label is 32 Latin-1 bytes from slot 6. Zero padding and blanks on both sides are dropped for
// display; a label that fills all 32 bytes has no terminator and is taken whole.
void TestDeviceDecode::deviceLabel_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("zero padded") << QByteArray("Ravix") << "Ravix";
    QTest::newRow("blank padded") << QByteArray("  Stage left    ") << "Stage left";
    QTest::newRow("Latin-1") << QByteArray("B\xFChne") << QString::fromLatin1("B\xFChne");
    QTest::newRow("full 32") << QByteArray("0123456789abcdefghijklmnopqrstuv")
                             << "0123456789abcdefghijklmnopqrstuv";
}

void TestDeviceDecode::deviceLabel()
{
    QFETCH(QByteArray, stored);
    Reply reply(CmdGetDeviceLabel, 38);
    // An 'X' one past the label field would show up if a decoder read a byte too many.
    reply.at(6, stored).at(38, { 'X' });
    // The raw form keeps all 32 characters, padding included; only decodeDeviceLabel trims.
    QCOMPARE(decodeRawDeviceLabel(reply.data()).size(), 32);
    QVERIFY(decodeRawDeviceLabel(reply.data()).startsWith(QString::fromLatin1(stored)));
    QTEST(decodeDeviceLabel(reply.data()), "shown");
}

void TestDeviceDecode::maskTakesElevenBytes()
{
    // 2400 and 2483 MHz masked; slots 17 to 21 carry nothing, slot 22 the power.
    Reply reply(CmdGetMask24, 23);
    // Slots 17 to 21 are 0xFF to catch a read past eleven mask bytes. Byte n, bit b becomes index
    // 8n+b, so 0x08 in byte 10 gives 8*10+3 = 83.
    reply.at(6, { 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3 });
    const QByteArray mask = decodeMask(reply.data());
    QCOMPARE(mask, bytes({ 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08 }));
    QCOMPARE(decodeMaskPower(reply.data()), 3);
    const MaskEntries masked = unpackMaskBytes(mask);
    for (int f = 0; f < kMaskIndices; ++f)
        QCOMPARE(masked[f], (f == 0 || f == 83) ? 1 : 0);
}

void TestDeviceDecode::hopTableAndRadioId()
{
    Reply hop(CmdGetHopTable, 90);
    for (int k = 0; k < 84; ++k)
        hop.frame[6 + k] = quint8(k * 3);
    // Slot 90 is one past the 84 entries; a count of 84 lines shows it is not read.
    hop.frame[90] = 0xEE; // beyond the table
    const QStringList lines = hopTableLines(decodeHopTable(hop.data()));
    QCOMPARE(lines.size(), 84);
    QCOMPARE(lines.first(), QString("00"));
    QCOMPARE(lines.at(5), QString("0F"));
    QCOMPARE(lines.last(), QString("F9"));

    Reply radioId(CmdGetRadioId, 10);
    radioId.at(6, { 0x0A, 0xBC, 0x00, 0x01 });
    QCOMPARE(hexWordText(decodeRadioId(radioId.data())), QString("0ABC0001"));
}

// Slots 6 to 9 hold big-endian seconds. 0x00015FCD is 90061 = 86400+3600+60+1. 0xFFFFFFFF is
// 4294967295, which is 49710 days plus 23295 s = 06:28:15. Hours, minutes and seconds are
// zero-padded; days are not.
void TestDeviceDecode::uptime_data()
{
    QTest::addColumn<QByteArray>("uptimeSlots"); // slots 6 to 9
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << bytes({ 0, 0, 0, 0 }) << "0 days, 00:00:00";
    QTest::newRow("1 day 1 h 1 min 1 s") << bytes({ 0x00, 0x01, 0x5F, 0xCD }) << "1 days, 01:01:01";
    QTest::newRow("just under a day") << bytes({ 0x00, 0x01, 0x51, 0x7F }) << "0 days, 23:59:59";
    QTest::newRow("32-bit maximum") << bytes({ 0xFF, 0xFF, 0xFF, 0xFF }) << "49710 days, 06:28:15";
}

void TestDeviceDecode::uptime()
{
    QFETCH(QByteArray, uptimeSlots);
    Reply frame(CmdStartLiveData, 10);
    frame.at(6, uptimeSlots);
    QTEST(uptimeText(decodeUptime(frame.data())), "text");
}

// Runs without an application object, since decoding needs no event loop.
QTEST_APPLESS_MAIN(TestDeviceDecode)
#include "tst_device_decode.moc"
