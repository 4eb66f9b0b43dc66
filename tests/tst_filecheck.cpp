// Firmware files checked as they are chosen: unit packages and dongle HEX
// files, each fault named with the file.
#include "firmware/donglefilecheck.h"
#include "firmware/packagecheck.h"
#include "sim/packagebuilder.h"
#include "usbd/dongletype.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// One Intel HEX record with its checksum: ":", count, address, type, data, checksum.
QByteArray hexRecord(quint8 type, quint16 address, const QByteArray &data)
{
    // Builds the record bytes as count, address high byte, address low byte, type and data, then
    // appends a checksum that makes all of those bytes sum to zero modulo 256. For the end record
    // (count 0, address 0, type 1) the sum is 1 and the checksum is 0xFF, which gives the
    // ":00000001FF" of EndRecord.
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    quint8 sum = 0;
    for (const char byte : bytes)
        sum = quint8(sum + quint8(byte));
    // When the bytes already sum to 0, 0x100 - 0 is 256, and the quint8 cast turns it back into 0.
    bytes.append(char(quint8(0x100 - sum)));
    // Each byte becomes two upper-case hex digits. A 16-byte data record therefore has 2 × (4 + 16
    // + 1) = 42 digits after the colon.
    return ':' + bytes.toHex().toUpper();
}

// A type 0x00 data record of size bytes, all of them 0x0C.
QByteArray dataRecord(quint16 address, int size)
{
    return hexRecord(0x00, address, QByteArray(size, '\x0C'));
}

const QByteArray EndRecord = ":00000001FF";

// Puts lineEnd after every record, including the last one. An empty entry becomes a blank line.
QByteArray lines(const QList<QByteArray> &records, const QByteArray &lineEnd = "\n")
{
    QByteArray text;
    for (const QByteArray &record : records)
        text += record + lineEnd;
    return text;
}

} // namespace

// Each test writes its files into the temporary folder that the fixture owns. A row that reuses a
// file name overwrites the file an earlier row left there.
class TestFileCheck : public QObject
{
    Q_OBJECT

private slots:
    void packageFaults_data();
    void packageFaults();
    void packageCheckLoadsTheBlocks();
    void packageWithoutFile();
    void dongleFileFaults_data();
    void dongleFileFaults();
    void dongleFileWithoutFile();

private:
    // Creates any missing parent folders first, so a name such as "ravix_dongle_3/main.hex" can be
    // written. Returns an empty path if the file cannot be opened or is written short, and every
    // caller checks for that before it checks the file.
    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }

    QTemporaryDir dir;
};

// Each row holds the file content, the expected PackageCheck fault as an int, and a piece of text
// the fault message must contain. The text is empty for rows that expect no fault.
void TestFileCheck::packageFaults_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("textPart");

    const QByteArray record = PackageBuilder::record(QByteArray::fromHex("A1B2C3"));
    QByteArray badCrc = record;
    // Flips the lowest bit of the record's last byte, so the record's check value no longer
    // matches its bytes.
    badCrc[badCrc.size() - 1] = char(badCrc.at(badCrc.size() - 1) ^ 0x01);
    QByteArray cutShort = record;
    cutShort[1] = 0x40; // claims 64 bytes; the bytes present still add up
    const QByteArray good = PackageBuilder::sample().text();
    // The same sample with bare CR line ends, which must still check as sound.
    const QByteArray crOnly = PackageBuilder::sample().setLineEnd("\r").text();

    QTest::newRow("sound package") << good << int(PackageCheck::NoFault) << QString();
    QTest::newRow("sound package, CR line ends")
        << crOnly << int(PackageCheck::NoFault) << QString();
    QTest::newRow("empty") << QByteArray() << int(PackageCheck::Empty) << "is empty";
    QTest::newRow("line ends only")
        << QByteArray("\r\r\r\r") << int(PackageCheck::Empty) << "is empty";
    QTest::newRow("text without a block") << QByteArray("MAJOR=1\r\nDATA=0005010203\r\n")
                                          << int(PackageCheck::NotAPackage) << "[MCUID=...]";
    // The string literal is split so that \x7F does not also take in the following hex digit E.
    // The explicit length of 10 keeps the embedded zero bytes, where the literal would otherwise
    // end.
    QTest::newRow("binary garbage") << QByteArray("\x7F"
                                                  "ELF\x02\x01\x01\0\0\0",
        10) << int(PackageCheck::NotAPackage)
                                    << "not a Ravix firmware";
    // Puts the altered record, as hex, into a minimal block with MCUID 2.
    QTest::newRow("bad CRC") << "[MCUID=2]\r\nDATA=" + badCrc.toHex() + "\r\n"
                             << int(PackageCheck::BadRecord) << "checksum";
    QTest::newRow("cut short") << "[MCUID=2]\r\nDATA=" + cutShort.toHex() + "\r\n"
                               << int(PackageCheck::CutShort) << "cut short";
    // Keeps only the first 40 characters from "DATA=" onwards, so the record's hex is cut off in
    // the middle of the line. This row expects BadRecord, not CutShort.
    QTest::newRow("truncated in its DATA line")
        << good.left(good.indexOf("DATA=") + 40) << int(PackageCheck::BadRecord) << "checksum";
    QTest::newRow("block without data") << QByteArray("[MCUID=2]\r\nMAJOR=1\r\nDATA=\r\n")
                                        << int(PackageCheck::NoFirmwareData) << "no firmware data";
}

// The file name contains a space. The fault text must begin with the bare file name followed by a
// space, not with the full temporary path. loadResult must equal LoadOk exactly when the check
// passes.
void TestFileCheck::packageFaults()
{
    QFETCH(QByteArray, content);
    QFETCH(int, fault);
    QFETCH(QString, textPart);
    const QString path = write(QStringLiteral("unit firmware.rfp"), content);
    QVERIFY(!path.isEmpty());

    const PackageCheck check = checkPackageFile(path);
    QCOMPARE(int(check.fault), fault);
    QCOMPARE(check.ok(), fault == PackageCheck::NoFault);
    if (check.ok()) {
        QVERIFY(check.faultText().isEmpty());
        QCOMPARE(check.loadResult, int(RFP::LoadOk));
    } else {
        QVERIFY2(check.faultText().startsWith("unit firmware.rfp "), qPrintable(check.faultText()));
        QVERIFY2(check.faultText().contains(textPart), qPrintable(check.faultText()));
        QVERIFY(check.loadResult != RFP::LoadOk);
    }
}

// Checks the overload that also fills an RFP: the block count and the data of block 2 must match
// what the builder produced.
void TestFileCheck::packageCheckLoadsTheBlocks()
{
    const PackageBuilder sample = PackageBuilder::sample();
    const QString path = write(QStringLiteral("sample.rfp"), sample.text());
    RFP package;
    QVERIFY(checkPackageFile(path, package).ok());
    QCOMPARE(package.blocks().size(), sample.blocks().size());
    QCOMPARE(*package.getDataPointer(2), sample.blockData(2));
}

// Three cases with no readable file: no path chosen, a missing file and a folder. Unlike the
// content faults, the text for a missing file or a folder begins with the full path.
void TestFileCheck::packageWithoutFile()
{
    const struct
    {
        QString path;
        PackageCheck::Fault fault;
        QString text;
    } cases[] = {
        { QString(), PackageCheck::NoFileChosen, QStringLiteral("No firmware package chosen") },
        { dir.filePath("missing.rfp"), PackageCheck::NotFound,
            dir.filePath("missing.rfp") + " was not found." },
        { dir.path(), PackageCheck::NotAFile, dir.path() + " is a folder" },
    };
    for (const auto &test : cases) {
        const PackageCheck check = checkPackageFile(test.path);
        QCOMPARE(check.fault, test.fault);
        QVERIFY2(check.faultText().startsWith(test.text), qPrintable(check.faultText()));
    }
}

// Each row holds the file name, the content, the open dongle type, the expected fault, and the
// 1-based line of the fault. The line is 0 when the fault belongs to the whole file.
void TestFileCheck::dongleFileFaults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("dongleType");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("line");

    // Two 16-byte data records, at 0x0000 and 0x0010, followed by the end record.
    const QByteArray image = lines({ dataRecord(0x0000, 16), dataRecord(0x0010, 16), EndRecord });
    QByteArray badChecksum = image;
    badChecksum[badChecksum.indexOf('\n') - 1] = '0'; // the last digit of line 1's checksum
    // If that digit was already '0', the first write changed nothing, so '1' is written instead to
    // make sure the checksum fails.
    if (badChecksum == image)
        badChecksum[badChecksum.indexOf('\n') - 1] = '1';

    // Together with the rows below, this fixes which names are accepted. The file itself must be
    // named lower-case ravix_dongle_<generation>.hex, optionally with a version suffix. A .bak
    // ending, capitals, or the name appearing only on the folder are rejected.
    QTest::newRow("sound image") << "ravix_dongle_3.hex" << image << int(DongleV3)
                                 << int(DongleFileCheck::NoFault) << 0;
    QTest::newRow("sound image, version in the name, CR LF, blank lines")
        << "ravix_dongle_3_v2.30.hex"
        << lines({ dataRecord(0, 16), QByteArray(), EndRecord, QByteArray() }, "\r\n")
        << int(DongleV3) << int(DongleFileCheck::NoFault) << 0;
    // A dongle running its bootloader counts as generation 3.
    QTest::newRow("dongle in its bootloader is generation 3")
        << "ravix_dongle_3.hex" << image << int(DongleV3Boot) << int(DongleFileCheck::NoFault) << 0;
    // With no dongle open, the generation in the file name is not compared.
    QTest::newRow("no dongle open: generation not compared")
        << "ravix_dongle_2.hex" << image << int(DongleNone) << int(DongleFileCheck::NoFault) << 0;
    QTest::newRow("backup copy") << "ravix_dongle_3.hex.bak" << image << int(DongleV3)
                                 << int(DongleFileCheck::BadName) << 0;
    QTest::newRow("capitals") << "RAVIX_DONGLE_3.HEX" << image << int(DongleV3)
                              << int(DongleFileCheck::BadName) << 0;
    QTest::newRow("only the folder is named so")
        << "ravix_dongle_3/main.hex" << image << int(DongleV3) << int(DongleFileCheck::BadName)
        << 0;
    QTest::newRow("other generation") << "ravix_dongle_2.hex" << image << int(DongleV3)
                                      << int(DongleFileCheck::WrongGeneration) << 0;
    QTest::newRow("empty") << "ravix_dongle_3.hex" << QByteArray() << int(DongleV3)
                           << int(DongleFileCheck::Empty) << 0;
    QTest::newRow("blank lines only") << "ravix_dongle_3.hex" << QByteArray("\r\n\r\n  \n")
                                      << int(DongleV3) << int(DongleFileCheck::Empty) << 0;
    QTest::newRow("binary garbage") << "ravix_dongle_3.hex" << QByteArray(2000, '\xA5')
                                    << int(DongleV3) << int(DongleFileCheck::NotIntelHex) << 1;
    QTest::newRow("text after a record")
        << "ravix_dongle_3.hex" << lines({ dataRecord(0, 16), "hello", EndRecord }) << int(DongleV3)
        << int(DongleFileCheck::NotIntelHex) << 2;
    // One extra digit gives the record an odd number of hex digits.
    QTest::newRow("odd number of digits")
        << "ravix_dongle_3.hex" << lines({ dataRecord(0, 16) + "0", EndRecord }) << int(DongleV3)
        << int(DongleFileCheck::NotIntelHex) << 1;
    // left(20) keeps the colon and 19 digits. The count byte still claims 16 data bytes, but far
    // fewer digits are left.
    QTest::newRow("count disagrees with the data")
        << "ravix_dongle_3.hex" << lines({ dataRecord(0, 16).left(20), EndRecord }) << int(DongleV3)
        << int(DongleFileCheck::NotIntelHex) << 1;
    QTest::newRow("bad checksum") << "ravix_dongle_3.hex" << badChecksum << int(DongleV3)
                                  << int(DongleFileCheck::BadChecksum) << 1;
    QTest::newRow("unknown record type")
        << "ravix_dongle_3.hex" << lines({ dataRecord(0, 16), hexRecord(0x06, 0, "ab"), EndRecord })
        << int(DongleV3) << int(DongleFileCheck::UnknownRecordType) << 2;
    // Without an end record the fault belongs to the whole file, so the line is 0.
    QTest::newRow("cut short: no end record")
        << "ravix_dongle_3.hex" << lines({ dataRecord(0, 16), dataRecord(16, 16) }) << int(DongleV3)
        << int(DongleFileCheck::NoEndRecord) << 0;
    QTest::newRow("record after the end")
        << "ravix_dongle_3.hex" << lines({ dataRecord(0, 16), EndRecord, dataRecord(16, 16) })
        << int(DongleV3) << int(DongleFileCheck::RecordAfterEnd) << 3;
    // A file that is well formed but holds no data bytes gives NoData.
    QTest::newRow("end record only") << "ravix_dongle_3.hex" << lines({ EndRecord })
                                     << int(DongleV3) << int(DongleFileCheck::NoData) << 0;
    // The ATmega16 of a second-generation dongle holds 16 KiB, the ATmega324P 32 KiB.
    QTest::newRow("fills the ATmega16 exactly")
        << "ravix_dongle_2.hex" << lines({ dataRecord(0x3FF0, 16), EndRecord }) << int(DongleV2)
        << int(DongleFileCheck::NoFault) << 0;
    // 0x3FF1 + 16 = 0x4001, one byte past the 16 KiB (0x4000) of generation 2.
    QTest::newRow("one byte past the ATmega16")
        << "ravix_dongle_2.hex" << lines({ dataRecord(0x3FF1, 16), EndRecord }) << int(DongleV2)
        << int(DongleFileCheck::TooLarge) << 1;
    // 0x7FF0 + 16 = 0x8000, which exactly fills 32 KiB.
    QTest::newRow("fills the ATmega324P exactly")
        << "ravix_dongle_3.hex" << lines({ dataRecord(0x7FF0, 16), EndRecord }) << int(DongleV3)
        << int(DongleFileCheck::NoFault) << 0;
    QTest::newRow("past the ATmega324P through an extended linear address")
        << "ravix_dongle_3.hex"
        << lines({ hexRecord(0x04, 0, QByteArray::fromHex("0001")), dataRecord(0, 16), EndRecord })
        << int(DongleV3) << int(DongleFileCheck::TooLarge) << 2;
    // The type 02 segment 0x0800 is multiplied by 16, giving a base of 0x8000, so the data starts
    // one byte past the limit.
    QTest::newRow("past the ATmega324P through an extended segment address")
        << "ravix_dongle_3.hex"
        << lines({ hexRecord(0x02, 0, QByteArray::fromHex("0800")), dataRecord(0, 16), EndRecord })
        << int(DongleV3) << int(DongleFileCheck::TooLarge) << 2;
    // With no dongle open, the limit comes from the generation in the file name: generation 2
    // allows 0x4000 bytes, and the data starts at 0x4000.
    QTest::newRow("no dongle open: flash of the file's generation")
        << "ravix_dongle_2.hex" << lines({ dataRecord(0x4000, 16), EndRecord }) << int(DongleNone)
        << int(DongleFileCheck::TooLarge) << 1;
}

// A passing check must report some data and an image end within the flash size. A failing check's
// text must begin with the bare file name and a space, and must name the line when there is one.
void TestFileCheck::dongleFileFaults()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, dongleType);
    QFETCH(int, fault);
    QFETCH(int, line);
    const QString path = write(name, content);
    QVERIFY(!path.isEmpty());

    const DongleFileCheck check = checkDongleFile(path, dongleType);
    // QVERIFY2 is used so that a mismatch prints the check's own fault text.
    QVERIFY2(int(check.fault) == fault, qPrintable(check.faultText()));
    QCOMPARE(check.line, line);
    if (check.ok()) {
        QVERIFY(check.faultText().isEmpty());
        QVERIFY(check.dataBytes > 0);
        QVERIFY(check.imageEnd <= check.flashBytes);
        return;
    }
    const QString text = check.faultText();
    QVERIFY2(text.startsWith(QFileInfo(path).fileName() + ' '), qPrintable(text));
    if (line > 0)
        QVERIFY2(text.contains(QStringLiteral("line %1").arg(line)), qPrintable(text));
}

// The missing file sits in a folder that does not exist. Its fault text is the full path followed
// by " was not found."
void TestFileCheck::dongleFileWithoutFile()
{
    QCOMPARE(checkDongleFile(QString(), DongleV3).fault, DongleFileCheck::NoFileChosen);
    const QString missing = dir.filePath("elsewhere/ravix_dongle_3.hex");
    const DongleFileCheck check = checkDongleFile(missing, DongleV3);
    QCOMPARE(check.fault, DongleFileCheck::NotFound);
    QCOMPARE(check.faultText(), missing + " was not found.");
    QCOMPARE(checkDongleFile(dir.path(), DongleV3).fault, DongleFileCheck::NotAFile);
}

// Runs the tests with a QCoreApplication, since no widgets are needed.
QTEST_GUILESS_MAIN(TestFileCheck)
#include "tst_filecheck.moc"
