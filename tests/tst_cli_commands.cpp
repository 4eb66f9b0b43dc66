/*
 * Runs ravix-cli commands (info, info --json, dump, flash, apply --fleet) on a CliBench rig and
 * checks the exit code, the text written to stdout and stderr, and the state the simulated dongle
 * and unit are left in. For the JSON output, the helpers in the anonymous namespace work in two
 * ways. InfoSchema, typeOf, valueAt and undocumentedKeys check key types and extra keys in
 * process. matchesTheJsonSchema hands the document to an external python3 validator. Flash tests
 * set realTimeSteps so the upload worker thread gets real time between virtual steps, and several
 * tests put faults in through onStep or the unit's packet hook while a command runs.
 */
#include "firmware/serialthread.h"
#include "sim/packagebuilder.h"
#include "tst_cli_bench.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

// Lets SimUnitModel be a QTest data column, so whole unit models can be passed through addColumn
// and QFETCH.
Q_DECLARE_METATYPE(SimUnitModel)

namespace {

// The documented `info --json` schema: every key with its JSON type; "?" after
// a type allows null.
const QList<QPair<QString, QString>> InfoSchema {
    { "schema", "string" },
    { "schemaVersion", "number" },
    { "dongle", "object" },
    { "dongle.generation", "number" },
    { "dongle.firmware", "string" },
    { "dongle.bootloader", "string" },
    { "dongle.hardware", "string" },
    { "unit", "object" },
    { "unit.protocol", "number" },
    { "unit.serialNumber", "string" },
    { "unit.mcuSignature", "string" },
    { "unit.mcuModel", "string" },
    { "unit.codeId", "string" },
    { "unit.firmware", "string" },
    { "unit.bootloader", "string" },
    { "unit.hardwareVersion", "number" },
    { "unit.model", "string" },
    { "unit.addonBoard", "string?" },
    { "capabilities", "object?" }, // null: a protocol-0 unit reports none
    { "capabilities.has24GHz", "bool?" },
    { "capabilities.has58GHz", "bool?" },
    { "capabilities.hasDownstreamRdm", "bool?" },
    { "capabilities.hasHopTable", "bool?" },
    { "capabilities.hasAdaptiveMask", "bool?" },
    { "capabilities.hasRadioId", "bool?" },
    { "capabilities.hasDeviceLabel", "bool?" },
    { "capabilities.supportsAutoReboot", "bool?" },
    { "capabilities.hasAddonBoard", "bool?" },
    { "capabilities.hasEnable58Setting", "bool?" },
    { "settings", "object" },
    { "settings.direction", "string?" },
    { "settings.radioMode", "string?" },
    { "settings.adaptiveHopping", "bool?" },
    { "settings.downstreamRdm", "bool?" },
    { "settings.enable58GHz", "bool?" },
    { "settings.outputPower24", "object?" },
    { "settings.outputPower58", "object?" },
    { "settings.deviceLabel", "string?" },
    { "settings.radioId", "string?" },
    { "masks", "object" },
    { "masks.mask24", "array?" },
    { "masks.mask58", "array?" },
    { "masks.adaptiveMask24", "array?" },
    { "masks.adaptiveMask58", "array?" },
    { "hopTable", "array?" },
};

// Maps a JSON value to the type names used in InfoSchema. A missing key gives "undefined", which
// matches no schema type, so an absent key fails even where the schema allows null.
QString typeOf(const QJsonValue &value)
{
    // Any other type lands in the default branch; QJsonValue::Undefined is the case a missing key
    // produces.
    switch (value.type()) {
    case QJsonValue::Bool:
        return "bool";
    case QJsonValue::Double:
        return "number";
    case QJsonValue::String:
        return "string";
    case QJsonValue::Array:
        return "array";
    case QJsonValue::Object:
        return "object";
    case QJsonValue::Null:
        return "null";
    default:
        return "undefined";
    }
}

// Walks a dotted path one key at a time, so "unit.serialNumber" looks up "unit" and then
// "serialNumber". If a step is not an object, toObject() yields an empty object, and the rest of
// the walk ends in Undefined without failing.
QJsonValue valueAt(const QJsonObject &root, const QString &path)
{
    // Starts from the root wrapped as a value, so the first key is looked up in the root itself.
    QJsonValue value = root;
    for (const QString &key : path.split('.'))
        value = value.toObject().value(key);
    return value;
}

// Keys of the document that the schema does not list.
QStringList undocumentedKeys(const QJsonObject &object, const QString &prefix = QString())
{
    // Collects the dotted paths of keys found in the document but absent from InfoSchema.
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Builds the same dotted form the schema uses, so a nested key reads like
        // "settings.radioMode".
        const QString path = prefix.isEmpty() ? it.key() : prefix + '.' + it.key();
        bool listed = false;
        // Linear scan; once an entry matches, the flag stays true.
        for (const auto &entry : InfoSchema)
            listed = listed || entry.first == path;
        // An unlisted key is reported but not descended into, so its children add no further
        // entries.
        if (!listed)
            keys << path;
        else if (it.value().isObject() && !path.startsWith("settings.outputPower"))
            keys << undocumentedKeys(it.value().toObject(), path);
    }
    // Only listed objects are descended into, and the outputPower objects are skipped. Their inner
    // keys are therefore never checked here, and arrays are never entered.
    return keys;
}

// Validates an `info --json` document against the installed JSON Schema
// file with Debian's python3-jsonschema; prints the violations.
bool matchesTheJsonSchema(const QString &json)
{
    // The temporary directory and the document in it are removed when the function returns, so the
    // file lives only for the validator run.
    QTemporaryDir dir;
    QFile document(dir.filePath("info.json"));
    // An open or write failure counts as a failed match.
    if (!document.open(QIODevice::WriteOnly) || document.write(json.toUtf8()) < 0)
        return false;
    // Closed before the validator starts, so python3 reads the whole written document.
    document.close();
    QProcess validator;
    // Merges stderr into stdout so that readAll() below gets the validator's error lines too.
    validator.setProcessChannelMode(QProcess::MergedChannels);
    // RAVIX_SOURCE_DIR is pasted onto the literals, so the script and the schema file are read
    // from the source tree.
    validator.start(QStringLiteral("python3"),
        { QStringLiteral(RAVIX_SOURCE_DIR "/tests/validate_json_schema.py"),
            QStringLiteral(RAVIX_SOURCE_DIR "/docs/ravix-cli-info.schema.json"),
            document.fileName() });
    // Waits up to 30 s of real time. This also returns false when python3 could not be started at
    // all.
    if (!validator.waitForFinished(30000)) {
        qWarning() << "python3 with jsonschema did not run:" << validator.errorString();
        return false;
    }
    const QByteArray output = validator.readAll();
    if (!output.isEmpty())
        qWarning().noquote() << output;
    // Passes only on a normal exit with code 0; a crash or any non-zero code fails the match.
    return validator.exitStatus() == QProcess::NormalExit && validator.exitCode() == 0;
}

} // namespace

// Each slot with a _data sibling runs once per row that the sibling adds.
class TestCliCommands : public QObject
{
    Q_OBJECT

private slots:
    void infoJsonFollowsItsSchema_data();
    void infoJsonFollowsItsSchema();
    void infoJsonFlagsAgreeWithTheData_data();
    void infoJsonFlagsAgreeWithTheData();
    void dumpIsTheWindowsFormat();
    void flashUploadsThroughBothDongleGenerations_data();
    void flashUploadsThroughBothDongleGenerations();
    void flashReportsTheWindowsFailureTexts();
    void unusablePackageLeavesTheUnitRunning_data();
    void unusablePackageLeavesTheUnitRunning();
    void emptyBlockForTheUnitIsNoCompleteUpdate();
    void packageWithCarriageReturnLineEndsUploads();
    void flashEndsWhenTheDongleGoesBeforeTheHandshake();
    void flashAsksForAPowerCycleWhenTheRebootDoesNotTake();
    void missingDongleNamesItsCause_data();
    void missingDongleNamesItsCause();
    void dongleHangingWhileTheToolWaitsIsSaid_data();
    void dongleHangingWhileTheToolWaitsIsSaid();
    void flashOverTheUpdaterDongleIsRefusedBeforeTheReboot();
};

// A refusal of 0 means the open is not refused, and hung makes the plugged dongle's firmware stop
// answering.
void TestCliCommands::missingDongleNamesItsCause_data()
{
    QTest::addColumn<bool>("plugged");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<bool>("hung");
    QTest::addColumn<QString>("message");
    // A refused open is reported with the system's text for the errno, followed by a hint for that
    // cause.
    QTest::newRow("port held by another program")
        << true << EBUSY << false
        << QStringLiteral("ravix-cli: cannot open the Ravix Dongle v3: device or resource busy: "
                          "the dongle's port is busy (in use by another program).");
    QTest::newRow("no permission")
        << true << EACCES << false
        << QStringLiteral("ravix-cli: cannot open the Ravix Dongle v3: permission denied: "
                          "install the dongle's udev rules (60-ravix-dongle.rules, part of the "
                          "program's package), or join the group \"dialout\" and log in again; "
                          "then plug the dongle in again.");
    QTest::newRow("other failure") << true << EIO << false
                                   << QStringLiteral("ravix-cli: cannot open the Ravix Dongle v3: "
                                                     "input/output error.");
    // Nothing plugged: no refusal and no hang apply.
    QTest::newRow("nothing plugged") << false << 0 << false << QStringLiteral("No dongle found.");
    QTest::newRow("firmware hung")
        << true << 0 << true
        << QStringLiteral("The dongle does not answer! Please unplug and replug the dongle!");
}

// Each row ends with exit code ExitFailed and exactly one line on stderr.
void TestCliCommands::missingDongleNamesItsCause()
{
    QFETCH(bool, plugged);
    QFETCH(int, refusal);
    QFETCH(bool, hung);
    QFETCH(QString, message);
    CliBench bench;
    // The dongle is unplugged first, so the refusal and the hang are in place before it is plugged
    // back in.
    bench.rig.dongle.unplug();
    bench.rig.dongle.setOpenRefused(refusal != 0, refusal);
    if (plugged)
        bench.rig.dongle.plug();
    if (hung)
        bench.rig.dongle.hangFirmware();
    bench.rig.clock.advance(1000);
    // Bounds how long the tool waits for a unit at 5 s of virtual time.
    bench.cli.unitWaitMs = 5000;
    // Taken after the clock advance, so the 3 s bound below counts only the command's own run.
    const qint64 started = bench.rig.clock.nowMs();
    QCOMPARE(bench.run({ QStringLiteral("info") }), int(RavixCli::ExitFailed));
    QVERIFY2(bench.errText.contains(message), qPrintable(bench.errText));
    // A silent or refused dongle is told as soon as that is known.
    if (hung || refusal)
        QVERIFY(bench.rig.clock.nowMs() - started < 3000);
    // Exactly one newline: the cause is a single line, with no second report after it.
    QCOMPARE(bench.errText.count(QLatin1Char('\n')), 1);
}

void TestCliCommands::dongleHangingWhileTheToolWaitsIsSaid_data()
{
    // The fleet row names "profile.json", which the test replaces with the temporary profile's
    // real path.
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("info") << QStringList { "info" };
    QTest::newRow("fleet") << QStringList { "apply", "--fleet", "profile.json" };
}

// The dongle was found and answered, then hangs while the tool waits for a
// unit: that is said within 5 s, not blamed on the unit, and a fleet does
// not wait for ever.
void TestCliCommands::dongleHangingWhileTheToolWaitsIsSaid()
{
    // The dongle answers at first and hangs only once the tool is waiting for a powered-off unit.
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    QFile profile(dir.filePath("profile.json"));
    QVERIFY(profile.open(QIODevice::WriteOnly));
    // A minimal fleet profile, written for both rows; the info row never reads it.
    profile.write(R"({"formatVersion": 1, "adaptiveHopping": true})");
    profile.close();
    // Only the fleet row contains the placeholder; the info row's arguments are unchanged.
    arguments.replaceInStrings("profile.json", profile.fileName());

    CliBench bench;
    // With the unit off, the tool keeps waiting for a unit, and the hang has to be caught during
    // that wait.
    bench.rig.unit.powerOff();
    qint64 hungAt = -1;
    // Hangs the firmware once, on the first step where the dongle is open, has reported a major
    // version (>= 0), and virtual time is past 2000 ms; hungAt < 0 keeps it to a single hang.
    bench.onStep = [&] {
        if (hungAt < 0 && bench.usbd.isDongleOpen() && bench.usbd.dongleVersionMajor >= 0
            && bench.rig.clock.nowMs() > 2000) {
            bench.rig.dongle.hangFirmware();
            hungAt = bench.rig.clock.nowMs();
        }
    };
    // 20 s is far beyond the 5 s bound checked below, so the run must end because the hang is
    // detected, not because the unit wait ran out.
    bench.cli.unitWaitMs = 20000;
    QCOMPARE(bench.run(arguments), int(RavixCli::ExitFailed));
    // Proves the hang was put in at all, so the checks below are not met by some other failure.
    QVERIFY(hungAt >= 0);
    QVERIFY2(
        bench.errText.contains("The dongle does not answer! Please unplug and replug the dongle!"),
        qPrintable(bench.errText));
    QVERIFY2(!bench.errText.contains("No unit answers"), qPrintable(bench.errText));
    // Virtual time from the hang to the end of the run is at most 5000 ms.
    QVERIFY2(bench.rig.clock.nowMs() - hungAt <= 5000,
        qPrintable(QString::number(bench.rig.clock.nowMs() - hungAt)));
}

// The first-generation updater dongle has no pass-through: the unit must not
// be rebooted into a bootloader that nothing would reach.
void TestCliCommands::flashOverTheUpdaterDongleIsRefusedBeforeTheReboot()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("firmware.rfp");
    QVERIFY(PackageBuilder::sample().writeTo(path));
    // The first-generation updater dongle instead of the default V3.
    CliBench bench(SimDongle::Generation::V1Updater);
    // Bounds the wait for a unit at 3 s of virtual time.
    bench.cli.unitWaitMs = 3000;
    QCOMPARE(bench.run({ "flash", path }), int(RavixCli::ExitFailed));
    QVERIFY2(bench.errText.contains("cannot carry a firmware upload"), qPrintable(bench.errText));
    // Neither the reboot message nor the upgrade message may appear, so the refusal happens before
    // either step.
    QVERIFY(!bench.outText.contains("Trying to reboot Ravix..."));
    QVERIFY(!bench.outText.contains("Firmware upgrade..."));
    QVERIFY(!bench.rig.unit.receivedCommands().contains(42));
    // No bytes were passed through the dongle to the unit.
    QVERIFY(bench.rig.dongle.passThroughToUnit().isEmpty());
}

void TestCliCommands::infoJsonFollowsItsSchema_data()
{
    // Each row runs with a dual-band unit and with a 2.4 GHz-only one, so both the filled and the
    // null 5.8 GHz fields are validated.
    QTest::addColumn<bool>("dualBand");
    QTest::newRow("dual band") << true;
    QTest::newRow("2.4 GHz only") << false;
}

void TestCliCommands::infoJsonFollowsItsSchema()
{
    QFETCH(bool, dualBand);
    SimUnitModel model = SimUnitModel::full(2);
    model.has58GHz = dualBand;
    model.settings.mask24 = QByteArray::fromHex("0100000000000000000008");
    model.settings.radioMode = 6; // repeater mode: the adaptive mask of a band is read
    CliBench bench(SimDongle::Generation::V3, model);
    QCOMPARE(bench.run({ "info", "--json" }), int(RavixCli::ExitOk));
    // The external schema check runs first; its violations are printed by matchesTheJsonSchema.
    QVERIFY2(matchesTheJsonSchema(bench.outText), "see the validator's lines above");

    QJsonParseError error;
    const QJsonObject info = QJsonDocument::fromJson(bench.outText.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Each schema entry must have its exact type, or null where the type ends in "?": "string?" is
    // chopped to "string" and also accepts "null". A missing key gives "undefined" and fails
    // either way.
    for (const auto &entry : InfoSchema) {
        const QString type = typeOf(valueAt(info, entry.first));
        const bool nullable = entry.second.endsWith('?');
        const QString wanted = nullable ? entry.second.chopped(1) : entry.second;
        QVERIFY2(
            type == wanted || (nullable && type == "null"), qPrintable(entry.first + ": " + type));
    }
    // The document may carry no key that InfoSchema does not list.
    QCOMPARE(undocumentedKeys(info), QStringList());

    QCOMPARE(info.value("schema").toString(), QStringLiteral("ravix-cli-info"));
    QCOMPARE(valueAt(info, "unit.serialNumber").toString(), QStringLiteral("001a2b3c4d"));
    QCOMPARE(valueAt(info, "masks.mask24").toArray(), (QJsonArray { 2400, 2483 }));
    // The 5.8 GHz mask and output power are null exactly when the unit has no 5.8 GHz band.
    QCOMPARE(valueAt(info, "masks.mask58").isNull(), !dualBand);
    QCOMPARE(valueAt(info, "settings.outputPower58").isNull(), !dualBand);
    // The hop table has 84 entries.
    QCOMPARE(valueAt(info, "hopTable").toArray().size(), 84);
    QCOMPARE(valueAt(info, "dongle.hardware").toString(), QStringLiteral("A"));
}

void TestCliCommands::infoJsonFlagsAgreeWithTheData_data()
{
    // A whole unit model per row, with the expected shape of its JSON output.
    QTest::addColumn<SimUnitModel>("model");
    QTest::addColumn<bool>("capabilitiesKnown");
    QTest::addColumn<bool>("adaptiveMask24Read");

    // The legacy unit's row expects no capabilities object and no 2.4 GHz adaptive mask.
    QTest::newRow("protocol 0: no capabilities, 2.4 GHz data and hop table")
        << SimUnitModel::legacy() << false << false;
    SimUnitModel plain = SimUnitModel::full(2);
    // Protocol 2 with capabilities but radio mode 1, which has no adaptive mask to read.
    plain.settings.radioMode = 1; // no repeater mode: no adaptive mask shown
    QTest::newRow("adaptive mask outside a repeater mode") << plain << true << false;
    SimUnitModel repeater = SimUnitModel::full(1);
    repeater.settings.radioMode = 6;
    QTest::newRow("protocol 1 in the 2.4 GHz repeater mode") << repeater << true << true;
    // A protocol-2 unit with most capabilities turned off: capabilities are still reported, but no
    // adaptive mask is read.
    SimUnitModel bare = SimUnitModel::full(2);
    bare.has58GHz = false;
    bare.hasHopTable = false;
    bare.hasAdaptiveMask = false;
    bare.hasRadioId = false;
    bare.hasDeviceLabel = false;
    bare.hasAddonBoard = false;
    QTest::newRow("few capabilities") << bare << true << false;
}

void TestCliCommands::infoJsonFlagsAgreeWithTheData()
{
    QFETCH(SimUnitModel, model);
    QFETCH(bool, capabilitiesKnown);
    QFETCH(bool, adaptiveMask24Read);
    CliBench bench(SimDongle::Generation::V3, model);
    // Every row must still succeed; only the shape of the output changes.
    QCOMPARE(bench.run({ "info", "--json" }), int(RavixCli::ExitOk));
    // The schema holds the rules: a false flag comes with null data.
    QVERIFY2(matchesTheJsonSchema(bench.outText), "see the validator's lines above");

    const QJsonObject info = QJsonDocument::fromJson(bench.outText.toUtf8()).object();
    // A capabilities object is present exactly when the unit reports capabilities.
    QCOMPARE(info.value("capabilities").isObject(), capabilitiesKnown);
    QCOMPARE(valueAt(info, "masks.adaptiveMask24").isArray(), adaptiveMask24Read);
    if (!capabilitiesKnown) {
        // What a protocol-0 unit answered is shown, not hidden behind false flags.
        QVERIFY(valueAt(info, "masks.mask24").isArray());
        QVERIFY(valueAt(info, "settings.outputPower24").isObject());
        QCOMPARE(valueAt(info, "hopTable").toArray().size(), 84);
        // The same bench is reused; run() clears both text buffers first, so only the plain-text
        // output of this second run is checked.
        QCOMPARE(bench.run({ "info" }), int(RavixCli::ExitOk));
        // The plain-text report says the capabilities were not reported instead of leaving the
        // section out.
        QVERIFY2(bench.outText.contains("Capabilities:\n  not reported by a protocol 0 unit\n"),
            qPrintable(bench.outText));
    }
}

void TestCliCommands::dumpIsTheWindowsFormat()
{
    QTemporaryDir dir;
    CliBench bench;
    const QString path = dir.filePath("trx.txt");
    QCOMPARE(bench.run({ "dump", path }), int(RavixCli::ExitOk));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Splitting on LF leaves each line's CR at its end, so the expected lines ending in "\r" show
    // the dump uses CR LF line ends.
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The lines are checked at fixed positions, so any extra or missing header line moves them and
    // fails.
    QCOMPARE(lines.value(0), QByteArray("Ravix Configurator TRX Data Dump\r"));
    QCOMPARE(lines.value(2), QByteArray("Configurator 4.0 Revision 770\r"));
    QCOMPARE(lines.value(5), QByteArray("TRX Serial:\t001a2b3c4d\r"));
    QCOMPARE(lines.value(7), QByteArray("TRX MCU:\t001E9705 ATMega1284P\r"));
    QCOMPARE(lines.value(19), QByteArray("Device UID:\t 6E2112AB34CD\r"));
    QVERIFY(lines.value(28).startsWith("HopTable (Hex):\t"));
    // 83 commas means 84 hop-table values on one line.
    QCOMPARE(lines.value(28).count(','), 83);
}

void TestCliCommands::flashUploadsThroughBothDongleGenerations_data()
{
    // The generation is stored as an int and cast back to SimDongle::Generation when the bench is
    // built.
    QTest::addColumn<int>("generation");
    QTest::newRow("second generation") << int(SimDongle::Generation::V2);
    QTest::newRow("third generation") << int(SimDongle::Generation::V3);
}

void TestCliCommands::flashUploadsThroughBothDongleGenerations()
{
    QFETCH(int, generation);
    QTemporaryDir dir;
    // The package has two blocks, ids 2 and 5; with the model's mcuId set to 5, only block 5 is
    // expected to reach the unit.
    PackageBuilder package;
    package.addBlock(2, PackageBuilder::samplePayloads(4, 26, 11));
    package.addBlock(5, PackageBuilder::samplePayloads(6, 26, 55));
    const QString path = dir.filePath("firmware.rfp");
    QVERIFY(package.writeTo(path));

    SimUnitModel model = SimUnitModel::full(2);
    model.mcuId = 5;
    CliBench bench(SimDongle::Generation(generation), model);
    // The upload runs on a worker thread, so each virtual step also gives it real time.
    bench.realTimeSteps = true;
    QCOMPARE(bench.run({ "flash", path }), int(RavixCli::ExitOk));
    // The reboot notice and the progress ("100% (") go to stderr; the final "Update complete!"
    // goes to stdout.
    QVERIFY2(bench.errText.contains("Trying to reboot Ravix..."), qPrintable(bench.errText));
    QVERIFY2(bench.outText.endsWith("Update complete!\n"), qPrintable(bench.outText));
    QVERIFY2(bench.errText.contains("100% ("), qPrintable(bench.errText));
    // The unit's image must equal block 5 exactly, which shows that block 2 was not uploaded
    // instead.
    QCOMPARE(bench.rig.unit.receivedImage(), package.blockData(5));
}

void TestCliCommands::flashReportsTheWindowsFailureTexts()
{
    QTemporaryDir dir;
    // A single block with id 7 and no block for the bench's default unit, so no block matches.
    PackageBuilder package;
    package.addBlock(7, PackageBuilder::samplePayloads(2, 26, 1));
    const QString path = dir.filePath("firmware.rfp");
    QVERIFY(package.writeTo(path));
    CliBench bench;
    bench.realTimeSteps = true;
    QCOMPARE(bench.run({ "flash", path }), int(RavixCli::ExitFailed));
    QVERIFY2(bench.errText.contains("File Error! No matching data found! The file contains no "
                                    "firmware for this Ravix device!"),
        qPrintable(bench.errText));

    // Same bench; a missing file is bad input (ExitBadInput) and not a failed flash (ExitFailed).
    QCOMPARE(bench.run({ "flash", dir.filePath("missing.rfp") }), int(RavixCli::ExitBadInput));
    QVERIFY(bench.errText.contains("File not found!"));
}

void TestCliCommands::unusablePackageLeavesTheUnitRunning_data()
{
    // Each row gives the file's content (empty means no file is written) and the error line
    // expected on stderr.
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<QString>("error");
    // One valid record, copied and altered below for the cut-short row.
    const QByteArray record = PackageBuilder::record(QByteArray::fromHex("A1B2C3"));
    QByteArray cutShort = record;
    cutShort[1] = 0x40; // claims 64 bytes; the bytes present still add up
    // Empty content, so no file exists at the path.
    QTest::newRow("mistyped path") << QByteArray() << "File not found!";
    // A block header with its version keys but an empty DATA line.
    QTest::newRow("block without data")
        << QByteArray("[MCUID=2]\r\nMAJOR=1\r\nMINOR=0\r\nREVISION=0\r\nDATA=\r\n")
        << "File data error! The file contains no firmware data for this Ravix device!";
    // The record's length byte claims more bytes than follow.
    QTest::newRow("last record cut short")
        << "[MCUID=2]\r\nDATA=" + cutShort.toHex() + "\r\n"
        << "File data error! The file is incomplete: its last firmware record is cut short!";
    // The generic report goes on with what is wrong with the file.
    QTest::newRow("line ends only") << QByteArray("\r\n\r\n")
                                    << "File data error! Failed to verify file contents! "
                                       "firmware.rfp is empty: it holds no firmware.\n";
}

// The package is checked before the unit is rebooted into its bootloader: a
// package that cannot be used leaves the unit running its application.
void TestCliCommands::unusablePackageLeavesTheUnitRunning()
{
    // Every row must be refused as bad input while the unit stays in its application.
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath("firmware.rfp");
    // Skipped for the empty-content row, so that path stays missing.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is closed when it goes out of scope at the end of this block, before the tool
        // reads it.
        file.write(content);
    }
    CliBench bench;
    QCOMPARE(bench.run({ "flash", path }), int(RavixCli::ExitBadInput));
    QVERIFY2(bench.errText.contains(error), qPrintable(bench.errText));
    QVERIFY(!bench.outText.contains("Update complete!"));
    // No reboot command reached the unit, and the unit is still in Application mode.
    QVERIFY(!bench.rig.unit.receivedCommands().contains(SimUnit::CmdReboot));
    QCOMPARE(bench.rig.unit.mode(), SimUnit::Mode::Application);
}

// The unit's block is empty while another block holds firmware: the upload
// ends as "no matching data" before a frame is sent, never as complete.
void TestCliCommands::emptyBlockForTheUnitIsNoCompleteUpdate()
{
    // Block 5 holds data, and block 2, the unit's id, is present but empty.
    QTemporaryDir dir;
    PackageBuilder package;
    package.addBlock(5, PackageBuilder::samplePayloads(2, 26, 3));
    package.addBlock(2, {});
    const QString path = dir.filePath("firmware.rfp");
    QVERIFY(package.writeTo(path));
    CliBench bench; // the unit's bootloader reports id 2
    bench.realTimeSteps = true;
    // Ends as ExitFailed, not as a complete update.
    QCOMPARE(bench.run({ "flash", path }), int(RavixCli::ExitFailed));
    QVERIFY2(
        bench.errText.contains("File Error! No matching data found!"), qPrintable(bench.errText));
    QVERIFY(!bench.outText.contains("Update complete!"));
    // No frame reached the unit.
    QCOMPARE(bench.rig.unit.framesAccepted(), 0);
}

// A package written with CR-only line ends reads as one written with LF or CR LF.
void TestCliCommands::packageWithCarriageReturnLineEndsUploads()
{
    QTemporaryDir dir;
    PackageBuilder package;
    package.addBlock(2, PackageBuilder::samplePayloads(3, 26, 7));
    package.setLineEnd("\r");
    const QString path = dir.filePath("firmware.rfp");
    QVERIFY(package.writeTo(path));
    CliBench bench;
    bench.realTimeSteps = true;
    QCOMPARE(bench.run({ "flash", path }), int(RavixCli::ExitOk));
    QVERIFY2(bench.outText.endsWith("Update complete!\n"), qPrintable(bench.outText));
    QCOMPARE(bench.rig.unit.receivedImage(), package.blockData(2));
    // Guards against an empty image passing the equality check above when both sides are empty.
    QVERIFY(!bench.rig.unit.receivedImage().isEmpty());
}

// The dongle drops out in the first seconds: the tool says so and ends
// instead of waiting for a handshake that nothing carries, and the link finds
// the dongle again once it is back.
void TestCliCommands::flashEndsWhenTheDongleGoesBeforeTheHandshake()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("firmware.rfp");
    QVERIFY(PackageBuilder::sample().writeTo(path));
    CliBench bench;
    bench.realTimeSteps = true;
    // Unplugs the dongle on the first step and on any later step where it is plugged again, so it
    // is gone from the start of the run.
    bench.onStep = [&bench] {
        if (bench.rig.dongle.isPlugged())
            bench.rig.dongle.unplug();
    };
    const qint64 startedAt = bench.rig.clock.nowMs();

    QCOMPARE(bench.run({ "flash", path }), int(RavixCli::ExitFailed));
    QVERIFY2(
        bench.errText.contains("The dongle does not answer! Please unplug and replug the dongle!"),
        qPrintable(bench.errText));
    QVERIFY(!bench.errText.contains("Firmware upgrade..."));
    // The tool must give up within 10 s of virtual time instead of waiting out a handshake.
    QVERIFY(bench.rig.clock.nowMs() - startedAt < 10000);

    // The hook is cleared first; otherwise the next step would unplug the dongle again.
    bench.onStep = nullptr;
    bench.rig.dongle.plug();
    // Up to 200 steps of 10 ms, or 2 s of virtual time, for the link to open the dongle again.
    for (int i = 0; i < 200 && !bench.usbd.isDongleOpen(); ++i)
        bench.step(10);
    QVERIFY(bench.usbd.isDongleOpen());
}

// The unit is asked to reboot into its bootloader, but the reboot does not
// take: the handshake gives up after its bound and asks for a power cycle.
void TestCliCommands::flashAsksForAPowerCycleWhenTheRebootDoesNotTake()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("firmware.rfp");
    QVERIFY(PackageBuilder::sample().writeTo(path));
    CliBench bench;
    bench.realTimeSteps = true;
    // When the unit gets the reboot command it drops its cable, so nothing reaches it for the
    // bootloader handshake.
    bench.rig.unit.setPacketHook([&bench](int command) {
        if (command == SimUnit::CmdReboot)
            bench.rig.unit.setCabled(false);
    });
    qint64 startedAt = -1;
    // Records the virtual time at which "Firmware upgrade..." first appears on stderr, where the
    // handshake wait starts.
    bench.onStep = [&] {
        if (startedAt < 0 && bench.errText.contains("Firmware upgrade..."))
            startedAt = bench.rig.clock.nowMs();
    };

    QCOMPARE(bench.run({ "flash", path }), int(RavixCli::ExitFailed));
    QVERIFY2(bench.errText.contains("Trying to reboot Ravix..."), qPrintable(bench.errText));
    // The failure asks for the unit to be switched off and on.
    QVERIFY2(bench.errText.contains("switch the unit off and on"), qPrintable(bench.errText));
    QVERIFY(startedAt >= 0);
    // The handshake must give up within SerialThread::RebootedUnitHandshakeMs of that moment, plus
    // 1 s of slack.
    QVERIFY(bench.rig.clock.nowMs() - startedAt <= SerialThread::RebootedUnitHandshakeMs + 1000);
}

// A QCoreApplication with no GUI is enough, and step() relies on it being there for
// processEvents().
QTEST_GUILESS_MAIN(TestCliCommands)
#include "tst_cli_commands.moc"
