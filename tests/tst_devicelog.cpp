// The TRX data dump's bytes, independent of the window.
#include "device/devicelogformat.h"

#include <QFile>
#include <QtTest>

namespace {

// A dual-band unit as the window shows it after a load.
DeviceLogData knownUnit()
{
    DeviceLogData data;
    // A fixed timestamp keeps the dump byte-for-byte comparable with the reference file.
    data.timestamp = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9));
    data.revisionText = QStringLiteral("Revision 770");
    data.trxModel = QStringLiteral("K8X Dual Band");
    data.trxSerial = QStringLiteral("001a2b3c4d");
    data.trxVersion = QStringLiteral("2.4.812");
    // The MCU signature and code are raw text; the dump appends a name after each one.
    data.trxMCU = QStringLiteral("001E9705");
    data.trxCode = QStringLiteral("4B385801");
    data.trxHWVersion = QStringLiteral("3");
    data.trxBootloader = QStringLiteral("1.2.3");
    data.dongleVersion = QStringLiteral("2.22.5");
    data.dongleHWVersion = QStringLiteral("B");
    data.dongleBootloaderVersion = QStringLiteral("1.0.0");
    data.addonVersion = QStringLiteral("Addon P1 X11");
    data.deviceLabel = QStringLiteral("Stage left");
    data.radioID = QStringLiteral("12AB34CD");
    data.direction = QStringLiteral("Receiver");
    data.radioMode = QStringLiteral("K8X 5.8GHz");
    data.adaptiveHopping = QStringLiteral("On");
    data.enableRDM = QStringLiteral("Off");
    data.outputPower24 = QStringLiteral("375mW 4 Bars");
    data.mask24 = QByteArray::fromHex("0102000000000000000000"); // indices 0 and 9
    data.outputPower58 = QStringLiteral("140mW 4 Bars");
    // This mask ends in f0, so the reference file also pins down lower-case hex digits; it is 11
    // bytes, the exact length the dump writes.
    data.mask58 = QByteArray::fromHex("03000000000000000000f0");
    // The hop table is newline-separated, as the view holds it; the dump writes it as its last
    // line, joined by commas.
    data.hopTable = QStringLiteral("0A\n1F\n33");
    return data;
}

// The dump's lines without their CR LF; fails the test if a line lacks one.
QList<QByteArray> dumpLines(const QByteArray &dump)
{
    // The dump ends with CR LF, so split leaves an empty last element, which is dropped; split
    // always returns at least one element, so last() always has one to look at.
    QList<QByteArray> lines = dump.split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        // An empty list makes every later size or line check fail, since a correct dump has 29
        // lines.
        if (!line.endsWith('\r'))
            return {};
        line.chop(1);
    }
    return lines;
}

} // namespace

class TestDeviceLog : public QObject
{
    Q_OBJECT

private slots:
    void knownUnitMatchesTheReferenceFile();
    void maskGroups_data();
    void maskGroups();
    void noFiveGigahertzPowerWritesADash_data();
    void noFiveGigahertzPowerWritesADash();
    void hopTableLinesAreJoinedByCommas_data();
    void hopTableLinesAreJoinedByCommas();
    void textIsUtf8WithoutByteOrderMark();
    void signatureLinesNameTheMcuModel();
    void fileNameComesFromTheSerialText();
};

void TestDeviceLog::knownUnitMatchesTheReferenceFile()
{
    // QFINDTESTDATA looks the file up relative to the test source and binary, so the result does
    // not depend on the working directory.
    QFile reference(QFINDTESTDATA("data/devicelog_known_unit.txt"));
    QVERIFY(reference.open(QIODevice::ReadOnly));
    const QByteArray expected = reference.readAll();

    const QByteArray dump = formatDeviceLog(knownUnit());

    // Line by line first, so a difference names its line.
    const QList<QByteArray> got = dumpLines(dump);
    const QList<QByteArray> want = dumpLines(expected);
    // The fixed count of 29 catches a dropped or added line even if the reference file had changed
    // the same way.
    QCOMPARE(got.size(), 29);
    QCOMPARE(got.size(), want.size());
    for (int i = 0; i < want.size(); ++i)
        QCOMPARE(got.at(i), want.at(i));
    // The whole byte arrays must match as well, so equality does not rest on the per-line view
    // alone.
    QCOMPARE(dump, expected);
}

void TestDeviceLog::maskGroups_data()
{
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<QByteArray>("groups");
    // Each byte becomes two hex digits and a space, the last group included, so the text always
    // ends in a space.
    QTest::newRow("indices 0 and 9") << QByteArray::fromHex("0102000000000000000000")
                                     << QByteArray("01 02 00 00 00 00 00 00 00 00 00 ");
    QTest::newRow("lower-case digits") << QByteArray::fromHex("abcdef00000000000000ff")
                                       << QByteArray("ab cd ef 00 00 00 00 00 00 00 ff ");
    // A 16-byte mask is cut to its first eleven bytes.
    QTest::newRow("only eleven bytes")
        << QByteArray(16, char(0x55)) << QByteArray("55 55 55 55 55 55 55 55 55 55 55 ");
    // A one-byte mask is padded with 00 groups up to eleven.
    QTest::newRow("short mask reads as zero")
        << QByteArray::fromHex("08") << QByteArray("08 00 00 00 00 00 00 00 00 00 00 ");
}

void TestDeviceLog::maskGroups()
{
    QFETCH(QByteArray, mask);
    QFETCH(QByteArray, groups);
    // The helper is checked on its own first, then through the full dump, so both paths must
    // agree.
    QCOMPARE(maskHexGroups(mask), groups);

    DeviceLogData data = knownUnit();
    data.mask24 = mask;
    const QList<QByteArray> lines = dumpLines(formatDeviceLog(data));
    // Index 25 is the 2.4 GHz mask line, counted from zero after CR LF removal; value() returns an
    // empty array for a missing index, which fails the compare.
    QCOMPARE(lines.value(25), QByteArray("2.4GHz Mask (Hex):\t") + groups);
}

void TestDeviceLog::noFiveGigahertzPowerWritesADash_data()
{
    QTest::addColumn<QString>("power58");
    QTest::addColumn<QByteArray>("maskLine");
    // Only a power text of exactly "-" replaces the 5.8 GHz mask groups with a dash.
    QTest::newRow("dash") << QStringLiteral("-") << QByteArray("5.8GHz Mask (Hex):\t-");
    QTest::newRow("not exactly a dash") << QStringLiteral(
        "- ") << QByteArray("5.8GHz Mask (Hex):\t03 00 00 00 00 00 00 00 00 00 f0 ");
    // An empty power text is not a dash either, so the mask from knownUnit is written as usual.
    QTest::newRow("empty power list")
        << QString() << QByteArray("5.8GHz Mask (Hex):\t03 00 00 00 00 00 00 00 00 00 f0 ");
}

void TestDeviceLog::noFiveGigahertzPowerWritesADash()
{
    QFETCH(QString, power58);
    QFETCH(QByteArray, maskLine);
    DeviceLogData data = knownUnit();
    data.outputPower58 = power58;
    const QList<QByteArray> lines = dumpLines(formatDeviceLog(data));
    // The power text is written as UTF-8, exactly as given.
    QCOMPARE(lines.value(26), QByteArray("2.58Hz Power:\t") + power58.toUtf8());
    QCOMPARE(lines.value(27), maskLine);
}

void TestDeviceLog::hopTableLinesAreJoinedByCommas_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("joined");
    // Each line break becomes one comma.
    QTest::newRow("three lines") << QStringLiteral("0A\n1F\n33") << QStringLiteral("0A,1F,33");
    QTest::newRow("one line") << QStringLiteral("7E") << QStringLiteral("7E");
    QTest::newRow("old dongle notice") << QStringLiteral("You need a newer dongle version.")
                                       << QStringLiteral("You need a newer dongle version.");
    // An empty view gives an empty field, leaving only the label and tab before the final CR LF.
    QTest::newRow("empty view") << QString() << QString();
    // A CR LF pair counts as one break: the CR does not survive into the joined text.
    QTest::newRow("CR LF breaks") << QStringLiteral("0A\r\n1F") << QStringLiteral("0A,1F");
}

void TestDeviceLog::hopTableLinesAreJoinedByCommas()
{
    QFETCH(QString, view);
    QFETCH(QString, joined);
    QCOMPARE(hopTableOnOneLine(view), joined);

    DeviceLogData data = knownUnit();
    data.hopTable = view;
    const QByteArray dump = formatDeviceLog(data);
    // endsWith checks both that the hop table is the dump's last line and that it too ends in CR
    // LF.
    QVERIFY(dump.endsWith(QByteArray("HopTable (Hex):\t") + joined.toUtf8() + "\r\n"));
}

void TestDeviceLog::textIsUtf8WithoutByteOrderMark()
{
    DeviceLogData data = knownUnit();
    data.deviceLabel = QStringLiteral("B\u00fchne \u20ac");
    const QByteArray dump = formatDeviceLog(data);
    // The dump starts directly with its title bytes, which rules out a byte order mark in front.
    QVERIFY(dump.startsWith("Ravix Configurator TRX Data Dump\r\n"));
    // Index 18 holds the label as UTF-8: ü becomes two bytes and € three.
    QCOMPARE(dumpLines(dump).value(18), QByteArray("Device Label:\tB\xc3\xbchne \xe2\x82\xac"));
}

void TestDeviceLog::signatureLinesNameTheMcuModel()
{
    DeviceLogData data = knownUnit();
    // A signature the table knows gets its model name after a space.
    data.trxMCU = QStringLiteral("001E9609");
    data.trxCode = QStringLiteral("-");
    const QList<QByteArray> lines = dumpLines(formatDeviceLog(data));
    QCOMPARE(lines.value(7), QByteArray("TRX MCU:\t001E9609 ATMega644A"));
    // The placeholder "-" still gets a name, "Unknown", rather than being left bare.
    QCOMPARE(lines.value(8), QByteArray("TRX Code:\t- Unknown"));
}

void TestDeviceLog::fileNameComesFromTheSerialText()
{
    // The name is "trx_" plus the serial text plus ".txt", with no check that the text is really a
    // serial.
    QCOMPARE(deviceLogFileName(QStringLiteral("0A1B2C3D4E")), QStringLiteral("trx_0A1B2C3D4E.txt"));
    // Spaces in the text are kept as they are in the file name.
    QCOMPARE(deviceLogFileName(QStringLiteral("Not available")),
        QStringLiteral("trx_Not available.txt"));
}

// QTEST_GUILESS_MAIN provides a QCoreApplication, which is enough for these calls, without any
// GUI.
QTEST_GUILESS_MAIN(TestDeviceLog)
#include "tst_devicelog.moc"
