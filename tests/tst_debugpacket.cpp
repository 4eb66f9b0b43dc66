// The debug tab's packet table and reply dump without widgets: how typed rows
// become packet slots, the exact dump lines and their annotations, and the
// window's copies of the dongle buffers.
#include "ui/debugpacket.h"
#include "ui/kestrelbuffers.h"
#include "usbd/commandpacket.h"

#include <QtTest>
#include <array>

namespace {
// The checks below take this as 134 slots: the dump's last line is slot 133.
constexpr int Slots = CommandPacket::BufferSize;
// Fills the packet and its guard beforehand, so any 0xA5 left among the first ten slots marks a
// slot copyRows did not write.
constexpr unsigned char Canary = 0xA5;

// The packet buffer followed by guard bytes that must never change.
struct GuardedPacket
{
    // 16 guard bytes follow the packet so that a write past the last slot shows up in guardIntact.
    std::array<unsigned char, Slots + 16> bytes;
    GuardedPacket() { bytes.fill(Canary); }
    unsigned char *packet() { return bytes.data(); }
    bool guardIntact() const
    {
        for (int i = Slots; i < int(bytes.size()); ++i)
            if (bytes[i] != Canary)
                return false;
        return true;
    }
};

// The table as it starts: rows 0..5 hold a protocol-1 query for command 2,
// the other 54 rows have no cell.
QString defaultRow(int row)
{
    // 204, 1, 6, 110, 33, 2 in decimal are 0xCC 0x01 0x06 0x6E 0x21 0x02, the same header that
    // reply builds with length 6.
    static const QStringList rows { "204", "1", "6", "110", "33", "2" };
    return row < rows.size() ? rows.at(row) : QString();
}

// A reply frame in a 134-slot buffer: the header with the given length byte.
std::array<unsigned char, Slots> reply(unsigned char length)
{
    std::array<unsigned char, Slots> frame {};
    // The third byte is the length slot that replyDump reads to place its checksum and last-byte
    // marks.
    const unsigned char header[] = { 0xCC, 0x01, length, 0x6E, 0x21, 0x02 };
    std::copy(std::begin(header), std::end(header), frame.begin());
    return frame;
}

QStringList annotatedSlots(const QStringList &dump, const QString &annotation)
{
    // A dump line starts with the slot number right-aligned in three characters, so "  5 0x02 ..."
    // yields "5".
    QStringList slotNumbers;
    for (const QString &line : dump)
        if (line.endsWith(annotation))
            slotNumbers.append(line.left(3).trimmed());
    return slotNumbers;
}
} // namespace

class TestDebugPacket : public QObject
{
    Q_OBJECT

private slots:
    void fieldNumber_data();
    void fieldNumber();
    void copyRows_data();
    void copyRows();
    void dumpLinesAsDocumented();
    void dumpAnnotations_data();
    void dumpAnnotations();
    void separatorOnceBeforePayload();
    void kestrelBuffersStayInBounds();
};

// Only plain decimal, with optional surrounding spaces and sign, is read; hexadecimal, words,
// trailing characters and values beyond int all come back as 0.
void TestDebugPacket::fieldNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::newRow("decimal") << "134" << 134;
    QTest::newRow("surrounding spaces") << " 12 " << 12;
    QTest::newRow("negative") << "-3" << -3;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("null") << QString() << 0;
    QTest::newRow("word") << "six" << 0;
    QTest::newRow("hexadecimal is not decimal") << "0x10" << 0;
    QTest::newRow("trailing junk") << "12a" << 0;
    QTest::newRow("beyond int") << "99999999999" << 0;
}

void TestDebugPacket::fieldNumber()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    QCOMPARE(DebugPacket::fieldNumber(text), number);
}

void TestDebugPacket::copyRows_data()
{
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QStringList>("rows"); // typed rows; missing ones have no cell
    QTest::addColumn<int>("written");
    QTest::addColumn<QByteArray>("firstSlots"); // expected slots 0..9 afterwards

    const QByteArray before = QByteArray(10, char(Canary));
    // Six default rows write the whole header and leave slot 6 onwards as canary.
    QTest::newRow("default table, size 6")
        << 6 << QStringList() << 6 << QByteArray::fromHex("cc01066e2102a5a5a5a5");
    QTest::newRow("size 3 keeps slots 3 to 5")
        << 3 << QStringList() << 3 << QByteArray::fromHex("cc0106a5a5a5a5a5a5a5");
    QTest::newRow("size 0") << 0 << QStringList() << 0 << before;
    // A negative row count writes and reads nothing, like zero.
    QTest::newRow("negative size") << -5 << QStringList() << 0 << before;
    QTest::newRow("rows without a cell count as 0")
        << 9 << QStringList() << 9 << QByteArray::fromHex("cc01066e2102000000a5");
    // Each cell keeps its low 8 bits: 300 - 256 = 44 is 0x2c, -1 is 0xff, 256 is 0x00, and "x" is
    // not a number so 0.
    QTest::newRow("low 8 bits, junk as 0") << 4 << QStringList { "300", "-1", "x", "256" } << 4
                                           << QByteArray::fromHex("2cff0000a5a5a5a5a5a5");
    // The count is capped at the buffer's slot count; rows past the six defaults have no cell and
    // are written as 0.
    QTest::newRow("beyond the table and the buffer")
        << 1000000 << QStringList() << Slots << QByteArray::fromHex("cc01066e210200000000");
}

void TestDebugPacket::copyRows()
{
    QFETCH(int, rowCount);
    QFETCH(QStringList, rows);
    QFETCH(int, written);
    QFETCH(QByteArray, firstSlots);

    GuardedPacket buffer;
    QList<int> rowsRead;
    // Logs each row asked for, so the test proves copyRows reads exactly as many rows as it writes
    // and none past the cap.
    const auto rowText = [&](int row) {
        rowsRead.append(row);
        if (rows.isEmpty())
            return defaultRow(row);
        return row < rows.size() ? rows.at(row) : QString();
    };

    QCOMPARE(DebugPacket::copyRows(rowCount, rowText, buffer.packet()), written);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer.packet()), 10), firstSlots);
    QCOMPARE(rowsRead.size(), written);
    QVERIFY(buffer.guardIntact());
    if (written == Slots)
        QCOMPARE(int(buffer.bytes[Slots - 1]), 0);
}

void TestDebugPacket::dumpLinesAsDocumented()
{
    const auto frame = reply(6);
    const QStringList dump = DebugPacket::replyDump(frame.data(), 1);
    // Slot right-aligned to three characters, lowercase 0x hex, eight binary digits, decimal in
    // three columns, then a space before the annotation, which is why an unmarked line ends in a
    // space.
    QCOMPARE(dump.at(0), QStringLiteral("  0 0xcc 11001100 204 "));
    QCOMPARE(dump.at(2), QStringLiteral("  2 0x06 00000110   6 <- Length of packet"));
    QCOMPARE(dump.at(5), QStringLiteral("  5 0x02 00000010   2 <- Command"));
    // The last slot, after the separator line.
    QCOMPARE(dump.at(Slots), QStringLiteral("133 0x00 00000000   0 "));
    // dumpLine alone, with a null annotation, gives the same layout: 99, 0xff, 11111111, 255.
    QCOMPARE(DebugPacket::dumpLine(99, 0xFF, QString()), QStringLiteral(" 99 0xff 11111111 255 "));
}

void TestDebugPacket::dumpAnnotations_data()
{
    QTest::addColumn<int>("protocolVersion");
    QTest::addColumn<int>("length");
    QTest::addColumn<QStringList>("checksumSlots");
    QTest::addColumn<QStringList>("lastByteSlots");
    QTest::addColumn<QStringList>("commandSlots");

    // For protocols 1 and 2 the checksum marks sit at the length and length + 1.
    QTest::newRow("protocol 1 bare reply")
        << 1 << 6 << QStringList { "6", "7" } << QStringList() << QStringList { "5" };
    QTest::newRow("protocol 2 status reply")
        << 2 << 24 << QStringList { "24", "25" } << QStringList() << QStringList { "5" };
    // Version -1 is treated like protocol 1, not protocol 0.
    QTest::newRow("no unit is not protocol 0")
        << -1 << 6 << QStringList { "6", "7" } << QStringList() << QStringList { "5" };
    // Protocol 0 has no checksum marks; the last byte is marked at length + 1, so 21 gives 22.
    QTest::newRow("protocol 0 status reply")
        << 0 << 21 << QStringList() << QStringList { "22" } << QStringList { "5" };
    // Length 4 puts the last-byte mark on slot 5, and it takes the place of the command mark
    // there.
    QTest::newRow("protocol 0 bare query replaces the command mark")
        << 0 << 4 << QStringList() << QStringList { "5" } << QStringList();
    QTest::newRow("length 0 marks slots 0 and 1")
        << 1 << 0 << QStringList { "0", "1" } << QStringList() << QStringList { "5" };
    // Length 133 would mark 133 and 134, but only slot 133 exists.
    QTest::newRow("checksum past the kept slots")
        << 1 << 133 << QStringList { "133" } << QStringList() << QStringList { "5" };
    // With length 255 both marks fall beyond the buffer, so neither appears.
    QTest::newRow("length 255") << 1 << 255 << QStringList() << QStringList()
                                << QStringList { "5" };
}

void TestDebugPacket::dumpAnnotations()
{
    QFETCH(int, protocolVersion);
    QFETCH(int, length);
    QFETCH(QStringList, checksumSlots);
    QFETCH(QStringList, lastByteSlots);
    QFETCH(QStringList, commandSlots);

    const auto frame = reply(static_cast<unsigned char>(length));
    const QStringList dump = DebugPacket::replyDump(frame.data(), protocolVersion);
    QCOMPARE(annotatedSlots(dump, DebugPacket::ChecksumAnnotation), checksumSlots);
    QCOMPARE(annotatedSlots(dump, DebugPacket::LastByteAnnotation), lastByteSlots);
    QCOMPARE(annotatedSlots(dump, DebugPacket::CommandAnnotation), commandSlots);
    // The length slot keeps its mark unless a checksum or last-byte mark falls on it.
    const bool lengthReplaced = checksumSlots.contains("2") || lastByteSlots.contains("2");
    QCOMPARE(annotatedSlots(dump, DebugPacket::LengthAnnotation),
        lengthReplaced ? QStringList() : QStringList { "2" });
}

void TestDebugPacket::separatorOnceBeforePayload()
{
    const auto frame = reply(6);
    const QStringList dump = DebugPacket::replyDump(frame.data(), 1);
    // One line per slot plus the single separator.
    QCOMPARE(dump.size(), Slots + 1);
    QCOMPARE(dump.count(DebugPacket::Separator), 1);
    // Twenty-one dashes, placed between slot 5 and slot 6, after the six header bytes.
    QCOMPARE(DebugPacket::Separator, QString(21, QLatin1Char('-')));
    const int at = dump.indexOf(DebugPacket::Separator);
    QVERIFY(dump.at(at - 1).startsWith(QStringLiteral("  5 ")));
    QVERIFY(dump.at(at + 1).startsWith(QStringLiteral("  6 ")));
}

void TestDebugPacket::kestrelBuffersStayInBounds()
{
    KestrelBuffers buffers;
    // Valid buffers are 0 to 3 and valid slots 0 to 133; these stores hit both corners.
    buffers.store(0, 0, 11);
    buffers.store(3, 133, 22);
    QCOMPARE(buffers.value(0, 0), 11);
    QCOMPARE(buffers.value(3, 133), 22);

    // Slots just outside a buffer must not land in its neighbour.
    buffers.store(0, 134, 33);
    buffers.store(1, -1, 44);
    buffers.store(4, 0, 55);
    buffers.store(-1, 133, 66);
    QCOMPARE(buffers.value(1, 0), 0);
    QCOMPARE(buffers.value(0, 133), 0);
    QCOMPARE(buffers.value(3, 133), 22);
    QCOMPARE(buffers.value(0, 0), 11);
    // Reading a buffer that does not exist gives 0.
    QCOMPARE(buffers.value(4, 0), 0);
}

// No application object is created; nothing here needs one.
QTEST_APPLESS_MAIN(TestDebugPacket)
#include "tst_debugpacket.moc"
