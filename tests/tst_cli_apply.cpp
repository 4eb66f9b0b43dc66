/*
 * Tests the command-line tool's "apply" command against a simulated unit behind a simulated
 * dongle. Profiles are saved from one unit with "save-profile" or written by hand, then applied;
 * each case checks the exit code, the text on standard output and standard error, the commands the
 * unit received and its working and stored settings. Packet hooks drop or garble commands to show
 * that the read-back catches it, a fleet run swaps units through callbacks, and a table of bad
 * profiles must be refused before any set-command or store is sent. CliBench is used through
 * run(), its captured outText and errText, its cli and its rig's unit.
 */
#include "sim/simunit.h"
#include "tst_cli_bench.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The set-commands and the store: none of them may reach a unit for a bad profile.
const QList<int> WritingCommands { SimUnit::CmdSetMask24Legacy, SimUnit::CmdSetSettings,
    SimUnit::CmdSetMask24, SimUnit::CmdSetMask58, SimUnit::CmdSetDeviceLabel, SimUnit::CmdStore };

// Only set-commands and the store count; reads leave this false, whatever their number or order.
bool wroteAnything(const SimUnit &unit)
{
    for (int command : unit.receivedCommands())
        if (WritingCommands.contains(command))
            return true;
    return false;
}

// Pads the text with NUL bytes to exactly 32 bytes, or cuts it to 32; the loop is needed because
// resize leaves the added bytes unset. "Stage 1" has 7 bytes and gets 25 NULs.
QByteArray label(const QByteArray &text)
{
    QByteArray bytes = text;
    bytes.resize(32);
    for (int k = text.size(); k < 32; ++k)
        bytes[k] = '\0';
    return bytes;
}

// Settings far from the simulator's defaults in every editable field.
SimUnitSettings sourceSettings()
{
    SimUnitSettings settings;
    settings.direction = 1;
    settings.radioMode = 5; // K8X 5.8GHz on a dual-band unit
    settings.adaptiveHopping = 0;
    settings.downstreamRdm = 1;
    settings.enable58 = 1;
    settings.mask24 = QByteArray::fromHex("0102000000000000000008");
    settings.power24 = 2;
    settings.mask58 = QByteArray::fromHex("00f0000000000000000001");
    settings.power58 = 3;
    // The label is padded like every label compared below, so settings read back from a unit can
    // equal these.
    settings.label = label("Front of House");
    return settings;
}

SimUnitModel modelWith(const SimUnitSettings &settings, const QByteArray &serial = "001a2b3c4d")
{
    SimUnitModel model = SimUnitModel::full(2);
    model.settings = settings;
    // Ten hex digits make a five-byte serial, which messages show again as the same ten digits.
    model.serialNumber = QByteArray::fromHex(serial);
    return model;
}

} // namespace

// The temporary folder lives as long as the test object, so all slots and rows share it; each case
// rewrites its file with Truncate.
class TestCliApply : public QObject
{
    Q_OBJECT

private slots:
    void profileFromOneUnitStoresTheSameSettingsInAnother();
    void droppedSetCommandIsReportedAndFails();
    void untouchedFieldThatChangesFailsTheVerification();
    void protocolOneRadioModeIsStoredAndVerified_data();
    void protocolOneRadioModeIsStoredAndVerified();
    void fleetNumbersThreeUnitsAndSummarises();
    void badProfileWritesNothing_data();
    void badProfileWritesNothing();

private:
    QString saveProfileOf(const SimUnitModel &model)
    {
        // The profile is saved from a separate third-generation bench holding the given model; on
        // any exit code but ExitOk the path comes back empty, which callers check.
        CliBench source(SimDongle::Generation::V3, model);
        const QString path = dir.filePath(QStringLiteral("profile.json"));
        if (source.run({ "save-profile", path }) != RavixCli::ExitOk)
            return QString();
        return path;
    }

    QTemporaryDir dir;
};

void TestCliApply::profileFromOneUnitStoresTheSameSettingsInAnother()
{
    const QString path = saveProfileOf(modelWith(sourceSettings()));
    QVERIFY(!path.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject profile = QJsonDocument::fromJson(file.readAll()).object();
    // The profile names the radio mode by its text and holds the label without its NUL padding.
    QCOMPARE(profile.value("formatVersion").toInt(), 1);
    QCOMPARE(profile.value("radioMode").toString(), QStringLiteral("K8X 5.8GHz"));
    QCOMPARE(profile.value("deviceLabel").toString(), QStringLiteral("Front of House"));

    // The target starts from default settings and has its own serial, so every field of the
    // profile has to be written.
    CliBench target(SimDongle::Generation::V3, modelWith(SimUnitSettings(), "0011223344"));
    QCOMPARE(target.run({ "apply", path }), int(RavixCli::ExitOk));
    QVERIFY2(target.outText.contains("stored and verified"), qPrintable(target.outText));
    // A single apply stores once.
    QCOMPARE(target.rig.unit.storeCount(), 1);
    // The permanent store survives a power cycle and equals the source's settings.
    target.rig.unit.powerCycle();
    QVERIFY(target.rig.unit.storedSettings() == sourceSettings());
    QVERIFY(target.rig.unit.workingSettings() == sourceSettings());
    // The window's items in the window's order: masks, settings, label, then the store.
    QList<int> writes;
    for (int command : target.rig.unit.receivedCommands())
        if (WritingCommands.contains(command))
            writes.append(command);
    // The raw command codes are compared as a list, so a missing, repeated or reordered write
    // fails.
    QCOMPARE(writes, (QList<int> { 15, 17, 13, 25, 40 }));
}

void TestCliApply::droppedSetCommandIsReportedAndFails()
{
    const QString path = saveProfileOf(modelWith(sourceSettings()));
    QVERIFY(!path.isEmpty());
    CliBench target(SimDongle::Generation::V3, modelWith(SimUnitSettings(), "0011223344"));
    // The packet after the 2.4 GHz mask (the 5.8 GHz mask) never reaches the unit.
    SimUnit &unit = target.rig.unit;
    bool armed = false;
    // On the first 2.4 GHz mask the unit is told to lose the next packet; armed keeps it to one
    // loss even if that mask is sent again.
    unit.setPacketHook([&unit, &armed](int command) {
        if (command == SimUnit::CmdSetMask24 && !armed) {
            armed = true;
            unit.setLostPackets(1);
        }
    });
    // The apply reads the settings back, finds the 5.8 GHz mask unchanged and exits with
    // ExitVerifyFailed instead of ExitOk.
    QCOMPARE(target.run({ "apply", path }), int(RavixCli::ExitVerifyFailed));
    QVERIFY(!unit.receivedCommands().contains(SimUnit::CmdSetMask58));
    QVERIFY2(target.errText.contains(
                 "ravix-cli: Unit 0011223344: mask58 differs: meant 5754-5757, 5822 MHz masked"),
        qPrintable(target.errText));
    // A failure is told once, on standard error; standard output holds results only.
    QCOMPARE(target.outText, QString());
}

// The profile sets adaptive hopping only; the unit garbles its radio mode as
// it takes the settings (as with the settings written in another protocol's
// encoding). The read-back compares the whole group, not just the profile's field.
void TestCliApply::untouchedFieldThatChangesFailsTheVerification()
{
    const QString path = dir.filePath(QStringLiteral("adaptive.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(QJsonObject { { "formatVersion", 1 }, { "adaptiveHopping", false } })
                   .toJson());
    file.close();
    SimUnitSettings settings;
    settings.radioMode = 5; // K8X 5.8GHz
    CliBench target(SimDongle::Generation::V3, modelWith(settings));
    SimUnit &unit = target.rig.unit;
    // Each settings command leaves radio mode byte 2 in the unit's working settings.
    unit.setPacketHook([&unit](int command) {
        if (command != SimUnit::CmdSetSettings)
            return;
        SimUnitSettings garbled = unit.workingSettings();
        garbled.radioMode = 2;
        unit.setWorkingSettings(garbled);
    });

    // Verification fails although the profile never names radioMode, because the whole settings
    // group is read back and compared.
    QCOMPARE(target.run({ "apply", path }), int(RavixCli::ExitVerifyFailed));
    QVERIFY2(target.errText.contains(
                 "radioMode differs: meant K8X 5.8GHz, read back K8 Compatibility Mode"),
        qPrintable(target.errText));
    // Only the group's untouched field is named, and nothing is called stored.
    QVERIFY2(!target.errText.contains("adaptiveHopping differs"), qPrintable(target.errText));
    QVERIFY(!target.outText.contains("stored and verified"));
    QVERIFY(!target.errText.contains("stored and verified"));
}

void TestCliApply::protocolOneRadioModeIsStoredAndVerified_data()
{
    QTest::addColumn<QString>("mode");
    // Names and bytes pair K8 with 2, K8X 2.4GHz with 4 and K8X 5.8GHz with 5.
    QTest::addColumn<int>("modeByte"); // what the unit then keeps and reports
    QTest::newRow("K8") << "K8 Compatibility Mode" << 2;
    QTest::newRow("K8X 2.4GHz") << "K8X 2.4GHz" << 4;
    QTest::newRow("K8X 5.8GHz") << "K8X 5.8GHz" << 5;
}

// A protocol-1 unit is written the mode's list position and reports a mode
// byte; the read-back compares the two as list entries.
void TestCliApply::protocolOneRadioModeIsStoredAndVerified()
{
    QFETCH(QString, mode);
    QFETCH(int, modeByte);
    const QString path = dir.filePath(QStringLiteral("mode.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(
        QJsonDocument(QJsonObject { { "formatVersion", 1 }, { "radioMode", mode } }).toJson());
    file.close();
    SimUnitModel model = SimUnitModel::full(1);
    // Starting from mode 0 makes every row a real change.
    model.settings.radioMode = 0; // K7 Compatibility Mode
    CliBench target(SimDongle::Generation::V3, model);

    QCOMPARE(target.run({ "apply", path }), int(RavixCli::ExitOk));
    QVERIFY2(target.outText.contains("stored and verified"), qPrintable(target.outText));
    QCOMPARE(int(target.rig.unit.storedSettings().radioMode), modeByte);
}

void TestCliApply::fleetNumbersThreeUnitsAndSummarises()
{
    const QString path = saveProfileOf(modelWith(sourceSettings()));
    QVERIFY(!path.isEmpty());
    CliBench fleet(SimDongle::Generation::V2, modelWith(SimUnitSettings(), "0000000001"));
    SimUnit &unit = fleet.rig.unit;
    QList<SimUnitSettings> stored;
    bool swapPending = false;
    // After each unit the tool reports done: its stored settings are kept and it is unplugged; the
    // third stops the fleet run, the others ask for a swap.
    fleet.cli.unitDone = [&] {
        stored.append(unit.storedSettings());
        unit.setCabled(false);
        if (stored.size() == 3)
            fleet.cli.requestStop();
        else
            swapPending = true;
    };
    // The next unit is plugged once the tool has seen the last one go.
    fleet.onStep = [&] {
        // The swap waits until the dongle no longer sees a unit, and runs once per request.
        if (!swapPending || fleet.usbd.isUnitAttached())
            return;
        swapPending = false;
        SimUnitModel model = modelWith(SimUnitSettings());
        // The next serial ends in the next number: with one unit stored the digit is '1' + 1,
        // giving "0000000002".
        model.serialNumber
            = QByteArray::fromHex(QByteArray("000000000") + char('1' + stored.size()));
        unit.setModel(model);
        // Working and stored settings both go back to defaults, so each unit must be written in
        // full.
        unit.setWorkingSettings(SimUnitSettings());
        unit.setStoredSettings(SimUnitSettings());
        unit.setCabled(true);
    };

    QCOMPARE(
        fleet.run({ "apply", path, "--fleet", "--label", "Stage {n}" }), int(RavixCli::ExitOk));
    QCOMPARE(stored.size(), 3);
    for (int n = 1; n <= 3; ++n) {
        SimUnitSettings expected = sourceSettings();
        // Each unit must hold the source's settings with only the label numbered.
        expected.label = label("Stage " + QByteArray::number(n));
        QVERIFY2(stored.at(n - 1) == expected, qPrintable(QString::number(n)));
        QVERIFY2(
            fleet.outText.contains(
                QStringLiteral("#%1 unit 000000000%1 \"Stage %1\": stored and verified").arg(n)),
            qPrintable(fleet.outText));
    }
    QVERIFY2(fleet.outText.contains("Summary: 3 unit(s)"), qPrintable(fleet.outText));
    QVERIFY(fleet.outText.contains("3 ok, 0 failed"));
}

void TestCliApply::badProfileWritesNothing_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<bool>("singleBand");
    QTest::addColumn<QString>("labelTemplate");
    QTest::addColumn<QString>("named");

    // Each row gives the profile bytes, whether the unit lacks the 5.8 GHz band, an optional
    // --label template, and text the error must contain.
    QTest::newRow("malformed") << QByteArray("{\"formatVersion\": 1, ") << false << QString()
                               << "not a valid JSON profile";
    // Where an editor shows the fault: the stray "x" on the third line.
    QTest::newRow("malformed on a later line")
        << QByteArray("{\n  \"formatVersion\": 1,\n  \"mask24\": [2400, x]\n}") << false
        << QString() << "at line 3, column 20)";
    QTest::newRow("frequency listed twice")
        << QByteArray("{\"formatVersion\": 1, \"mask24\": [2400, 2401, 2400]}") << false
        << QString() << "mask24: 2400 MHz is listed more than once";
    QTest::newRow("label holding {n} without --label")
        << QByteArray("{\"formatVersion\": 1, \"deviceLabel\": \"Bar {n}\"}") << false << QString()
        << "deviceLabel: \"{n}\" numbers the units of a fleet";
    // A profile is small: a huge file is refused, not read whole.
    QTest::newRow("larger than a profile can be")
        << QByteArray("{\"formatVersion\": 1, \"deviceLabel\": \"") + QByteArray(1024 * 1024, 'A')
            + "\"}"
        << false << QString() << "larger than 1024 KiB: not a profile";
    QTest::newRow("not an object") << QByteArray("[1]") << false << QString() << "JSON object";
    QTest::newRow("no version") << QByteArray("{\"outputPower24\": 1}") << false << QString()
                                << "formatVersion: missing";
    QTest::newRow("future version")
        << QByteArray("{\"formatVersion\": 2}") << false << QString() << "formatVersion:";
    QTest::newRow("unknown field") << QByteArray("{\"formatVersion\": 1, \"colour\": \"red\"}")
                                   << false << QString() << "colour: unknown field";
    QTest::newRow("power out of range")
        << QByteArray("{\"formatVersion\": 1, \"outputPower24\": 4}") << false << QString()
        << "outputPower24:";
    QTest::newRow("frequency out of band")
        << QByteArray("{\"formatVersion\": 1, \"mask24\": [2400, 2484]}") << false << QString()
        << "mask24:";
    QTest::newRow("wrong type") << QByteArray("{\"formatVersion\": 1, \"adaptiveHopping\": 1}")
                                << false << QString() << "adaptiveHopping:";
    QTest::newRow("unknown direction")
        << QByteArray("{\"formatVersion\": 1, \"direction\": \"Sideways\"}") << false << QString()
        << "direction:";
    QTest::newRow("band the unit lacks")
        << QByteArray("{\"formatVersion\": 1, \"outputPower24\": 1, \"mask58\": [5742]}") << true
        << QString() << "mask58: the unit has no 5.8 GHz band";
    QTest::newRow("mode the unit lacks")
        << QByteArray("{\"formatVersion\": 1, \"radioMode\": \"K8X 5.8GHz\"}") << true << QString()
        << "radioMode: the unit offers only";
    // Thirty-three characters are one more than the 32 bytes a label holds.
    QTest::newRow("label too long") << QByteArray(
        "{\"formatVersion\": 1, \"deviceLabel\": \"123456789012345678901234567890123\"}")
                                    << false << QString() << "deviceLabel:";
    // The profile is valid; the template alone is too long, and its error is prefixed "--label:".
    QTest::newRow("label template too long")
        << QByteArray("{\"formatVersion\": 1, \"outputPower24\": 1}") << false
        << QString("A very long stage name for unit {n}") << "--label: deviceLabel:";
    // Control characters: C0 (ESC, BEL, NUL, line feed), DEL and C1 (CSI).
    for (const char *escaped :
        { "\\u001b[2J", "\\u0007", "Stage\\u0000", "Two\\nLines", "Del\\u007f", "\\u009b2J" })
        QTest::newRow(qPrintable(QStringLiteral("label with %1").arg(escaped)))
            << QByteArray("{\"formatVersion\": 1, \"deviceLabel\": \"") + escaped + "\"}" << false
            << QString() << "deviceLabel: \"";
    QTest::newRow("label template with a control character")
        << QByteArray("{\"formatVersion\": 1, \"outputPower24\": 1}") << false
        << QString("Stage\x1b{n}") << "--label: deviceLabel:";
    // The same key twice is an error, not a silent choice of one value.
    QTest::newRow("duplicate key")
        << QByteArray("{\"formatVersion\": 1, \"outputPower24\": 1, \"outputPower24\": 2}") << false
        << QString() << "outputPower24: appears more than once";
    QTest::newRow("unknown power text")
        << QByteArray("{\"formatVersion\": 1, \"outputPower58\": \"375mW 4 Bars\"}") << false
        << QString() << "outputPower58: must be one of: 500mW 5 Bars, 140mW 4 Bars";
    // U+0100 lies just past Latin-1, so the label is refused.
    QTest::newRow("label beyond Latin-1")
        << QByteArray("{\"formatVersion\": 1, \"deviceLabel\": \"Stage \\u0100\"}") << false
        << QString() << "deviceLabel:";
}

void TestCliApply::badProfileWritesNothing()
{
    QFETCH(QByteArray, profile);
    QFETCH(bool, singleBand);
    QFETCH(QString, labelTemplate);
    QFETCH(QString, named);

    // Every row writes over the same bad.json.
    const QString path = dir.filePath(QStringLiteral("bad.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(profile);
    file.close();

    SimUnitModel model = SimUnitModel::full(2);
    if (singleBand)
        model.has58GHz = false;
    CliBench bench(SimDongle::Generation::V3, model);
    // The working settings are kept to show afterwards that the refusal changed nothing.
    const SimUnitSettings before = bench.rig.unit.workingSettings();
    QStringList arguments { "apply", path };
    if (!labelTemplate.isEmpty())
        arguments << "--label" << labelTemplate;
    // Every bad profile ends with ExitBadInput.
    QCOMPARE(bench.run(arguments), int(RavixCli::ExitBadInput));
    QVERIFY2(bench.errText.contains(named), qPrintable(bench.errText));
    // Said once, on standard error.
    QCOMPARE((bench.errText + bench.outText).count(named), 1);
    // The message shows a control character escaped, never raw.
    for (const QChar c : bench.errText)
        QVERIFY(c == '\n' || (c.unicode() >= 0x20 && (c.unicode() < 0x7F || c.unicode() > 0x9F)));
    // Refused input sends no set-command and no store, and leaves the working settings as they
    // were.
    QVERIFY(!wroteAnything(bench.rig.unit));
    QVERIFY(bench.rig.unit.workingSettings() == before);
    QCOMPARE(bench.rig.unit.storeCount(), 0);
}

// The tests need no GUI, only the core event loop.
QTEST_GUILESS_MAIN(TestCliApply)
#include "tst_cli_apply.moc"
