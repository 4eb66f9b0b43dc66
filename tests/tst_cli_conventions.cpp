// The conventions people who script ravix-cli rely on: help and version on
// standard output, usage errors named once on standard error, progress lines
// without a terminal, and Ctrl-C in a fleet upload.
#include "sim/packagebuilder.h"
#include "sim/simunit.h"
#include "tst_cli_bench.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>

namespace {

// A package whose block for the simulated unit (MCU id 5) is big enough that
// the upload passes through every tenth of its progress.
QString writePackage(const QTemporaryDir &dir, PackageBuilder &package)
{
    package.addBlock(5, PackageBuilder::samplePayloads(40, 26, 55));
    const QString path = dir.filePath("firmware.rfp");
    return package.writeTo(path) ? path : QString();
}

SimUnitModel flashableModel(bool autoReboot = true)
{
    SimUnitModel model = SimUnitModel::full(2);
    model.mcuId = 5;
    model.supportsAutoReboot = autoReboot;
    return model;
}

} // namespace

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
};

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
    QTest::newRow("--version") << QStringList { "--version" } << "ravix-cli 4.0 (revision 770)";
}

void TestCliConventions::helpAndVersionGoToStandardOutput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, shows);
    CliBench bench;
    QCOMPARE(bench.run(arguments), int(RavixCli::ExitOk));
    QVERIFY2(bench.outText.contains(shows), qPrintable(bench.outText));
    QCOMPARE(bench.errText, QString());
    // Nothing was asked of the dongle.
    QVERIFY(!bench.rig.dongle.isDmxOn());
}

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
    QCOMPARE(bench.run(arguments), int(RavixCli::ExitUsage));
    QCOMPARE(bench.outText, QString());
    const QStringList lines = bench.errText.split('\n', Qt::SkipEmptyParts);
    // One line naming the word, one pointing to the help.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.first().startsWith("ravix-cli: ") && lines.first().contains(named),
        qPrintable(bench.errText));
    QVERIFY(lines.last().contains("--help"));
}

void TestCliConventions::progressIsOneLinePerTenthWithoutATerminal()
{
    QTemporaryDir dir;
    PackageBuilder package;
    const QString path = writePackage(dir, package);
    CliBench bench(SimDongle::Generation::V3, flashableModel());
    bench.realTimeSteps = true;
    QCOMPARE(bench.run({ "flash", path }), int(RavixCli::ExitOk));
    QVERIFY2(!bench.errText.contains('\r'), qPrintable(bench.errText));
    const QStringList lines = bench.errText.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 11);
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
    bench.cli.progressOnTerminal = true;
    QCOMPARE(bench.run({ "flash", path }), int(RavixCli::ExitOk));
    QVERIFY(bench.errText.startsWith("\r["));
    QVERIFY2(bench.errText.endsWith("100% (" + QString::number(package.blockData(5).size()) + "/"
                 + QString::number(package.blockData(5).size()) + " bytes)\n"),
        qPrintable(bench.errText));
    QCOMPARE(bench.errText.count('\n'), 1);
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
    bench.onStep = [&] {
        if (!cycled && bench.rig.dongle.isUpdaterMode()) {
            cycled = true;
            bench.rig.unit.powerCycle();
        }
    };
    QCOMPARE(bench.run({ "flash", path }), int(RavixCli::ExitOk));
    QVERIFY(cycled);
    QVERIFY2(bench.outText.contains("Switch the unit off, then power the unit on now.\n"),
        qPrintable(bench.outText));
    QVERIFY(!bench.outText.contains("Trying to reboot Ravix..."));
    QCOMPARE(bench.rig.unit.receivedImage(), package.blockData(5));

    // A unit the tool reboots needs no hand.
    CliBench rebooting(SimDongle::Generation::V3, flashableModel(true));
    rebooting.realTimeSteps = true;
    QCOMPARE(rebooting.run({ "flash", path }), int(RavixCli::ExitOk));
    QVERIFY(rebooting.outText.contains("Trying to reboot Ravix..."));
    QVERIFY(!rebooting.outText.contains("power the unit on", Qt::CaseInsensitive));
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
        if (request.kind == SimRequest::Kind::PassThroughOut && ++frames == 10) {
            fleet.cli.interrupt();
            interrupted = true;
        }
    });
    fleet.cli.unitDone = [&] { QFAIL("the tool asked for the next unit after Ctrl-C"); };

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
            fleet.cli.interrupt();
            fleet.cli.interrupt();
        }
    });

    QCOMPARE(fleet.run({ "flash", path, "--fleet" }), int(RavixCli::ExitFailed));
    QVERIFY(frames >= 10);
    const int received = fleet.rig.unit.receivedImage().size();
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
    fleet.cli.unitDone = [&] { fleet.rig.unit.setCabled(false); };
    qint64 interruptedAt = -1;
    fleet.onStep = [&] {
        if (interruptedAt < 0 && fleet.outText.contains("Disconnect the unit.")
            && !fleet.usbd.isUnitAttached()) {
            interruptedAt = fleet.rig.clock.nowMs();
            fleet.cli.interrupt();
        }
    };

    QCOMPARE(fleet.run({ "flash", path, "--fleet" }), int(RavixCli::ExitOk));
    QVERIFY(interruptedAt >= 0);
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
    QVERIFY(!unit.receivedCommands().contains(SimUnit::CmdSetSettings));
    QVERIFY(!unit.receivedCommands().contains(SimUnit::CmdSetDeviceLabel));
    QCOMPARE(unit.storeCount(), 0);
}

QTEST_GUILESS_MAIN(TestCliConventions)
#include "tst_cli_conventions.moc"
