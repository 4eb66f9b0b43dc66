// The conventions people who script ravix-cli rely on: help and version on
// standard output, usage errors named once on standard error, progress lines
// without a terminal, and Ctrl-C in a fleet upload.
#include "sim/packagebuilder.h"
#include "sim/simunit.h"
#include "tst_cli_bench.h"

#include "cli/commandline.h"
#include "device/controltext.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>

namespace {

// A package whose block for the simulated unit (MCU id 5) is big enough that
// the upload passes through every tenth of its progress.
QString writePackage(const QTemporaryDir &dir, PackageBuilder &package)
{
    package.addBlock(5, PackageBuilder::samplePayloads(40, 26, 55));
    // The package goes into the temporary folder, and the helper returns an empty QString when
    // writeTo reports failure, so callers need no separate check.
    const QString path = dir.filePath("firmware.rfp");
    return package.writeTo(path) ? path : QString();
}

// Builds the unit model every flash test uses: MCU id 5 matches the block that writePackage adds,
// and passing false leaves the unit unable to reboot on command, so it must be power-cycled by
// hand.
SimUnitModel flashableModel(bool autoReboot = true)
{
    SimUnitModel model = SimUnitModel::full(2);
    model.mcuId = 5;
    model.supportsAutoReboot = autoReboot;
    return model;
}

} // namespace

// Each slot runs ravix-cli through a fresh CliBench and judges it only by exit code, the captured
// standard output and error, and the state left in the simulated dongle and unit.
class TestCliConventions : public QObject
{
    Q_OBJECT

private slots:
    void helpAndVersionGoToStandardOutput_data();
    void helpAndVersionGoToStandardOutput();
    void usageErrorsNameTheWordOnce_data();
    void usageErrorsNameTheWordOnce();
    void progressIsOneLinePerTenthWithoutATerminal();
    void progressBarEndsItsLineOnATerminal();
    void flashAsksForPowerWhenTheToolDidNotReboot();
    void firstCtrlCLetsTheUnitBeingFlashedFinish();
    void secondCtrlCCancelsAndSaysTheUnitsState();
    void ctrlCWhileWaitingForTheNextUnitEndsAtOnce();
    void secondCtrlCStopsAnApplyBetweenSetCommands();
    void helpSaysWhatEachCommandDoes();
    void globalOptionsEndAtTheDoubleDash_data();
    void globalOptionsEndAtTheDoubleDash();
    void flashChecksItsPackageBeforeWaiting_data();
    void flashChecksItsPackageBeforeWaiting();
    void fleetPromptsAndFailuresGoToStandardError();
    void fleetLineShowsTheUnitsLabelEscaped();
};

// Each row gives a command line and a piece of text that must show up on standard output; the row
// with -h after other words shows that a help request wins over the rest of the line.
void TestCliConventions::helpAndVersionGoToStandardOutput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("shows");
    QTest::newRow("--help") << QStringList { "--help" } << "Usage: ravix-cli";
    QTest::newRow("-h") << QStringList { "-h" } << "Commands:";
    QTest::newRow("command --help")
        << QStringList { "apply", "--help" } << "apply FILE [--label TEMPLATE] [--fleet]";
    QTest::newRow("command -h with other words")
        << QStringList { "flash", "pkg.rfp", "--fleet", "-h" } << "flash PACKAGE [--fleet]";
    QTest::newRow("info --help") << QStringList { "info", "--help" } << "info [--json]";
    // The version row expects the name, version and revision together on one line.
    QTest::newRow("--version") << QStringList { "--version" } << "ravix-cli 4.0 (revision 770)";
}

// A help or version run must exit with ExitOk and leave standard error empty.
void TestCliConventions::helpAndVersionGoToStandardOutput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, shows);
    CliBench bench;
    QCOMPARE(bench.run(arguments), int(RavixCli::ExitOk));
    QVERIFY2(bench.outText.contains(shows), qPrintable(bench.outText));
    // With DMX still off on the simulated dongle, the tool cannot have talked to the hardware.
    QCOMPARE(bench.errText, QString());
    // Nothing was asked of the dongle.
    QVERIFY(!bench.rig.dongle.isDmxOn());
}

// The named column holds the word the first error line must quote; for "--json=yes" only the
// option itself, '--json', is expected.
void TestCliConventions::usageErrorsNameTheWordOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");
    QTest::newRow("no command") << QStringList {} << "no command given";
    QTest::newRow("unknown command") << QStringList { "infoo" } << "'infoo'";
    QTest::newRow("unknown global option") << QStringList { "--verbose" } << "'--verbose'";
    QTest::newRow("unknown option") << QStringList { "info", "--bogus" } << "'--bogus'";
    QTest::newRow("option of another command")
        << QStringList { "dump", "x.txt", "--fleet" } << "'--fleet' is not an option of 'dump'";
    QTest::newRow("missing file") << QStringList { "apply" } << "'apply' needs FILE";
    QTest::newRow("extra word") << QStringList { "dump", "a.txt", "b.txt" } << "'b.txt'";
    QTest::newRow("label without template")
        << QStringList { "apply", "p.json", "--label" } << "'--label' needs a TEMPLATE";
    QTest::newRow("flag with value") << QStringList { "info", "--json=yes" } << "'--json'";
}

void TestCliConventions::usageErrorsNameTheWordOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    CliBench bench;
    // Usage errors have their own exit code, apart from ExitBadInput and ExitFailed.
    QCOMPARE(bench.run(arguments), int(RavixCli::ExitUsage));
    QCOMPARE(bench.outText, QString());
    // SkipEmptyParts drops the empty piece after the final newline, so only real lines are
    // counted.
    const QStringList lines = bench.errText.split('\n', Qt::SkipEmptyParts);
    // One line naming the word, one pointing to the help.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.first().startsWith("ravix-cli: ") && lines.first().contains(named),
        qPrintable(bench.errText));
    QVERIFY(lines.last().contains("--help"));
}

// Without progressOnTerminal the progress must be plain lines, one for each tenth of the upload.
void TestCliConventions::progressIsOneLinePerTenthWithoutATerminal()
{
    QTemporaryDir dir;
    PackageBuilder package;
    const QString path = writePackage(dir, package);
    CliBench bench(SimDongle::Generation::V3, flashableModel());
    bench.realTimeSteps = true;
    QCOMPARE(bench.run({ "flash", path }), int(RavixCli::ExitOk));
    // A carriage return would mean the bar was being redrawn in place, which belongs only to the
    // terminal mode.
    QVERIFY2(!bench.errText.contains('\r'), qPrintable(bench.errText));
    // The progress lines, after the tool's own lines on the update.
    const QStringList lines
        = bench.errText.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^Uploaded "));
    // Eleven lines are 0%, 10% and so on up to 100%, each step counted once.
    QCOMPARE(lines.size(), 11);
    // The byte total in each line is the size of the MCU 5 block, not of the whole package file.
    const int size = package.blockData(5).size();
    QCOMPARE(lines.first(), QStringLiteral("Uploaded 0% (0/%1 bytes)").arg(size));
    QCOMPARE(lines.last(), QStringLiteral("Uploaded 100% (%1/%1 bytes)").arg(size));
}

void TestCliConventions::progressBarEndsItsLineOnATerminal()
{
    QTemporaryDir dir;
    PackageBuilder package;
    const QString path = writePackage(dir, package);
    CliBench bench(SimDongle::Generation::V3, flashableModel());
    bench.realTimeSteps = true;
    // Setting this flag makes the tool draw the bar that redraws itself in place.
    bench.cli.progressOnTerminal = true;
    QCOMPARE(bench.run({ "flash", path }), int(RavixCli::ExitOk));
    // After the tool's own lines on the update, the bar redrawn in place.
    const QString bar = bench.errText.mid(bench.errText.indexOf('\r'));
    // The two reboot and upgrade lines come first and are each ended by a newline; the bar begins
    // right after them.
    QVERIFY2(bench.errText.startsWith("Trying to reboot Ravix...\nFirmware upgrade...\n\r["),
        qPrintable(bench.errText));
    QVERIFY2(bar.endsWith("100% (" + QString::number(package.blockData(5).size()) + "/"
                 + QString::number(package.blockData(5).size()) + " bytes)\n"),
        qPrintable(bench.errText));
    // The bar may end only one line: its final 100% state, so the next output starts on a fresh
    // line.
    QCOMPARE(bar.count('\n'), 1);
}

void TestCliConventions::flashAsksForPowerWhenTheToolDidNotReboot()
{
    QTemporaryDir dir;
    PackageBuilder package;
    const QString path = writePackage(dir, package);
    // The unit runs, cannot be rebooted by command: the handshake waits for a power cycle.
    CliBench bench(SimDongle::Generation::V3, flashableModel(false));
    bench.realTimeSteps = true;
    bool cycled = false;
    // On each step, once the dongle is in updater mode, the unit is power-cycled as if by hand;
    // the cycled flag makes sure this happens only once.
    bench.onStep = [&] {
        if (!cycled && bench.rig.dongle.isUpdaterMode()) {
            cycled = true;
            bench.rig.unit.powerCycle();
        }
    };
    QCOMPARE(bench.run({ "flash", path }), int(RavixCli::ExitOk));
    QVERIFY(cycled);
    QVERIFY2(bench.errText.contains("Switch the unit off, then power the unit on now.\n"),
        qPrintable(bench.errText));
    // When the unit cannot be rebooted by command, the tool must not print the reboot attempt and
    // must ask for power instead.
    QVERIFY(!bench.errText.contains("Trying to reboot Ravix..."));
    // The flash counts as done only if the unit got exactly the MCU 5 block.
    QCOMPARE(bench.rig.unit.receivedImage(), package.blockData(5));

    // A unit the tool reboots needs no hand.
    CliBench rebooting(SimDongle::Generation::V3, flashableModel(true));
    rebooting.realTimeSteps = true;
    QCOMPARE(rebooting.run({ "flash", path }), int(RavixCli::ExitOk));
    QVERIFY(rebooting.errText.contains("Trying to reboot Ravix..."));
    QVERIFY(!rebooting.errText.contains("power the unit on", Qt::CaseInsensitive));
}

void TestCliConventions::firstCtrlCLetsTheUnitBeingFlashedFinish()
{
    QTemporaryDir dir;
    PackageBuilder package;
    const QString path = writePackage(dir, package);
    CliBench fleet(SimDongle::Generation::V3, flashableModel());
    fleet.realTimeSteps = true;
    // Ctrl-C on the upload's tenth frame, from the worker's own thread.
    std::atomic_bool interrupted { false };
    std::atomic_int frames { 0 };
    fleet.rig.dongle.setRequestHook([&](const SimRequest &request) {
        // Only outgoing pass-through frames are counted, and the single Ctrl-C comes on the tenth
        // of them, in the middle of the upload.
        if (request.kind == SimRequest::Kind::PassThroughOut && ++frames == 10) {
            fleet.cli.interrupt();
            interrupted = true;
        }
    });
    // After one Ctrl-C the fleet must finish the current unit and then end; a call to unitDone
    // would mean it went on to wait for another unit.
    fleet.cli.unitDone = [&] { QFAIL("the tool asked for the next unit after Ctrl-C"); };

    // The interrupted fleet still exits with ExitOk, because the one unit it flashed finished
    // well.
    QCOMPARE(fleet.run({ "flash", path, "--fleet" }), int(RavixCli::ExitOk));
    QVERIFY(interrupted);
    QCOMPARE(fleet.rig.unit.receivedImage(), package.blockData(5));
    QVERIFY2(
        fleet.outText.contains("#1 unit 001a2b3c4d: Update complete!"), qPrintable(fleet.outText));
    QVERIFY(fleet.outText.contains("Summary: 1 unit(s)"));
    QVERIFY(fleet.outText.contains("1 ok, 0 failed"));
}

void TestCliConventions::secondCtrlCCancelsAndSaysTheUnitsState()
{
    QTemporaryDir dir;
    PackageBuilder package;
    // Long enough that the cancel surely comes before the end, however busy the machine.
    package.addBlock(5, PackageBuilder::samplePayloads(2000, 26, 55));
    const QString path = dir.filePath("long.rfp");
    QVERIFY(package.writeTo(path));
    CliBench fleet(SimDongle::Generation::V3, flashableModel());
    fleet.realTimeSteps = true;
    // Both Ctrl-C come on the upload's tenth frame, from the worker's own thread.
    std::atomic_int frames { 0 };
    fleet.rig.dongle.setRequestHook([&](const SimRequest &request) {
        if (request.kind == SimRequest::Kind::PassThroughOut && ++frames == 10) {
            // Two interrupts, one right after the other, count as the second Ctrl-C, which cancels
            // the upload in progress.
            fleet.cli.interrupt();
            fleet.cli.interrupt();
        }
    });

    // A canceled unit makes the whole fleet fail, even though only one unit was started.
    QCOMPARE(fleet.run({ "flash", path, "--fleet" }), int(RavixCli::ExitFailed));
    QVERIFY(frames >= 10);
    const int received = fleet.rig.unit.receivedImage().size();
    // The unit holds part of the image, more than nothing and less than all of it, which is why
    // the message says the firmware is incomplete.
    QVERIFY(received > 0 && received < package.blockData(5).size());
    QVERIFY2(fleet.errText.contains("Update canceled: stopped at "), qPrintable(fleet.errText));
    QVERIFY(fleet.errText.contains("the unit's firmware is incomplete"));
    QVERIFY2(fleet.outText.contains("#1 unit 001a2b3c4d: Update canceled! (stopped at"),
        qPrintable(fleet.outText));
    QVERIFY(fleet.outText.contains("0 ok, 1 failed"));
}

void TestCliConventions::ctrlCWhileWaitingForTheNextUnitEndsAtOnce()
{
    QTemporaryDir dir;
    PackageBuilder package;
    const QString path = writePackage(dir, package);
    CliBench fleet(SimDongle::Generation::V3, flashableModel());
    fleet.realTimeSteps = true;
    // Unplugging the unit when it is done lets the fleet move on to waiting for the next unit.
    fleet.cli.unitDone = [&] { fleet.rig.unit.setCabled(false); };
    qint64 interruptedAt = -1;
    fleet.onStep = [&] {
        // The interrupt comes only once the disconnect prompt has been shown and the unit is gone,
        // so the tool is idle and waiting; interruptedAt < 0 keeps it to one.
        if (interruptedAt < 0 && fleet.errText.contains("Disconnect the unit.")
            && !fleet.usbd.isUnitAttached()) {
            interruptedAt = fleet.rig.clock.nowMs();
            fleet.cli.interrupt();
        }
    };

    // The unit that was already flashed keeps the fleet's result at ExitOk.
    QCOMPARE(fleet.run({ "flash", path, "--fleet" }), int(RavixCli::ExitOk));
    QVERIFY(interruptedAt >= 0);
    // On the simulated clock, the tool must stop within 100 ms of the Ctrl-C, without waiting out
    // any timeout.
    QVERIFY(fleet.rig.clock.nowMs() - interruptedAt < 100);
    QVERIFY(fleet.outText.contains("Summary: 1 unit(s)"));
    QVERIFY(fleet.outText.contains("1 ok, 0 failed"));
}

void TestCliConventions::secondCtrlCStopsAnApplyBetweenSetCommands()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("profile.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The profile sets three fields, which leads the tool to send three set-commands.
    file.write(R"({"formatVersion": 1, "outputPower24": "25mW 2 Bars", "adaptiveHopping": false,
                   "deviceLabel": "Cut short"})");
    file.close();

    CliBench bench;
    SimUnit &unit = bench.rig.unit;
    // Both Ctrl-C arrive while the first set-command is on its way.
    unit.setPacketHook([&bench](int command) {
        if (command == SimUnit::CmdSetMask24) {
            bench.cli.interrupt();
            bench.cli.interrupt();
        }
    });
    QCOMPARE(bench.run({ "apply", path }), int(RavixCli::ExitFailed));
    QVERIFY2(
        bench.errText.contains("canceled after 1 of 3 set-commands"), qPrintable(bench.errText));
    // None of the later set-commands were sent, and storeCount 0 shows that nothing was stored on
    // the unit.
    QVERIFY(!unit.receivedCommands().contains(SimUnit::CmdSetSettings));
    QVERIFY(!unit.receivedCommands().contains(SimUnit::CmdSetDeviceLabel));
    QCOMPARE(unit.storeCount(), 0);
}

void TestCliConventions::helpSaysWhatEachCommandDoes()
{
    CliBench bench;
    QCOMPARE(bench.run({ "--help" }), int(RavixCli::ExitOk));
    const QStringList lines = bench.outText.split('\n');
    // For each command, the last help line starting with two spaces, the name and a space is
    // taken; if there is none, line stays empty and the check below fails.
    for (const char *command : { "info", "save-profile", "apply", "flash", "dump" }) {
        const QString prefix = QStringLiteral("  %1 ").arg(QLatin1String(command));
        QString line;
        for (const QString &candidate : lines)
            if (candidate.startsWith(prefix))
                line = candidate;
        // The synopsis, then a description in the second column.
        QVERIFY2(line.size() > 50 && line.at(42) == ' ' && line.at(43) != ' ',
            qPrintable(command + (": " + line)));
        // Help lines must fit within 80 columns.
        QVERIFY2(line.size() <= 80, qPrintable(line));
    }
}

void TestCliConventions::globalOptionsEndAtTheDoubleDash_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("simulate");
    QTest::addColumn<bool>("log");
    QTest::addColumn<QStringList>("left");
    // Each row lists the global options that should be taken out and the words that should be
    // left; options after "--" are an operand and stay.
    QTest::newRow("before the command")
        << QStringList { "--simulate", "--log", "info" } << true << true << QStringList { "info" };
    QTest::newRow("after the command") << QStringList { "info", "--json", "--simulate" } << true
                                       << false << QStringList { "info", "--json" };
    // --simulate comes before the "--" and is taken; --log comes after it and stays as a file
    // name.
    QTest::newRow("a file named --log after --") << QStringList { "--simulate", "save-profile",
        "--", "--log" } << true << false << QStringList { "save-profile", "--", "--log" };
    QTest::newRow("a file named --simulate after --") << QStringList { "dump", "--",
        "--simulate" } << false << false << QStringList { "dump", "--", "--simulate" };
}

void TestCliConventions::globalOptionsEndAtTheDoubleDash()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, simulate);
    QFETCH(bool, log);
    QFETCH(QStringList, left);
    // takeGlobalOptions removes the words it takes from arguments itself, which is why arguments
    // is compared with left afterwards.
    const GlobalOptions options = takeGlobalOptions(arguments);
    QCOMPARE(options.simulate, simulate);
    QCOMPARE(options.log, log);
    QCOMPARE(arguments, left);
    // What is left parses to the command with its operand.
    const CommandLine line = parseCommandLine(arguments);
    // Whatever is left must still parse as a command to run, and not as a help request or a usage
    // error.
    QCOMPARE(line.action, CommandLine::Run);
}

void TestCliConventions::flashChecksItsPackageBeforeWaiting_data()
{
    QTest::addColumn<bool>("fleet");
    QTest::addColumn<bool>("donglePlugged");
    // The rows mix unit and fleet mode with and without a dongle; in every case the package check
    // must come first.
    QTest::newRow("one unit, no dongle") << false << false;
    QTest::newRow("one unit, with a dongle") << false << true;
    QTest::newRow("fleet, no dongle") << true << false;
}

// As apply checks its profile: a package that cannot be used is told at once,
// with its name, before any wait for a dongle or a unit.
void TestCliConventions::flashChecksItsPackageBeforeWaiting()
{
    QFETCH(bool, fleet);
    QFETCH(bool, donglePlugged);
    CliBench bench;
    // Unplugging the dongle means any wait for it would show as time passing on the simulated
    // clock.
    if (!donglePlugged)
        bench.rig.dongle.unplug();
    const qint64 started = bench.rig.clock.nowMs();
    QStringList arguments { "flash", "/nonexistent/firmware.rfp" };
    if (fleet)
        arguments << "--fleet";
    QCOMPARE(bench.run(arguments), int(RavixCli::ExitBadInput));
    QCOMPARE(
        bench.errText, QStringLiteral("ravix-cli: /nonexistent/firmware.rfp: File not found!\n"));
    QCOMPARE(bench.outText, QString());
    // Less than 100 ms on the simulated clock shows that the tool did not wait for a dongle or a
    // unit.
    QVERIFY(bench.rig.clock.nowMs() - started < 100);
    QVERIFY(!bench.rig.dongle.isDmxOn());
}

// Standard output holds only results (the unit lines and the summary);
// prompts and failures go to standard error, each as soon as it is known.
void TestCliConventions::fleetPromptsAndFailuresGoToStandardError()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lacking.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The profile sets a 5.8 GHz mask, which the model below cannot take, so the unit is refused.
    file.write("{\"formatVersion\": 1, \"mask58\": [5742]}");
    file.close();
    SimUnitModel model = SimUnitModel::full(2);
    model.has58GHz = false;
    CliBench fleet(SimDongle::Generation::V3, model);
    QString errWhileWaiting;
    bool unitDone = false;
    // Once the unit is done, the tool should ask for it to be disconnected; unplugging it here
    // moves the tool on to waiting for the next unit.
    fleet.cli.unitDone = [&] {
        unitDone = true;
        fleet.rig.unit.setCabled(false);
    };
    fleet.onStep = [&] {
        // The tool waits for the unit to go: what it said so far is out.
        if (unitDone && errWhileWaiting.isEmpty() && !fleet.usbd.isUnitAttached()) {
            errWhileWaiting = fleet.errText;
            fleet.cli.requestStop();
        }
    };
    // A unit refused for its profile gives ExitBadInput, not ExitFailed.
    QCOMPARE(fleet.run({ "apply", path, "--fleet" }), int(RavixCli::ExitBadInput));

    QVERIFY2(errWhileWaiting.startsWith("Fleet: connect the units"), qPrintable(errWhileWaiting));
    QVERIFY2(errWhileWaiting.contains(
                 "ravix-cli: Profile not applied to unit 001a2b3c4d: mask58: the unit has no 5.8"),
        qPrintable(errWhileWaiting));
    QVERIFY(errWhileWaiting.contains("Disconnect the unit.\n"));
    const QStringList lines = fleet.outText.split('\n', Qt::SkipEmptyParts);
    // The result line names the unit and the field that stopped it; the prompts and messages stay
    // off standard output.
    QVERIFY2(lines.value(0).startsWith("#1 unit 001a2b3c4d ")
            && lines.value(0).contains(": not applied: mask58"),
        qPrintable(fleet.outText));
    QVERIFY(lines.value(1).startsWith("Summary: 1 unit(s)"));
    QVERIFY(!fleet.outText.contains("Fleet:") && !fleet.outText.contains("Disconnect"));
}

void TestCliConventions::fleetLineShowsTheUnitsLabelEscaped()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("power.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The profile sets only the 2.4 GHz power, so the label the unit already holds is shown as it
    // is.
    file.write("{\"formatVersion\": 1, \"outputPower24\": 1}");
    file.close();
    SimUnitModel model = SimUnitModel::full(2);
    // A label the profile leaves as it is: as the unit holds it, a tab and an
    // escape sequence included.
    model.settings.label = QByteArray("Bar\t1\x1b]0;owned\x07").leftJustified(32, '\0');
    CliBench fleet(SimDongle::Generation::V3, model);
    fleet.cli.unitDone = [&] {
        fleet.rig.unit.setCabled(false);
        fleet.cli.requestStop();
    };
    QCOMPARE(fleet.run({ "apply", path, "--fleet" }), int(RavixCli::ExitOk));
    // Each control character is shown as \x{HH}, two hex digits in upper case, so a tab and an
    // escape sequence print as plain text.
    const QString shown = QStringLiteral("Bar\\x{09}1\\x{1B}]0;owned\\x{07}");
    QVERIFY2(fleet.outText.contains("#1 unit 001a2b3c4d \"" + shown + "\": stored and verified"),
        qPrintable(fleet.outText));
    // The unit line and the summary show it alike; nothing raw reaches the terminal.
    QCOMPARE(fleet.outText.count(shown), 2);
    QVERIFY(!fleet.outText.contains(QChar(0x1b)) && !fleet.outText.contains('\t'));
}

// The tests run with no GUI application object, so the test main needs no display.
QTEST_GUILESS_MAIN(TestCliConventions)
#include "tst_cli_conventions.moc"
