// Profiles in the window, read and written by the same code as ravix-cli,
// and the package summary on the Firmware Update tab; against the simulated
// dongle and units.
#include "device/profile.h"
#include "sim/packagebuilder.h"
#include "support/windowbench.h"
#include "tst_cli_bench.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Commands that change what a unit holds, the store command included; status polls and read-backs
// are left out, so a filtered record shows only writes.
const QList<int> WritingCommands { SimUnit::CmdSetMask24Legacy, SimUnit::CmdSetSettings,
    SimUnit::CmdSetMask24, SimUnit::CmdSetMask58, SimUnit::CmdSetDeviceLabel, SimUnit::CmdStore };

// Keeps the unit's received commands that are in WritingCommands, in arrival order and with
// repeats; an empty list means nothing was written or stored since the record was last cleared.
QList<int> writesTo(const SimUnit &unit)
{
    QList<int> writes;
    for (int command : unit.receivedCommands())
        if (WritingCommands.contains(command))
            writes.append(command);
    return writes;
}

// Builds the 32-byte label field: the text, then zero bytes, e.g. "Front of House" (14 bytes) plus
// 18 zeros; longer text is cut to 32 by resize.
QByteArray label(const QByteArray &text)
{
    QByteArray bytes = text;
    bytes.resize(32);
    // resize leaves the added bytes unset, so each is zeroed here; for text of 32 bytes or more
    // the loop does not run.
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
    settings.mask24 = QByteArray::fromHex("0102000000000000000008"); // 2400, 2409, 2483
    settings.power24 = 2;
    settings.mask58 = QByteArray::fromHex("00f0000000000000000001"); // 5754..5757, 5822
    settings.power58 = 3;
    settings.label = label("Front of House");
    return settings;
}

// A protocol-2 full unit with the given settings; the serial comes as hex text and is decoded to
// bytes, and the MCU id is cut to one byte.
SimUnitModel modelWith(
    const SimUnitSettings &settings, const QByteArray &serial = "001a2b3c4d", int mcuId = 2)
{
    SimUnitModel model = SimUnitModel::full(2);
    model.settings = settings;
    model.serialNumber = QByteArray::fromHex(serial);
    model.mcuId = quint8(mcuId);
    return model;
}

// What the settings controls show, to see that nothing changed.
QStringList shownSettings(const WindowBench &bench)
{
    // Seven combo texts in a fixed order, then the label; two snapshots compare equal only when no
    // control changed.
    QStringList shown;
    for (const char *name : { "direction", "radioMode", "adaptiveHopping", "enableRDM", "enable58",
             "outputPower24", "outputPower58" })
        shown.append(bench.combo(QLatin1String(name))->currentText());
    shown.append(bench.lineEdit(QStringLiteral("deviceLabel"))->text());
    return shown;
}

// Packages with blocks of data for the given microcontroller ids.
PackageBuilder packageFor(const QList<int> &mcuIds)
{
    // Adds one block per id in the given order, passing the id also as the third samplePayloads
    // argument.
    PackageBuilder package;
    for (int id : mcuIds)
        package.addBlock(id, PackageBuilder::samplePayloads(4, 26, quint32(id)));
    return package;
}

} // namespace

// QtTest runs every slot on one instance, so dir lives for the whole run and a file name reused by
// several tests, such as firmware.rfp, is overwritten each time.
class TestWindowProfiles : public QObject
{
    Q_OBJECT

private slots:
    void savedInTheWindowAppliesWithTheTool();
    void toolProfileAppliedInTheWindowIsStored();
    void badProfileChangesNothing_data();
    void badProfileChangesNothing();
    void profileButtonsNeedALoadedUnit();
    void legacyUnitTakesNoProfile();
    void packageSummaryShowsEachBlock();
    void packageWithoutAFittingBlockDisablesStart();

private:
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    // The device log a store writes goes to the test's folder.
    void startWithLogFolder(WindowBench &bench)
    {
        bench.start();
        // Given with a trailing slash, as the window's log paths are this folder followed directly
        // by the file name.
        bench.window->setLogDirectory(dir.path() + QLatin1Char('/'));
    }
    // False if the package file cannot be written; otherwise true only when the file field shows
    // the chosen path, i.e. the window took the file from the dialog.
    bool choosePackage(WindowBench &bench, const PackageBuilder &package)
    {
        const QString file = path("firmware.rfp");
        if (!package.writeTo(file))
            return false;
        // Queued before the click because the dialog takes its answer from the queue while the
        // click runs; with none queued it counts as cancelled.
        bench.prompt.answerFileDialog(file);
        bench.button(QStringLiteral("updaterOpen"))->click();
        return bench.lineEdit(QStringLiteral("updaterFile"))->text() == file;
    }

    QTemporaryDir dir;
};

void TestWindowProfiles::savedInTheWindowAppliesWithTheTool()
{
    WindowBench bench(SimDongle::Generation::V3, modelWith(sourceSettings()));
    QVERIFY(bench.connectAndLoad());
    // Edits not yet stored are part of what the window shows, so of the profile.
    bench.combo("radioMode")->setCurrentIndex(2);
    bench.lineEdit("deviceLabel")->setText("Edited in the window");
    const QString file = path("window.json");
    bench.prompt.answerFileDialog(file);
    bench.button("saveProfile")->click();
    QVERIFY(bench.statusContains("Profile saved to " + file));
    QCOMPARE(bench.prompt.fileRequests().last().save, true);

    // The tool's reader takes it as it is.
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QJsonObject profile;
    // Profile::parse is the reader ravix-cli uses; on failure its error text is printed.
    const Profile::Error error = Profile::parse(bytes, profile);
    QVERIFY2(!error.isError(), qPrintable(error.text()));
    QCOMPARE(profile.value("radioMode").toString(), QString("K8X 2.4GHz"));
    QCOMPARE(profile.value("deviceLabel").toString(), QString("Edited in the window"));
    // Masks are saved as lists of MHz, matching the frequencies noted on the masks in
    // sourceSettings.
    QCOMPARE(profile.value("mask24").toArray(), (QJsonArray { 2400, 2409, 2483 }));
    QCOMPARE(profile.value("mask58").toArray(), (QJsonArray { 5754, 5755, 5756, 5757, 5822 }));

    // One writer: the tool saves a unit with the values shown as the same bytes.
    SimUnitSettings shown = sourceSettings();
    // shown is what the window showed: sourceSettings with both edits, the mode as its byte 4.
    shown.radioMode = 4; // K8X 2.4GHz
    shown.label = label("Edited in the window");
    {
        const QString toolFile = path("tool-of-shown.json");
        // A unit with another serial must still save identical bytes, so equality also shows the
        // serial is not in the profile.
        CliBench tool(SimDongle::Generation::V3, modelWith(shown, "0011223344"));
        QCOMPARE(tool.run({ "save-profile", toolFile }), int(RavixCli::ExitOk));
        QFile toolSaved(toolFile);
        QVERIFY(toolSaved.open(QIODevice::ReadOnly));
        QCOMPARE(bytes, toolSaved.readAll());
    }

    // ravix-cli apply writes it to another unit and reads it back the same.
    CliBench target(SimDongle::Generation::V3, modelWith(SimUnitSettings(), "0011223344"));
    QCOMPARE(target.run({ "apply", file }), int(RavixCli::ExitOk));
    QVERIFY2(target.outText.contains("stored and verified"), qPrintable(target.outText));
    // After the power cycle storedSettings shows what the unit kept, not only what it was sent.
    target.rig.unit.powerCycle();
    QVERIFY(target.rig.unit.storedSettings() == shown);
}

void TestWindowProfiles::toolProfileAppliedInTheWindowIsStored()
{
    const QString file = path("tool.json");
    {
        CliBench source(SimDongle::Generation::V3, modelWith(sourceSettings(), "0011223344"));
        QCOMPARE(source.run({ "save-profile", file }), int(RavixCli::ExitOk));
    }
    WindowBench bench(SimDongle::Generation::V3, modelWith(SimUnitSettings()));
    startWithLogFolder(bench);
    QVERIFY(bench.connectAndLoad());
    // Cleared after the load so only commands caused by apply and store are counted.
    bench.unit().clearReceived();
    bench.prompt.answerFileDialog(file);
    bench.button("applyProfile")->click();

    // The values are in the controls; nothing is written before the store.
    QCOMPARE(bench.combo("radioMode")->currentText(), QString("K8X 5.8GHz"));
    QCOMPARE(bench.combo("direction")->currentText(), QString("Receiver"));
    QCOMPARE(bench.combo("outputPower58")->currentIndex(), 3);
    QCOMPARE(bench.lineEdit("deviceLabel")->text(), QString("Front of House"));
    // Apply only fills the controls and raises no message; writing waits for Store.
    QVERIFY(writesTo(bench.unit()).isEmpty());
    QVERIFY(bench.prompt.messages().isEmpty());

    bench.button("storeAndDisconnect")->click();
    // The store ends with the window letting the unit go, so after the detach every write has
    // arrived.
    QVERIFY(bench.advanceUntil([&bench] { return !bench.usbd->isUnitAttached(); }));
    // The exact command codes, in the order the store sends them for this profile.
    QCOMPARE(writesTo(bench.unit()), (QList<int> { 15, 17, 13, 25, 40 }));
    bench.unit().powerCycle();
    // Stored equal to sourceSettings: the whole profile reached the unit's permanent settings.
    QVERIFY(bench.unit().storedSettings() == sourceSettings());
}

void TestWindowProfiles::badProfileChangesNothing_data()
{
    // singleBand gives a unit without 5.8 GHz; named is text the warning must contain.
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<bool>("singleBand");
    QTest::addColumn<QString>("named");

    QTest::newRow("not JSON") << QByteArray("{\"formatVersion\": 1,") << false
                              << "not a valid JSON profile";
    QTest::newRow("unknown field") << QByteArray("{\"formatVersion\": 1, \"colour\": \"red\"}")
                                   << false << "colour: unknown field";
    // Several rows pair valid fields with the bad one, so the unchanged controls show a profile is
    // taken whole or not at all.
    QTest::newRow("power out of range")
        << QByteArray("{\"formatVersion\": 1, \"outputPower24\": 1, \"outputPower58\": 4}") << false
        << "outputPower58:";
    QTest::newRow("mode the unit lacks")
        << QByteArray("{\"formatVersion\": 1, \"radioMode\": \"K9\", \"deviceLabel\": \"X\"}")
        << false << "radioMode: the unit offers only";
    QTest::newRow("band the unit lacks")
        << QByteArray("{\"formatVersion\": 1, \"mask24\": [], \"mask58\": [5742]}") << true
        << "mask58: the unit has no 5.8 GHz band";
    QTest::newRow("fleet label template")
        << QByteArray(
               "{\"formatVersion\": 1, \"outputPower24\": 3, \"deviceLabel\": \"Stage {n}\"}")
        << false << "deviceLabel: \"{n}\" numbers the units of a fleet";
}

void TestWindowProfiles::badProfileChangesNothing()
{
    QFETCH(QByteArray, profile);
    QFETCH(bool, singleBand);
    QFETCH(QString, named);

    SimUnitModel model = modelWith(sourceSettings());
    // Only the "band the unit lacks" row takes the 5.8 GHz band away.
    model.has58GHz = !singleBand;
    WindowBench bench(SimDongle::Generation::V3, model);
    startWithLogFolder(bench);
    QVERIFY(bench.connectAndLoad());
    // Snapshot taken after the load and before the apply.
    const QStringList before = shownSettings(bench);
    const QString file = path("bad.json");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(profile);
    out.close();

    bench.prompt.answerFileDialog(file);
    bench.button("applyProfile")->click();
    QCOMPARE(bench.prompt.messages().size(), 1);
    const RecordingPrompt::Message box = bench.prompt.messages().first();
    QCOMPARE(box.kind, Prompt::Kind::Warning);
    QCOMPARE(box.title, QString("Profile not applied"));
    QVERIFY2(box.text.contains(named), qPrintable(box.text));
    QVERIFY(box.text.endsWith("Nothing was changed."));
    QVERIFY(bench.statusLines().last().startsWith("Profile not applied: "));
    // No control changed, not even for the valid fields of the same profile.
    QCOMPARE(shownSettings(bench), before);

    // Nothing was queued: the store sends the store command alone.
    bench.unit().clearReceived();
    bench.button("storeAndDisconnect")->click();
    QVERIFY(bench.advanceUntil([&bench] { return !bench.usbd->isUnitAttached(); }));
    // Had apply queued any group, its set command would come before the store command.
    QCOMPARE(writesTo(bench.unit()), QList<int> { SimUnit::CmdStore });
}

void TestWindowProfiles::profileButtonsNeedALoadedUnit()
{
    WindowBench bench;
    QVERIFY(bench.waitForDongle());
    QVERIFY(!bench.button("saveProfile")->isEnabled());
    QVERIFY(!bench.button("applyProfile")->isEnabled());
    QVERIFY(bench.connectAndLoad());
    QVERIFY(bench.button("saveProfile")->isEnabled());
    QVERIFY(bench.button("applyProfile")->isEnabled());
    // Keyboard: each has its own shortcut letter.
    QCOMPARE(bench.button("saveProfile")->text(), QString("Sa&ve Profile..."));
    QCOMPARE(bench.button("applyProfile")->text(), QString("Apply Pro&file..."));

    // With the cable pulled and the unit seen to go, both buttons are disabled again.
    bench.unit().setCabled(false);
    QVERIFY(bench.advanceUntil([&bench] { return !bench.usbd->isUnitAttached(); }));
    QVERIFY(!bench.button("saveProfile")->isEnabled());
    QVERIFY(!bench.button("applyProfile")->isEnabled());
}

void TestWindowProfiles::legacyUnitTakesNoProfile()
{
    WindowBench bench(SimDongle::Generation::V3, SimUnitModel::legacy());
    QVERIFY(bench.connectAndLoad());
    for (const char *button : { "saveProfile", "applyProfile" }) {
        // Cleared before each click so each button's output is counted alone.
        bench.prompt.clear();
        bench.button(QLatin1String(button))->click();
        QVERIFY(bench.prompt.fileRequests().isEmpty());
        QCOMPARE(bench.prompt.messages().size(), 1);
        QCOMPARE(bench.prompt.messages().first().text,
            QString("Units of the K7/K8 era (protocol 0) have no profile."));
    }
}

void TestWindowProfiles::packageSummaryShowsEachBlock()
{
    WindowBench bench;
    QVERIFY(bench.connectAndLoad());
    // The last three addBlock arguments become the shown version, 2.4.812 and 2.5.3; 4 and 6
    // payloads show as 120 and 180 bytes.
    PackageBuilder package;
    package.addBlock(2, PackageBuilder::samplePayloads(4, 26, 1), 2, 4, 812);
    package.addBlock(5, PackageBuilder::samplePayloads(6, 26, 2), 2, 5, 3);
    QVERIFY(choosePackage(bench, package));

    QCOMPARE(bench.text("updaterPackageSummary"),
        QString("The package holds:\n"
                "  MCU id 2: firmware 2.4.812 (120 bytes)\n"
                "  MCU id 5: firmware 2.5.3 (180 bytes)\n"
                "Whether it fits this Ravix device shows when the device's bootloader answers."));
    // While no bootloader has named the unit's MCU id, Start stays enabled.
    QVERIFY(bench.button("updaterStart")->isEnabled());

    // A missing file is named in place of the contents, and keeps Start disabled.
    bench.lineEdit("updaterFile")->setText(path("missing.rfp"));
    QCOMPARE(bench.text("updaterPackageSummary"), path("missing.rfp") + " was not found.");
    QVERIFY(!bench.button("updaterStart")->isEnabled());
}

void TestWindowProfiles::packageWithoutAFittingBlockDisablesStart()
{
    // MCU id 7, for which neither of the first two packages holds a block.
    WindowBench bench(SimDongle::Generation::V3, modelWith(SimUnitSettings(), "001a2b3c4d", 7));
    QVERIFY(bench.waitForDongle());
    // Wires the upload worker to the window after the dongle is found and before the load, in the
    // same order as the quit tests.
    bench.window->connectUploadThread();
    QVERIFY(bench.connectAndLoad());

    // Blocks no bootloader can ask for: refused before anything is sent.
    PackageBuilder unusable;
    unusable.addBlock(300, PackageBuilder::samplePayloads(2, 8));
    QVERIFY(choosePackage(bench, unusable));
    const QString noFirmware("The package holds no firmware that a Ravix bootloader can take.");
    QVERIFY(bench.text("updaterPackageSummary").endsWith(noFirmware));
    QVERIFY(!bench.button("updaterStart")->isEnabled());
    QCOMPARE(bench.button("updaterStart")->toolTip(), noFirmware);

    // The unit's bootloader tells its id in the first upload, which finds no block.
    QVERIFY(choosePackage(bench, packageFor({ 2, 5 })));
    QVERIFY(bench.button("updaterStart")->isEnabled());
    bench.button("updaterStart")->click();
    // Waits up to 20 s of real time, as the upload runs on its own thread.
    QVERIFY(QTest::qWaitFor([&bench] { return bench.statusContains("File Error!"); }, 20000));

    // Loaded again, the unit is known: this package cannot fit, one with its block can.
    bench.unit().powerCycle();
    QVERIFY(bench.waitForDongle());
    QVERIFY(bench.advanceUntil([&bench] { return !bench.usbd->isUnitAttached(); }));
    QVERIFY(bench.connectAndLoad());
    const QString reason("The package holds no firmware for this Ravix device (MCU id 7).");
    QVERIFY2(bench.text("updaterPackageSummary").endsWith(reason),
        qPrintable(bench.text("updaterPackageSummary")));
    QVERIFY(!bench.button("updaterStart")->isEnabled());
    QCOMPARE(bench.button("updaterStart")->toolTip(), reason);

    // With a block for id 7 it fits: Start enabled and no tooltip.
    QVERIFY(choosePackage(bench, packageFor({ 2, 7 })));
    QVERIFY(bench.text("updaterPackageSummary").endsWith("Fits this Ravix device (MCU id 7)."));
    QVERIFY(bench.button("updaterStart")->isEnabled());
    QVERIFY(bench.button("updaterStart")->toolTip().isEmpty());
}

QTEST_MAIN(TestWindowProfiles)
#include "tst_window_profiles.moc"
