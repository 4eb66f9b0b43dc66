// The "simulate" keyword: which hardware the program is built on, the controls
// of the simulated hardware, the sample firmware package, and one simulated
// session on the real clock from start to "Load Complete!".
#include "app/linkwiring.h"
#include "app/simulation.h"
#include "app/simulationcontrols.h"
#include "app/startup.h"
#include "firmware/avrdudecommand.h"
#include "firmware/rfp.h"
#include "sim/packagebuilder.h"
#include "support/recordingprompt.h"
#include "ui/configurator.h"
#include "usbd/clock.h"
#include "usbd/usbd.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// On the real clock: the dongle is found within a few supervision passes, and
// a protocol-2 load with its mandated waits takes a few seconds.
constexpr int DongleFoundMs = 5000;
// Bounds the wait for "Load Complete!" or a failure box, measured in real milliseconds.
constexpr int LoadEndMs = 20000;

// The messages label must show this text once a simulation is attached to the window.
const QString SimulatedDongleText = QStringLiteral("Simulated dongle — no hardware in use");

// Installs a handler that drops every Qt message while the arguments are scanned, then puts the
// previous handler back, so scanning prints nothing to the test log.
StartupKeywords keywordsOf(const QStringList &arguments)
{
    QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const StartupKeywords keywords = scanKeywords(arguments);
    qInstallMessageHandler(previous);
    return keywords;
}

// Creates the parent folders first. The result is true only if the file opened and all 6 bytes
// were written.
bool writeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("sample") == 6;
}

// Splits the status box into whole lines, so contains() in the tests matches a full line, not a
// substring.
QStringList statusLines(const Configurator &window)
{
    return window.findChild<QPlainTextEdit *>(QStringLiteral("statusBox"))
        ->toPlainText()
        .split(QLatin1Char('\n'));
}

} // namespace

class TestSimulate : public QObject
{
    Q_OBJECT

private slots:
    void simulatorOnlyWithTheKeyword_data();
    void simulatorOnlyWithTheKeyword();
    void simulatedUnitIsDualBandWithEveryCapability();
    void simulatedDongleUpdateNamesALinuxPort();
    void controlsActOnTheSimulatedHardware();
    void findsTheSamplePackage_data();
    void findsTheSamplePackage();
    void builtSamplePackageFitsTheSimulatedUnit();
    void simulatedSessionLoadsTheUnit();
};

// Only the exact lowercase word "simulate", given as a whole argument, turns simulation on; its
// position among other arguments does not matter.
void TestSimulate::simulatorOnlyWithTheKeyword_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("simulated");

    QTest::newRow("no arguments") << QStringList() << false;
    QTest::newRow("debug and log") << QStringList { "debug", "log" } << false;
    QTest::newRow("letter case") << QStringList { "Simulate", "SIMULATE" } << false;
    QTest::newRow("partial word") << QStringList { "simulated", "--simulate" } << false;
    QTest::newRow("simulate") << QStringList { "simulate" } << true;
    QTest::newRow("simulate among others") << QStringList { "log", "simulate", "debug" } << true;
}

void TestSimulate::simulatorOnlyWithTheKeyword()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, simulated);

    // Without the keyword createSimulation returns null, and dongleSeams of null yields all-null
    // seams.
    const std::unique_ptr<Simulation> simulation = createSimulation(keywordsOf(arguments));
    const DongleSeams seams = dongleSeams(simulation.get());
    QCOMPARE(bool(simulation), simulated);
    if (!simulated) {
        // Null seams: the link builds libusb, the tty layer and the real clock.
        QVERIFY(!seams.usbHost);
        QVERIFY(!seams.serialDevice);
        QVERIFY(!seams.clock);
        return;
    }
    // With the keyword, the link's USB host and serial device are the rig's simulated ones, while
    // the clock stays the real one.
    QCOMPARE(seams.usbHost, simulation->rig.usb());
    QCOMPARE(seams.serialDevice, simulation->rig.serial());
    QCOMPARE(seams.clock, &Clock::real());
    QCOMPARE(simulation->rig.time, &Clock::real());
}

// avrdude is shown the port the simulated dongle has, never a Windows name.
void TestSimulate::simulatedDongleUpdateNamesALinuxPort()
{
    Simulation simulation;
    Usbd link(simulation.seams().usbHost, simulation.seams().serialDevice, &Clock::real());
    // The link may already have found the dongle while it was built, so a scan runs only if it has
    // not.
    if (!link.isDongleOpen())
        link.scanUSB();
    // Waits up to 3 s of real time, since this link runs on the real clock.
    QVERIFY(QTest::qWaitFor([&] { return link.isDongleOpen(); }, 3000));
    // The path and COM port number of the simulated dongle must turn into a Linux device name for
    // avrdude.
    const QString port = avrdudeSerialPort(link.serialPortPath(), link.comPortNumber);
    QCOMPARE(port, QString("/dev/ttyUSB0"));
    // The port is placed after -P and directly before the -U upload option.
    QVERIFY(avrdudeCommandLine(DongleV3, "/fw/ravix_dongle_3.hex", port)
                .contains(" -P /dev/ttyUSB0 -U "));
}

void TestSimulate::simulatedUnitIsDualBandWithEveryCapability()
{
    Simulation simulation;
    SimRig &rig = simulation.rig;
    // Checks the wiring of the rig: the serial device reaches this dongle, the dongle reaches this
    // unit, and the unit starts powered, cabled and in its application.
    QVERIFY(rig.dongle.generation() == SimDongle::Generation::V3);
    QVERIFY(rig.dongle.isPlugged());
    QCOMPARE(rig.serialDevice.dongle(), &rig.dongle);
    QCOMPARE(rig.dongle.unit(), &rig.unit);
    QVERIFY(rig.unit.isPowered());
    QVERIFY(rig.unit.isCabled());
    QVERIFY(rig.unit.mode() == SimUnit::Mode::Application);

    const SimUnitModel model = rig.unit.model();
    QCOMPARE(model.protocol, 2);
    // Ten capability flags are listed, and the check fails if any one of them is false.
    const QList<bool> capabilities { model.has24GHz, model.has58GHz, model.hasDownstreamRdm,
        model.hasHopTable, model.hasAdaptiveMask, model.hasRadioId, model.hasDeviceLabel,
        model.supportsAutoReboot, model.hasAddonBoard, model.hasEnable58Setting };
    QVERIFY(!capabilities.contains(false));
}

void TestSimulate::controlsActOnTheSimulatedHardware()
{
    Simulation simulation;
    SimRig &rig = simulation.rig;
    QWidget parent;
    SimulationControls controls(&rig, &parent);
    QVERIFY(controls.donglePluggedAction()->isChecked());
    QVERIFY(controls.unitCabledAction()->isChecked());

    // A power cycle drops what was never stored.
    SimUnitSettings changed = rig.unit.workingSettings();
    changed.radioMode = 1;
    rig.unit.setWorkingSettings(changed);
    controls.powerCycleAction()->trigger();
    QVERIFY(rig.unit.isPowered());
    QVERIFY(rig.unit.workingSettings() == rig.unit.storedSettings());
    // This check holds only because the stored radioMode is not 1.
    QVERIFY(rig.unit.workingSettings().radioMode != 1);

    // Triggering an action both changes the hardware and flips the action's check mark; a second
    // trigger undoes both.
    controls.donglePluggedAction()->trigger();
    QVERIFY(!rig.dongle.isPlugged());
    QVERIFY(!controls.donglePluggedAction()->isChecked());
    controls.donglePluggedAction()->trigger();
    QVERIFY(rig.dongle.isPlugged());

    controls.unitCabledAction()->trigger();
    QVERIFY(!rig.unit.isCabled());
    controls.unitCabledAction()->trigger();
    QVERIFY(rig.unit.isCabled());

    // Changes made elsewhere show when the menu opens.
    rig.dongle.unplug();
    rig.unit.setCabled(false);
    // Emitting aboutToShow directly runs the same refresh as opening the menu, without showing any
    // widget.
    emit controls.menu()->aboutToShow();
    QVERIFY(!controls.donglePluggedAction()->isChecked());
    QVERIFY(!controls.unitCabledAction()->isChecked());
}

void TestSimulate::findsTheSamplePackage_data()
{
    QTest::addColumn<QStringList>("files"); // relative to a temporary prefix
    QTest::addColumn<QString>("expected"); // empty: none found

    // Both paths are relative to a prefix whose bin folder takes the place of the program's
    // folder.
    const QString built = QStringLiteral("bin/ravix-sample.rfp");
    const QString installed = QStringLiteral("share/ravix/ravix-sample.rfp");
    QTest::newRow("next to the program") << QStringList { built } << built;
    QTest::newRow("installed data folder") << QStringList { installed } << installed;
    // When both files exist, the one next to the program wins.
    QTest::newRow("next to the program first") << QStringList { installed, built } << built;
    QTest::newRow("none") << QStringList() << QString();
    // Files anywhere but these two places are not found.
    QTest::newRow("other folders only")
        << QStringList { "share/doc/ravix-configurator/ravix-sample.rfp", "share/ravix-sample.rfp",
               "bin/ravix/ravix-sample.rfp" }
        << QString();
}

void TestSimulate::findsTheSamplePackage()
{
    QFETCH(QStringList, files);
    QFETCH(QString, expected);

    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
    for (const QString &file : files)
        QVERIFY(writeFile(prefix.filePath(file)));

    // The search starts from the bin folder, as it would from the program's own folder.
    const QString found = findSamplePackage(prefix.filePath(QStringLiteral("bin")));
    // A found package comes back as a cleaned absolute path; none found gives an empty string.
    QCOMPARE(found, expected.isEmpty() ? QString() : QDir::cleanPath(prefix.filePath(expected)));
}

void TestSimulate::builtSamplePackageFitsTheSimulatedUnit()
{
    // Both paths come from the build, so this checks the package the build actually produced.
    QCOMPARE(findSamplePackage(QStringLiteral(RAVIX_BUILD_DIR)),
        QDir::cleanPath(QStringLiteral(RAVIX_SAMPLE_PACKAGE_PATH)));
    RFP package;
    QCOMPARE(package.loadRFP(QStringLiteral(RAVIX_SAMPLE_PACKAGE_PATH)), int(RFP::LoadOk));
    const int unitMcuId = SimUnitModel::full(2).mcuId;
    // The package must hold a block for the MCU id of the unit that simulate builds, and that
    // block must be byte for byte what PackageBuilder::sample() produces.
    const QByteArray *data = package.getDataPointer(unitMcuId);
    QVERIFY(data);
    QVERIFY(!data->isEmpty());
    QVERIFY(*data == PackageBuilder::sample().blockData(unitMcuId));
}

void TestSimulate::simulatedSessionLoadsTheUnit()
{
    // Set up as the program does with "simulate", with a recording prompt so
    // that a failure box cannot block the test.
    Simulation simulation;
    const DongleSeams seams = dongleSeams(&simulation);
    Usbd usbd(seams.usbHost, seams.serialDevice, seams.clock);
    RecordingPrompt prompt;
    Configurator window(nullptr, &usbd, 0, &prompt);
    // Attaching places the simulation controls beside the messages label, fills the updater file
    // field with the sample package and writes its path to the status box, as the checks below
    // show.
    simulation.attachToWindow(&window, QStringLiteral(RAVIX_BUILD_DIR));
    window.connectUploadThread();
    connectLinkToWindow(&usbd, &window);

    auto *messages = window.findChild<QLabel *>(QStringLiteral("messages"));
    QCOMPARE(messages->text(), SimulatedDongleText);
    auto *controls = window.findChild<SimulationControls *>();
    QVERIFY(controls);
    QCOMPARE(controls->parentWidget(), messages->parentWidget());
    const QString samplePackage = QDir::cleanPath(QStringLiteral(RAVIX_SAMPLE_PACKAGE_PATH));
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("updaterFile"))->text(), samplePackage);
    QVERIFY(statusLines(window).contains(
        QStringLiteral("Sample firmware package for the simulated unit: ") + samplePackage));

    auto *dongleVersion = window.findChild<QLabel *>(QStringLiteral("dongleVersion"));
    // The dongle counts as found only once it is open and its version label has left the "-"
    // placeholder.
    QTRY_VERIFY_WITH_TIMEOUT(usbd.isDongleOpen() && dongleVersion->text() != "-", DongleFoundMs);
    window.findChild<QPushButton *>(QStringLiteral("connect"))->click();
    // The wait also ends on the first prompt message, so a failed load stops early instead of
    // using up the full bound; the next line then fails on that message.
    QTRY_VERIFY_WITH_TIMEOUT(statusLines(window).contains(QStringLiteral("Load Complete!"))
            || !prompt.messages().isEmpty(),
        LoadEndMs);
    QVERIFY(prompt.messages().isEmpty());
    // The label comes from the simulated unit's settings, which shows the load read them from the
    // unit.
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("deviceLabel"))->text(),
        QStringLiteral("Ravix Stage Left"));
    // The unit must have received the get-settings command during the load.
    QVERIFY(simulation.rig.unit.receivedCommands().contains(SimUnit::CmdGetSettings));
}

QTEST_MAIN(TestSimulate)
#include "tst_simulate.moc"
