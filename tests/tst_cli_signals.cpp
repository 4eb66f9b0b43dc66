// ravix-cli and the ways a shell ends it during a write: SIGINT, SIGTERM and
// SIGHUP let the unit being written finish (a second one cancels at a safe
// point), a closed pipe is only lost output, and the tool then ends by the
// signal, or with exit 1 when its output was lost.
#include "cli/stopsignals.h"
#include "sim/packagebuilder.h"
#include "sim/simunit.h"
#include "tst_cli_bench.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>

namespace {

SimUnitModel flashableModel()
{
    SimUnitModel model = SimUnitModel::full(2);
    model.mcuId = 5;
    model.supportsAutoReboot = true;
    return model;
}

QString writeProfile(const QTemporaryDir &dir)
{
    const QString path = dir.filePath("profile.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(R"({"formatVersion": 1, "outputPower24": "25mW 2 Bars", "adaptiveHopping": false,
                   "deviceLabel": "Signalled"})");
    return path;
}

// The tool's real handlers on a bench, for one test; the default actions come back after it.
struct InstalledHandlers
{
    explicit InstalledHandlers(CliBench &bench)
    {
        StopSignals::resetForTest();
        StopSignals::install(&bench.cli, &parent, [this, &bench](int number) {
            notices.append(number);
            lastNotice = bench.cli.interruptNotice(number);
        });
    }
    ~InstalledHandlers()
    {
        for (const int number : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
            std::signal(number, SIG_DFL);
        StopSignals::resetForTest();
    }
    QObject parent;
    QList<int> notices;
    QString lastNotice;
};

// The real program on its built-in simulated dongle and unit, on the real clock.
struct ToolRun
{
    QProcess process;
    QByteArray err;

    void start(const QStringList &arguments)
    {
        process.start(QStringLiteral(RAVIX_CLI_PATH), arguments);
    }
    // Reads standard error until it holds text; false when the tool ended or 30 s passed.
    bool waitForError(const QByteArray &text)
    {
        QElapsedTimer timer;
        timer.start();
        while (!err.contains(text) && timer.elapsed() < 30000) {
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(100);
            err += process.readAllStandardError();
        }
        return err.contains(text);
    }
    bool finish()
    {
        const bool ended = process.waitForFinished(60000);
        err += process.readAllStandardError();
        return ended;
    }
};

const QString SamplePackage = QStringLiteral(RAVIX_SAMPLE_PACKAGE_PATH);

} // namespace

class TestCliSignals : public QObject
{
    Q_OBJECT

private slots:
    void aStopSignalLetsTheUploadFinish_data();
    void aStopSignalLetsTheUploadFinish();
    void aStopSignalLetsTheStoreFinish();
    void aStopAsTheUnitIsFoundWritesNothing();
    void aSecondStopSignalCancelsAtASafePoint();
    void aStopSignalEndsTheWaitForAnUntouchedUnit();
    void theToolEndsByTheSignalAfterTheUpload_data();
    void theToolEndsByTheSignalAfterTheUpload();
    void aClosedPipeIsLostOutputNotAnEnd();
    void lostOutputIsAWriteError_data();
    void lostOutputIsAWriteError();
};

void TestCliSignals::aStopSignalLetsTheUploadFinish_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestCliSignals::aStopSignalLetsTheUploadFinish()
{
    QFETCH(int, signalNumber);
    QTemporaryDir dir;
    PackageBuilder package;
    package.addBlock(5, PackageBuilder::samplePayloads(40, 26, 55));
    const QString path = dir.filePath("firmware.rfp");
    QVERIFY(package.writeTo(path));
    CliBench bench(SimDongle::Generation::V3, flashableModel());
    bench.realTimeSteps = true;
    InstalledHandlers handlers(bench);
    // The signal comes on the upload's tenth frame, on the worker's thread.
    std::atomic_int frames { 0 };
    bench.rig.dongle.setRequestHook([&](const SimRequest &request) {
        if (request.kind == SimRequest::Kind::PassThroughOut && ++frames == 10)
            std::raise(signalNumber);
    });

    QCOMPARE(bench.run({ "flash", path }), int(RavixCli::ExitOk));
    QCOMPARE(StopSignals::receivedSignal(), signalNumber);
    QCOMPARE(bench.rig.unit.receivedImage(), package.blockData(5));
    QVERIFY(bench.outText.contains("Update complete!"));
    QCOMPARE(handlers.notices, QList<int>({ 1 }));
    QVERIFY2(handlers.lastNotice.startsWith("Finishing the firmware update of unit 001a2b3c4d "
                                            "before quitting..."),
        qPrintable(handlers.lastNotice));
}

void TestCliSignals::aStopSignalLetsTheStoreFinish()
{
    QTemporaryDir dir;
    const QString path = writeProfile(dir);
    CliBench bench;
    InstalledHandlers handlers(bench);
    SimUnit &unit = bench.rig.unit;
    // SIGTERM while the first set-command is on its way.
    unit.setPacketHook([](int command) {
        if (command == SimUnit::CmdSetMask24)
            std::raise(SIGTERM);
    });

    QCOMPARE(bench.run({ "apply", path }), int(RavixCli::ExitOk));
    QCOMPARE(StopSignals::receivedSignal(), SIGTERM);
    QCOMPARE(unit.storeCount(), 1);
    QCOMPARE(unit.storedSettings().adaptiveHopping, 0);
    QVERIFY(unit.storedSettings().label.startsWith("Signalled"));
    QVERIFY(bench.outText.contains("stored and verified"));
    QVERIFY2(
        handlers.lastNotice.startsWith("Finishing the store of unit 001a2b3c4d before quitting..."),
        qPrintable(handlers.lastNotice));
}

// Asked to stop in the pass that finds the unit: "Stopping." means nothing is
// written, not a store after all.
void TestCliSignals::aStopAsTheUnitIsFoundWritesNothing()
{
    QTemporaryDir dir;
    const QString path = writeProfile(dir);
    CliBench bench;
    InstalledHandlers handlers(bench);
    QString notice;
    bench.onStep = [&] {
        if (bench.usbd.isUnitAttached() && StopSignals::receivedSignal() == 0) {
            std::raise(SIGINT);
            notice = bench.cli.interruptNotice(1);
        }
    };

    QCOMPARE(bench.run({ "apply", path }), int(RavixCli::ExitFailed));
    QCOMPARE(StopSignals::receivedSignal(), SIGINT);
    QCOMPARE(notice, QStringLiteral("Stopping."));
    QCOMPARE(bench.rig.unit.storeCount(), 0);
    QVERIFY(!bench.rig.unit.receivedCommands().contains(SimUnit::CmdSetMask24));
    QVERIFY(!bench.rig.unit.storedSettings().label.startsWith("Signalled"));
}

void TestCliSignals::aSecondStopSignalCancelsAtASafePoint()
{
    QTemporaryDir dir;
    PackageBuilder package;
    // Long enough that the cancel surely comes before the end.
    package.addBlock(5, PackageBuilder::samplePayloads(2000, 26, 55));
    const QString path = dir.filePath("long.rfp");
    QVERIFY(package.writeTo(path));
    CliBench bench(SimDongle::Generation::V3, flashableModel());
    bench.realTimeSteps = true;
    InstalledHandlers handlers(bench);
    std::atomic_int frames { 0 };
    bench.rig.dongle.setRequestHook([&](const SimRequest &request) {
        if (request.kind != SimRequest::Kind::PassThroughOut)
            return;
        ++frames;
        if (frames == 10)
            std::raise(SIGHUP);
        else if (frames == 20)
            std::raise(SIGTERM);
    });

    QCOMPARE(bench.run({ "flash", path }), int(RavixCli::ExitFailed));
    // The first signal decides how the tool ends.
    QCOMPARE(StopSignals::receivedSignal(), SIGHUP);
    QCOMPARE(handlers.notices, QList<int>({ 1, 2 }));
    const int received = bench.rig.unit.receivedImage().size();
    QVERIFY(received > 0 && received < package.blockData(5).size());
    // Cut between two frames: the bootloader waits for a new upload.
    QVERIFY2(bench.errText.contains("Update canceled: stopped at "), qPrintable(bench.errText));
    QVERIFY(bench.errText.contains("flash the unit again before using it"));
    QCOMPARE(handlers.lastNotice,
        QStringLiteral("Canceling the firmware update of unit 001a2b3c4d at its next safe "
                       "point..."));
}

void TestCliSignals::aStopSignalEndsTheWaitForAnUntouchedUnit()
{
    QTemporaryDir dir;
    PackageBuilder package;
    package.addBlock(5, PackageBuilder::samplePayloads(40, 26, 55));
    const QString path = dir.filePath("firmware.rfp");
    QVERIFY(package.writeTo(path));
    SimUnitModel model = flashableModel();
    model.supportsAutoReboot = false;
    CliBench bench(SimDongle::Generation::V3, model);
    bench.realTimeSteps = true;
    bench.rig.unit.powerOff();
    InstalledHandlers handlers(bench);
    bench.onStep = [&] {
        if (bench.errText.contains("Power the unit on now.") && handlers.notices.isEmpty()
            && StopSignals::receivedSignal() == 0)
            std::raise(SIGTERM);
    };

    // Nothing of the unit was touched: the wait ends at once.
    QCOMPARE(bench.run({ "flash", path }), int(RavixCli::ExitFailed));
    QCOMPARE(StopSignals::receivedSignal(), SIGTERM);
    QCOMPARE(handlers.lastNotice, QStringLiteral("Stopping."));
    QVERIFY(bench.rig.unit.receivedImage().isEmpty());
    QVERIFY2(bench.errText.contains("no firmware was written; the unit is unchanged"),
        qPrintable(bench.errText));
}

void TestCliSignals::theToolEndsByTheSignalAfterTheUpload_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestCliSignals::theToolEndsByTheSignalAfterTheUpload()
{
    QFETCH(int, signalNumber);
    // Three times the sample package, so that the signal, sent when the tool
    // says 10 %, surely comes while the upload runs, however busy the machine.
    QTemporaryDir dir;
    PackageBuilder package;
    for (const int mcuId : { 2, 5 })
        package.addBlock(mcuId, PackageBuilder::samplePayloads(144, 128, mcuId), 2, 4, 812);
    const QString path = dir.filePath("long.rfp");
    QVERIFY(package.writeTo(path));
    const QByteArray size = QByteArray::number(package.blockData(2).size());
    ToolRun tool;
    tool.start({ "--simulate", "flash", path });
    QVERIFY2(tool.waitForError("Uploaded 10%"), tool.err.constData());
    ::kill(pid_t(tool.process.processId()), signalNumber);
    QVERIFY(tool.finish());

    // The upload ran to its end, then the tool ended by the signal, as a shell sees it.
    QCOMPARE(tool.process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(tool.process.exitCode(), signalNumber);
    QVERIFY(tool.process.readAllStandardOutput().contains("Update complete!"));
    QVERIFY2(tool.err.contains("Finishing the firmware update of unit 001a2b3c4d before "
                               "quitting..."),
        tool.err.constData());
    QVERIFY(tool.err.contains("Uploaded 100% (" + size + "/" + size + " bytes)"));
}

void TestCliSignals::aClosedPipeIsLostOutputNotAnEnd()
{
    // Standard output into a pipe whose reader has already gone.
    ToolRun tool;
    tool.process.start(QStringLiteral("/bin/bash"),
        { "-c", R"("$0" --simulate flash "$1" | true; exit "${PIPESTATUS[0]}")",
            QStringLiteral(RAVIX_CLI_PATH), SamplePackage });
    QVERIFY(tool.finish());
    QCOMPARE(tool.process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tool.err.contains("Uploaded 100% (6336/6336 bytes)"), tool.err.constData());
    QVERIFY(tool.err.contains("ravix-cli: write error: Broken pipe"));
    QCOMPARE(tool.process.exitCode(), int(RavixCli::ExitFailed));
}

void TestCliSignals::lostOutputIsAWriteError_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reason");
    QTest::newRow("--help into a full disk") << "--help >/dev/full"
                                             << "No space left on device";
    QTest::newRow("--version into a full disk") << "--version >/dev/full"
                                                << "No space left on device";
    QTest::newRow("info --json into a full disk") << "--simulate info --json >/dev/full"
                                                  << "No space left on device";
    QTest::newRow("--version with output closed") << "--version >&-"
                                                  << "Bad file descriptor";
    QTest::newRow("info with output closed") << "--simulate info >&-"
                                             << "Bad file descriptor";
}

void TestCliSignals::lostOutputIsAWriteError()
{
    QFETCH(QString, command);
    QFETCH(QString, reason);
    ToolRun tool;
    tool.process.start(
        QStringLiteral("/bin/sh"), { "-c", R"("$0" )" + command, QStringLiteral(RAVIX_CLI_PATH) });
    QVERIFY(tool.finish());
    QCOMPARE(tool.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.process.exitCode(), int(RavixCli::ExitFailed));
    QCOMPARE(QString::fromLocal8Bit(tool.err).trimmed(), "ravix-cli: write error: " + reason);
}

QTEST_GUILESS_MAIN(TestCliSignals)
#include "tst_cli_signals.moc"
