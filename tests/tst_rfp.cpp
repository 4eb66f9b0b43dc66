/*
 * Tests the RFP package loader: the CRC step and crc16 against a catalogue check value, the result
 * code loadRFP gives for sound, corrupt and odd files, how lines, blanks and numbers are read, and
 * block selection by MCU id through getDataPointer. Each test writes its text to a fresh file
 * through write() and loads it into its own RFP; record, payload and packageText build that text.
 * The rows compare result codes as plain numbers: 0 loaded, 1 cannot open, 2 failed verification,
 * 3 no block header, 4 a record cut short, 5 blocks but no firmware data.
 */
#include "firmware/rfp.h"
#include "tst_rfp_records.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace TestPackage;

class TestRfp : public QObject
{
    Q_OBJECT

private slots:
    void crcStepMatchesTheCatalogueCheckValue();
    void loadResults_data();
    void loadResults();
    void fileThatCannotBeOpenedGivesOne();
    void selectsBlockById();
    void duplicateIdsSelectTheFirstBlock();
    void blanksAndCarriageReturnDecodeTheSame();
    void lineEndsReadAlike_data();
    void lineEndsReadAlike();
    void lineEndSplitAcrossChunks();
    void secondDataLineReplacesTheFirst();
    void linesBeforeTheFirstHeaderAreIgnored();
    void failedBlockIsNotAddedButEarlierOnesStay();
    void numbersAreParsedLeniently();
    void reloadEmptiesTheList();

private:
    // Each call writes a new file, p1.rfp, p2.rfp and so on, so no test reads a file left by an
    // earlier one.
    QString write(const QByteArray &content)
    {
        return writeFile(QDir(dir.path()), QString("p%1.rfp").arg(++files), content);
    }
    QTemporaryDir dir;
    int files = 0;
};

void TestRfp::crcStepMatchesTheCatalogueCheckValue()
{
    // CRC-16/UMTS of "123456789" is 0xFEE8. Shifting in the message and two zero
    // bytes leaves the CRC; shifting in the message and its CRC leaves 0.
    const QByteArray message("123456789");
    quint16 crcRegister = 0;
    for (char c : message + QByteArray(2, '\0'))
        crcRegister = rfpCrcStep(static_cast<quint8>(c), crcRegister);
    QCOMPARE(crcRegister, quint16(0xFEE8));

    crcRegister = 0;
    for (char c : message + QByteArray::fromHex("FEE8"))
        crcRegister = rfpCrcStep(static_cast<quint8>(c), crcRegister);
    QCOMPARE(crcRegister, quint16(0));
    // crc16 over the message alone must equal the register after the two zero bytes were shifted
    // in.
    QCOMPARE(crc16(message), quint16(0xFEE8));
}

void TestRfp::loadResults_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("blocks");

    // good is the hex text of one record with a three-byte payload; the check on the next line
    // holds its length field at 0005.
    const QByteArray good = record(QByteArray::fromHex("A1B2C3")).toHex();
    QCOMPARE(good.left(4), QByteArray("0005"));
    QByteArray changed = good;
    // Index 5 is the low digit of the first payload byte, so a1 becomes a2 and the record's check
    // no longer matches.
    changed[5] = changed[5] == '1' ? '2' : '1'; // one payload digit

    QTest::newRow("three-byte payload verifies") << "[MCUID=2]\nDATA=" + good + "\n" << 0 << 1;
    QTest::newRow("changed payload digit") << "[MCUID=2]\nDATA=" + changed + "\n" << 2 << 0;
    QTest::newRow("no header") << QByteArray("MAJOR=1\nsome text\nDATA=0005\n") << 3 << 0;
    QTest::newRow("empty file") << QByteArray() << 3 << 0;
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(static_cast<char>(i * 13));
    QTest::newRow("binary file") << binary << 3 << 0;
    // The header makes a block, and the binary lines after it add no data, so the result is 5 with
    // one block.
    QTest::newRow("binary after a header") << "[MCUID=2]\n" + binary << 5 << 1;
    QTest::newRow("one huge line") << QByteArray(8 * 1024 * 1024, 'A') << 3 << 0;
    // A 3 MiB line before the header is skipped, and the block after it still loads.
    QTest::newRow("huge line before a block")
        << QByteArray(3 * 1024 * 1024, 'x') + "\n[MCUID=2]\nDATA=" + good << 0 << 1;
    QTest::newRow("odd digit count") << "[MCUID=2]\nDATA=" + good + "7\n" << 2 << 0;
    QTest::newRow("single digit") << QByteArray("[MCUID=2]\nDATA=0\n") << 2 << 0;
    QTest::newRow("length field past the end, bytes wrong")
        << QByteArray("[MCUID=2]\nDATA=0040A1B2C3\n") << 2 << 0;
    // The bytes present check out although the record claims more: the file
    // was cut short.
    QByteArray longClaim = record(QByteArray::fromHex("A1B2C3"));
    // Byte 1 is the low byte of the length field (0005 above), so the record now claims 0x40
    // bytes.
    longClaim[1] = 0x40;
    QTest::newRow("length field past the end, bytes sound")
        << "[MCUID=2]\nDATA=" + longClaim.toHex() + "\n"
        << 4 << 0;
    // One extra byte after the record is rejected as a size error, with result 2.
    QTest::newRow("odd trailing byte") << "[MCUID=2]\nDATA=" + good + "00\n" << 2 << 0;
    // Verification passes a length with nothing after it; the record is still missing.
    QTest::newRow("two trailing bytes") << "[MCUID=2]\nDATA=" + good + "0009\n" << 4 << 0;
    // A length field of 0000 is skipped, and the record after it is read as usual.
    QTest::newRow("zero-length record skipped") << "[MCUID=2]\nDATA=0000" + good + "\n" << 0 << 1;
    // Blocks, but nothing to upload.
    QTest::newRow("empty DATA line") << QByteArray("[MCUID=2]\nDATA=\n") << 5 << 1;
    QTest::newRow("header without DATA") << QByteArray("[MCUID=2]\nMAJOR=4") << 5 << 1;
    // One block with data is enough for success, even beside an empty block.
    QTest::newRow("an empty block beside one with data")
        << "[MCUID=5]\nDATA=\n[MCUID=2]\nDATA=" + good + "\n"
        << 0 << 2;
}

void TestRfp::loadResults()
{
    QFETCH(QByteArray, content);
    QFETCH(int, expected);
    QFETCH(int, blocks);
    // QTest fails a test if an expected message never comes, so this message is expected only for
    // the row that logs it.
    if (QByteArray(QTest::currentDataTag()) == "odd trailing byte")
        QTest::ignoreMessage(QtDebugMsg, "RFP: verifyRFP: file size error!");
    RFP rfp;
    QCOMPARE(rfp.loadRFP(write(content)), expected);
    QCOMPARE(rfp.blocks().size(), blocks);
}

void TestRfp::fileThatCannotBeOpenedGivesOne()
{
    RFP rfp;
    // The combo box's placeholder text, a missing file and a directory each give cannot-open.
    QCOMPARE(rfp.loadRFP("Select a firmware file..."), int(RFP::LoadCannotOpen));
    QCOMPARE(rfp.loadRFP(dir.filePath("missing.rfp")), int(RFP::LoadCannotOpen));
    QCOMPARE(rfp.loadRFP(dir.path()), int(RFP::LoadCannotOpen));

    // A DATA line too long to keep fails verification rather than filling memory.
    const QByteArray huge = "[MCUID=2]\nDATA=" + QByteArray(RFP::MaxLineBytes + 10, '0') + "\n";
    // The DATA line is MaxLineBytes + 10 digits long, just past the limit.
    QCOMPARE(rfp.loadRFP(write(huge)), int(RFP::LoadVerifyFailed));
}

void TestRfp::selectsBlockById()
{
    const QByteArray first = record(payload(5, 1));
    const QByteArray second = record(payload(9, 2)) + record(payload(3, 3));
    RFP rfp;
    QTest::ignoreMessage(QtDebugMsg, "MCUID: 2");
    QTest::ignoreMessage(QtDebugMsg, "MCUID: 5");
    QCOMPARE(rfp.loadRFP(write(packageText({ { 2, first }, { 5, second } }))), 0);
    QCOMPARE(rfp.blocks().size(), 2);
    QCOMPARE(rfp.blocks().at(1).major, 1);
    QCOMPARE(rfp.blocks().at(1).minor, 2);
    QCOMPARE(rfp.blocks().at(1).revision, 3);

    QTest::ignoreMessage(QtDebugMsg, "RFP: Selecting firmware block with index 1");
    QTest::ignoreMessage(QtDebugMsg, "Data[0:1] 0 11"); // length field of the first record
    const QByteArray *selected = rfp.getDataPointer(5);
    QVERIFY(selected);
    QCOMPARE(*selected, second);
    // The pointer refers to the data inside blocks(), not to a copy.
    QCOMPARE(selected, &rfp.blocks().at(1).data); // points into the list
    QCOMPARE(*rfp.getDataPointer(2), first);
    // No block has id 3, so the result is null.
    QVERIFY(!rfp.getDataPointer(3));
}

void TestRfp::duplicateIdsSelectTheFirstBlock()
{
    const QByteArray first = record(payload(4, 1));
    const QByteArray later = record(payload(6, 2));
    RFP rfp;
    QCOMPARE(rfp.loadRFP(write(packageText({ { 5, first }, { 2, later }, { 5, later } }))), 0);
    QCOMPARE(rfp.blocks().size(), 3);
    QTest::ignoreMessage(QtDebugMsg, "RFP: Selecting firmware block with index 0");
    QCOMPARE(*rfp.getDataPointer(5), first);
}

void TestRfp::blanksAndCarriageReturnDecodeTheSame()
{
    const QByteArray data = record(payload(6)) + record(payload(2, 4));
    RFP plain;
    QCOMPARE(plain.loadRFP(write("[MCUID=2]\nDATA=" + data.toHex() + "\n")), 0);
    RFP spaced;
    // toHex(' ') puts a blank between the bytes, and the line also ends with a blank before CR LF.
    QCOMPARE(spaced.loadRFP(write("[MCUID=2]\r\nDATA=" + data.toHex(' ') + " \r\n")), 0);
    QCOMPARE(spaced.blocks().at(0).data, data);
    QCOMPARE(plain.blocks().at(0).data, data);
}

void TestRfp::lineEndsReadAlike_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR LF") << QByteArray("\r\n");
    QTest::newRow("CR") << QByteArray("\r");
    // LF CR reads as two line ends with an empty line between them, and the empty line is passed
    // over.
    QTest::newRow("LF CR, an empty line between") << QByteArray("\n\r");
}

void TestRfp::lineEndsReadAlike()
{
    QFETCH(QByteArray, lineEnd);
    const QByteArray first = record(payload(6)) + record(payload(2, 4));
    const QByteArray second = record(payload(3, 9));
    QByteArray text = "[MCUID=2]\nMAJOR=3\nMINOR=1\nREVISION=7\nDATA=" + first.toHex()
        + "\n[MCUID=5]\nDATA=" + second.toHex() + "\n";
    // Every LF is replaced, those in the header lines too.
    text.replace("\n", lineEnd);
    RFP rfp;
    QCOMPARE(rfp.loadRFP(write(text)), 0);
    QCOMPARE(rfp.blocks().size(), 2);
    QCOMPARE(rfp.blocks().at(0).major, 3);
    QCOMPARE(rfp.blocks().at(0).minor, 1);
    QCOMPARE(rfp.blocks().at(0).revision, 7);
    QCOMPARE(rfp.blocks().at(0).data, first);
    QCOMPARE(rfp.blocks().at(1).mcuId, 5);
    QCOMPARE(rfp.blocks().at(1).data, second);
}

// A CR LF pair split across the reader's 64 KiB chunks still ends one line.
void TestRfp::lineEndSplitAcrossChunks()
{
    const QByteArray data = record(payload(3));
    QByteArray text = "[MCUID=2]\r\n";
    // The header is 11 bytes, so 65524 x's follow it. This puts the CR at index 65535, the last
    // byte of the first chunk, and its LF at the start of the next.
    text += QByteArray(64 * 1024 - text.size() - 1, 'x') + "\r\nDATA=" + data.toHex() + "\r\n";
    QCOMPARE(text.at(64 * 1024 - 1), '\r');
    RFP rfp;
    QCOMPARE(rfp.loadRFP(write(text)), 0);
    QCOMPARE(rfp.blocks().at(0).data, data);
}

void TestRfp::secondDataLineReplacesTheFirst()
{
    const QByteArray first = record(payload(4, 1));
    const QByteArray second = record(payload(7, 2));
    RFP rfp;
    QCOMPARE(
        rfp.loadRFP(write("[MCUID=2]\nDATA=" + first.toHex() + "\nDATA=" + second.toHex())), 0);
    QCOMPARE(rfp.blocks().at(0).data, second);

    // Each DATA line is verified when read, even one that is replaced later.
    QCOMPARE(rfp.loadRFP(write("[MCUID=2]\nDATA=0005AABBCCDDEE\nDATA=" + second.toHex())), 2);
}

void TestRfp::linesBeforeTheFirstHeaderAreIgnored()
{
    const QByteArray data = record(payload(3));
    RFP rfp;
    // The stray DATA line before any header is not verified, or the load would fail.
    QCOMPARE(rfp.loadRFP(write("MAJOR=9\nMINOR=9\nREVISION=9\nDATA=0005FFFF\n[MCUID=4]\nMINOR=7\n"
                               "DATA="
                 + data.toHex() + "\n")),
        0);
    QCOMPARE(rfp.blocks().size(), 1);
    const FirmwareBlock &block = rfp.blocks().at(0);
    QCOMPARE(block.mcuId, 4);
    // Fields the block does not set stay 0; values from the lines before the header are not used.
    QCOMPARE(block.major, 0);
    QCOMPARE(block.minor, 7);
    QCOMPARE(block.revision, 0);
    QCOMPARE(block.data, data);
}

void TestRfp::failedBlockIsNotAddedButEarlierOnesStay()
{
    RFP rfp;
    // The middle block's record fails verification. The block for id 6 after it is missing too, so
    // loading stops at the failure.
    const QByteArray text = packageText({ { 2, record(payload(3)) } })
        + "[MCUID=5]\nDATA=0005A1B2C30000\n" + packageText({ { 6, record(payload(3)) } });
    QCOMPARE(rfp.loadRFP(write(text)), 2);
    QCOMPARE(rfp.blocks().size(), 1);
    QCOMPARE(rfp.blocks().at(0).mcuId, 2);
    QVERIFY(!rfp.getDataPointer(5));
}

void TestRfp::numbersAreParsedLeniently()
{
    RFP rfp;
    // Blocks without data: the numbers are read, the package holds no firmware.
    QCOMPARE(rfp.loadRFP(write("[MCUID= 7 ]\r\nMAJOR= 3 \r\nMINOR=x1\nREVISION=12\r\n"
                               "[MCUID=abc]\n[MCUID=12\n")),
        int(RFP::LoadNoFirmwareData));
    QCOMPARE(rfp.blocks().size(), 3);
    QCOMPARE(rfp.blocks().at(0).mcuId, 7);
    QCOMPARE(rfp.blocks().at(0).major, 3);
    QCOMPARE(rfp.blocks().at(0).minor, 0);
    QCOMPARE(rfp.blocks().at(0).revision, 12);
    QCOMPARE(rfp.blocks().at(1).mcuId, 0);
    QCOMPARE(rfp.blocks().at(2).mcuId, 12);
}

void TestRfp::reloadEmptiesTheList()
{
    RFP rfp;
    QCOMPARE(rfp.loadRFP(write(packageText({ { 2, record(payload(3)) } }))), 0);
    QCOMPARE(rfp.blocks().size(), 1);
    // Reloading a missing file gives 1 and leaves no blocks, so getDataPointer finds nothing.
    QCOMPARE(rfp.loadRFP(dir.filePath("gone.rfp")), 1);
    QVERIFY(rfp.blocks().isEmpty());
    QVERIFY(!rfp.getDataPointer(2));
}

QTEST_GUILESS_MAIN(TestRfp)
#include "tst_rfp.moc"
