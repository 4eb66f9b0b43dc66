/*
 * Checks the pure lookup tables behind the TRX views against fixed expectations. Each check is a
 * data-driven QtTest pair: a *_data slot fills named columns row by row, and its partner slot
 * fetches one row at a time. The tables cover power-level lists per band and protocol, the
 * radio-mode list and how its entries map to mode bytes, add-on board names, MCU models by
 * signature text, and whether a firmware version gets an update offer. No device, window or event
 * loop is involved, so each check is a plain call and a compare.
 */
#include "device/trxtables.h"

#include <QTest>

class TestDeviceTables : public QObject
{
    Q_OBJECT

private slots:
    void powerLevels_data();
    void powerLevels();
    void radioModeList_data();
    void radioModeList();
    void modeIndexAgreesWithList_data();
    void modeIndexAgreesWithList();
    void addonBoard_data();
    void addonBoard();
    void mcuModel_data();
    void mcuModel();
    void firmwareUpdate_data();
    void firmwareUpdate();
};

void TestDeviceTables::powerLevels_data()
{
    // The levels column holds the list as built by the code under test, so each row compares a
    // returned list with a literal one.
    QTest::addColumn<QStringList>("levels");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("2.4 GHz, protocol 0") << powerLevels24(
        0) << QStringList { "375mW 5 Bars", "100mW 4 Bars", "25mW 3 Bars", "Low 2 Bars" };
    QTest::newRow("2.4 GHz, protocol 1") << powerLevels24(
        1) << QStringList { "500mW 5 Bars", "375mW 4 Bars", "100mW 3 Bars", "25mW 2 Bars" };
    // Protocol 2 has no literal list in this row: it must equal the protocol-1 list exactly,
    // whatever that list holds.
    QTest::newRow("2.4 GHz, protocol 2") << powerLevels24(2) << powerLevels24(1);
    QTest::newRow("5.8 GHz") << powerLevels58()
                             << QStringList { "500mW 5 Bars", "140mW 4 Bars", "35mW 3 Bars",
                                    "10mW 2 Bars" };
    // A unit without a 5.8 GHz radio still gets a one-entry list, a lone "-", rather than an empty
    // one.
    QTest::newRow("no 5.8 GHz radio") << noPowerLevels() << QStringList { "-" };
}

void TestDeviceTables::powerLevels()
{
    QFETCH(QStringList, levels);
    // QTEST compares against the named column of the current row, so the slot needs no second
    // QFETCH.
    QTEST(levels, "expected");
}

void TestDeviceTables::radioModeList_data()
{
    QTest::addColumn<bool>("has58");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QStringList>("modes");
    // Every row starts from these three entries in this order, and extra entries are appended, so
    // indices 0 to 2 mean the same on every unit.
    const QStringList base { "K7 Compatibility Mode", "K8 Compatibility Mode", "K8X 2.4GHz" };
    QTest::newRow("p1, 2.4 only") << false << 1 << base;
    QTest::newRow("p1, both bands") << true << 1 << (base + QStringList { "K8X 5.8GHz" });
    QTest::newRow("p2, 2.4 only") << false << 2 << (base + QStringList { "K8X 2.4GHz Repeater" });
    // With both bands on protocol 2, the 5.8 GHz entry comes before both repeaters, giving six
    // entries in all.
    QTest::newRow("p2, both bands")
        << true << 2
        << (base + QStringList { "K8X 5.8GHz", "K8X 2.4GHz Repeater", "K8X 5.8GHz Repeater" });
}

void TestDeviceTables::radioModeList()
{
    QFETCH(bool, has58);
    QFETCH(int, protocol);
    // Only the two band flags are set, and has24GHz is true in every row, so only the 5.8 GHz flag
    // varies between rows.
    TrxCapabilities capabilities;
    capabilities.has24GHz = true;
    capabilities.has58GHz = has58;
    QTEST(::radioModeList(capabilities, protocol), "modes");
}

// A protocol-2 unit's mode byte must land on the list entry of the same name,
// and the byte sent for that entry must be the one read.
void TestDeviceTables::modeIndexAgreesWithList_data()
{
    QTest::addColumn<bool>("has58");
    QTest::addColumn<int>("modeByte");
    QTest::addColumn<QString>("entry");
    QTest::newRow("K7") << false << 0 << "K7 Compatibility Mode";
    QTest::newRow("K8") << true << 2 << "K8 Compatibility Mode";
    QTest::newRow("K8X 2.4 without 5.8") << false << 4 << "K8X 2.4GHz";
    // Byte 6 maps to index 3 here but to index 4 two rows below, because on a dual-band unit the
    // 5.8 GHz entry pushes the repeaters one place later.
    QTest::newRow("2.4 repeater without 5.8") << false << 6 << "K8X 2.4GHz Repeater";
    QTest::newRow("K8X 5.8") << true << 5 << "K8X 5.8GHz";
    QTest::newRow("2.4 repeater with 5.8") << true << 6 << "K8X 2.4GHz Repeater";
    QTest::newRow("5.8 repeater") << true << 7 << "K8X 5.8GHz Repeater";
}

void TestDeviceTables::modeIndexAgreesWithList()
{
    QFETCH(bool, has58);
    QFETCH(int, modeByte);
    TrxCapabilities capabilities;
    capabilities.has24GHz = true;
    capabilities.has58GHz = has58;
    const int index = radioModeIndexFromByte(modeByte, has58);
    // value() yields an empty string for an out-of-range index, so a bad mapping fails the
    // comparison instead of reading past the list.
    QTEST(::radioModeList(capabilities, 2).value(index), "entry");
    // The reverse mapping closes the round trip: for example, byte 7 on a dual-band unit gives
    // index 5, and index 5 must give back 7.
    QCOMPARE(radioModeByteFromIndex(index, 2, has58), modeByte);
}

void TestDeviceTables::addonBoard_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "Unknown";
    QTest::newRow("1") << 1 << "Development Board";
    QTest::newRow("2") << 2 << "Addon P1 X11";
    QTest::newRow("3") << 3 << "P2 Micro";
    QTest::newRow("4") << 4 << "Addon P2 X1";
    // A code above the listed ones falls back to "Unknown", the same text as code 0.
    QTest::newRow("5") << 5 << "Unknown";
}

void TestDeviceTables::addonBoard()
{
    QFETCH(int, code);
    QTEST(addonBoardText(code), "text");
}

void TestDeviceTables::mcuModel_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("model");
    QTest::newRow("644A") << "001E9609"
                          << "ATMega644A";
    QTest::newRow("644PA") << "001E960A"
                           << "ATMega644PA";
    QTest::newRow("1284") << "001E9706"
                          << "ATMega1284";
    QTest::newRow("1284P") << "001E9705"
                           << "ATMega1284P";
    // The signature is matched as text, so the same hex digits in lower case are not recognised.
    QTest::newRow("lower case is not the signature") << "001e960a"
                                                     << "Unknown";
    // A non-signature such as "-" also maps to "Unknown".
    QTest::newRow("placeholder") << "-"
                                 << "Unknown";
}

void TestDeviceTables::mcuModel()
{
    QFETCH(QString, signature);
    QTEST(getModelFromSignature(signature), "model");
}

void TestDeviceTables::firmwareUpdate_data()
{
    QTest::addColumn<int>("majorVersion");
    QTest::addColumn<int>("minorVersion");
    QTest::addColumn<int>("build");
    QTest::addColumn<bool>("available");
    // The offer boundary lies between builds 701 and 702 of 2.1: 2.1.701 is offered an update and
    // 2.1.702 is not.
    QTest::newRow("2.1.701") << 2 << 1 << 701 << true;
    QTest::newRow("2.1.702") << 2 << 1 << 702 << false;
    // Major and minor decide before the build: 2.0.999 is still offered an update although its
    // build exceeds 702, and 2.2.0 is not although its build is 0.
    QTest::newRow("2.0.999") << 2 << 0 << 999 << true;
    QTest::newRow("1.9.9999") << 1 << 9 << 9999 << true;
    QTest::newRow("2.2.0") << 2 << 2 << 0 << false;
    QTest::newRow("3.0.0") << 3 << 0 << 0 << false;
}

void TestDeviceTables::firmwareUpdate()
{
    // Only the three number fields are set, so these alone must decide the result.
    TrxVersion version;
    QFETCH(int, majorVersion);
    QFETCH(int, minorVersion);
    QFETCH(int, build);
    version.majorVersion = majorVersion;
    version.minorVersion = minorVersion;
    version.build = build;
    QTEST(firmwareUpdateAvailable(version), "available");
}

// QTEST_APPLESS_MAIN runs the slots without creating an application object, since none of the
// calls needs one.
QTEST_APPLESS_MAIN(TestDeviceTables)
#include "tst_device_tables.moc"
