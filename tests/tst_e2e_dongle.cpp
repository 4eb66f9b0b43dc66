// End to end over the production serial layer: ravix-dongle-sim serves the
// simulated third-generation dongle on a real pseudo-terminal, and Usbd opens
// it through TtySerialDevice (named by RAVIX_DONGLE_PORT) on the real clock.
// The USB host is an empty simulated one, so no dongle of the machine joins in.
#include "tst_dongle_sim_process.h"
#include "tst_usbd_bench.h"

#include "device/trxcommand.h"
#include "device/trxdecode.h"
#include "device/trxencode.h"
#include "firmware/serialthread.h"
#include "sim/packagebuilder.h"
#include "usbd/clock.h"
#include "usbd/ttyserialdevice.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
using namespace E2e;

// End-to-end tests that start the dongle simulator as a separate process, open its pseudo-terminal
// through a RealLink and drive the production Usbd against it. Each test starts a DongleSim with
// its own command-line options. It then checks Usbd's fields and replies, the simulator's answers
// to text commands, its status map, and the diagnostic lines held by a LogCapture. The small
// helpers at the top read settings or the label with the query-then-decode pattern, or write a
// label. init and cleanup give every test a fresh LogCapture, so log counts never mix lines from
// two tests.
TrxSettings readSettings(Usbd &usbd)
{
    TrxSettings settings;
    // decodeSettings needs the capabilities, so if that query gets no echo, default-constructed
    // settings come back and the field comparisons in the tests fail.
    if (usbd.runDmxCommand(CmdGetCapabilities) != CmdGetCapabilities)
        return settings;
    const TrxCapabilities capabilities = decodeCapabilities(usbd.dmxInBuffer);
    // Settings are decoded only from an echoed reply; dmxInBuffer holds whatever the last command
    // left.
    if (usbd.runDmxCommand(CmdGetSettings) == CmdGetSettings)
        decodeSettings(usbd.dmxInBuffer, usbd.protocolVersion, capabilities, settings);
    return settings;
}

QString readLabel(Usbd &usbd)
{
    // A failed query yields a placeholder instead of reading a stale dmxInBuffer, so a comparison
    // with an expected label fails visibly.
    return usbd.runDmxCommand(CmdGetDeviceLabel) == CmdGetDeviceLabel
        ? decodeDeviceLabel(usbd.dmxInBuffer)
        : QStringLiteral("<no reply>");
}

void writeLabel(Usbd &usbd, const QString &label)
{
    // No reply is awaited and the send result is dropped; a later readLabel or CmdStore is what
    // confirms the write.
    encodeDeviceLabel(usbd.packetBuffer, label);
    usbd.sendPacketWithCRC();
}
} // namespace

class TstE2eDongle : public QObject
{
    Q_OBJECT

private slots:
    void init() { capture = std::make_unique<LogCapture>(); }
    void cleanup() { capture.reset(); }
    void attachesAndLoadsEveryQuery();
    void storedSettingsSurviveAPowerCycle();
    void firmwareUploadsByteIdentical_data();
    void firmwareUploadsByteIdentical();
    void checksumErrorsAreRetried();
    void unitCabledLaterIsFound();
    void dongleInItsBootloader();
    void unplugAndSimulatorEndAreNoticed();

private:
    // The diagnostic lines of the test running now.
    LogCapture &log() { return *capture; }
    // Created in init and dropped in cleanup, so it exists only while a test runs.
    std::unique_ptr<LogCapture> capture;
};

void TstE2eDongle::attachesAndLoadsEveryQuery()
{
    DongleSim sim;
    // The version given here reappears below as major 3, minor 5, build 301.
    QVERIFY(sim.start({ QStringLiteral("--dongle-firmware"), QStringLiteral("3.5.301") }));
    {
        RealLink link(sim.path);
        Usbd &usbd = *link.usbd;
        QCOMPARE(usbd.usbDongleType, int(DongleV3));
        QCOMPARE(usbd.dongleVersionMajor, 3);
        QCOMPARE(usbd.dongleVersionMinor, 5);
        QCOMPARE(usbd.dongleVersionBuild, 301);
        QCOMPARE(usbd.bootloaderVersionMajor, 1);
        QCOMPARE(usbd.bootloaderVersionMinor, 1);
        QCOMPARE(usbd.dongleHardwareVersion, 1);
        QVERIFY(log().contains(QStringLiteral("Usbd: scanUSB: Baudrate set to 57600")));

        // Without the --protocol option the simulated unit attaches with protocol version 2.
        QVERIFY(attachUnit(usbd));
        QCOMPARE(usbd.protocolVersion, 2);
        // Every query of a full load, in its order, each answered with its echo.
        for (int command : { CmdGetDeviceInfo, CmdGetCapabilities, CmdGetDeviceLabel, CmdGetMask24,
                 CmdGetMask58, CmdGetRadioId, CmdGetSettings, CmdGetAdaptiveMask, CmdGetHopTable,
                 CmdStartLiveData }) {
            // runDmxCommand returns the command code of the reply, so equality means the matching
            // answer came back.
            QCOMPARE(usbd.runDmxCommand(command), command);
            if (command == CmdGetDeviceInfo) {
                const TrxIdentity identity = decodeDeviceInfo(usbd.dmxInBuffer);
                QCOMPARE(identity.modelName, QStringLiteral("K8X Dual Band"));
                QCOMPARE(identity.serialNumber, QByteArray::fromHex("001a2b3c4d"));
            } else if (command == CmdGetDeviceLabel) {
                QCOMPARE(decodeDeviceLabel(usbd.dmxInBuffer), QStringLiteral("Ravix Stage Left"));
            } else if (command == CmdGetMask24) {
                QCOMPARE(
                    decodeMask(usbd.dmxInBuffer), QByteArray::fromHex("030000000000000000000c"));
            } else if (command == CmdGetRadioId) {
                QCOMPARE(decodeRadioId(usbd.dmxInBuffer), 0x12ab34cdu);
            }
        }
        // None of these queries may have needed a checksum retry.
        QCOMPARE(log().count(QStringLiteral("Checksum Error!")), 0);
    }

    // The port closed with the first Usbd opens again for the next one.
    QTRY_COMPARE_WITH_TIMEOUT(sim.status().value("peer"), QByteArray("closed"), AnswerMs);
    RealLink again(sim.path);
    QCOMPARE(again.usbd->usbDongleType, int(DongleV3));
    QVERIFY(attachUnit(*again.usbd));
    QCOMPARE(again.usbd->runDmxCommand(CmdGetDeviceInfo), int(CmdGetDeviceInfo));
}

void TstE2eDongle::storedSettingsSurviveAPowerCycle()
{
    DongleSim sim;
    QVERIFY(sim.start({ QStringLiteral("--boot-window-ms"), QStringLiteral("300") }));
    RealLink link(sim.path);
    Usbd &usbd = *link.usbd;
    QVERIFY(attachUnit(usbd));

    // Starting values are checked first so the writes below are seen to change something.
    TrxSettings settings = readSettings(usbd);
    QCOMPARE(settings.adaptiveHopping, 1);
    QCOMPARE(settings.downstreamRdm, 0);
    settings.adaptiveHopping = 0;
    settings.downstreamRdm = 1;
    settings.direction = 1;
    encodeSettings(usbd.packetBuffer, settings, usbd.protocolVersion, true);
    // A negative result from sendPacketWithCRC would mean the settings packet never went out.
    QVERIFY(usbd.sendPacketWithCRC() >= 0);
    writeLabel(usbd, QStringLiteral("Truss 4 downstage"));
    // The store is what makes the settings and label survive the power cycle; status then reports
    // one store.
    QCOMPARE(usbd.runDmxCommand(CmdStore), int(CmdStore));

    QMap<QByteArray, QByteArray> status = sim.status();
    QCOMPARE(status.value("stores"), QByteArray("1"));
    QCOMPARE(status.value("adaptive-hopping"), QByteArray("0"));
    QCOMPARE(status.value("downstream-rdm"), QByteArray("1"));
    QCOMPARE(status.value("direction"), QByteArray("1"));
    // The simulator reports the stored label in hex, NUL-padded to 32 bytes.
    QCOMPARE(QByteArray::fromHex(status.value("label")),
        QByteArray("Truss 4 downstage").leftJustified(32, '\0'));

    // Written but not stored: working memory only, lost with the power.
    writeLabel(usbd, QStringLiteral("Not stored"));
    // The unstored label is live in working memory, so it reads back before the power cycle.
    QCOMPARE(readLabel(usbd), QStringLiteral("Not stored"));

    QCOMPARE(sim.command("power-cycle"), QByteArray("ok power-cycle"));
    // Queries are sent only once the unit is back in its application, not while it is still
    // booting.
    QTRY_COMPARE_WITH_TIMEOUT(sim.status().value("unit"), QByteArray("application"), AttachMs);

    const TrxSettings after = readSettings(usbd);
    QCOMPARE(after.adaptiveHopping, 0);
    QCOMPARE(after.downstreamRdm, 1);
    QCOMPARE(after.direction, 1);
    // The stored label, not the later "Not stored" one, is what survives.
    QCOMPARE(readLabel(usbd), QStringLiteral("Truss 4 downstage"));
}

void TstE2eDongle::firmwareUploadsByteIdentical_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("bootloader protocol 2") << QStringList();
    // The legacy model makes the same upload run over bootloader protocol 1.
    QTest::newRow("bootloader protocol 1")
        << QStringList { QStringLiteral("--model"), QStringLiteral("legacy") };
}

void TstE2eDongle::firmwareUploadsByteIdentical()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const PackageBuilder package = PackageBuilder::sample();
    const QString packagePath = dir.filePath(QStringLiteral("sample.rfp"));
    // A sample package is written to disk so loadRFP reads it the way a user's file would be read.
    QVERIFY(package.writeTo(packagePath));

    DongleSim sim;
    QVERIFY(sim.start(arguments));
    RealLink link(sim.path);
    Usbd &usbd = *link.usbd;
    QCOMPARE(usbd.usbDongleType, int(DongleV3));

    // As the window's help tells the user: unit off, press Start, unit on.
    QCOMPARE(sim.command("power-off"), QByteArray("ok power-off"));
    SerialThread worker;
    worker.setUsbd(&usbd);
    QCOMPARE(worker.package()->loadRFP(packagePath), 0);
    // Usbd must be in updater mode before the worker starts its upload.
    QCOMPARE(usbd.enterUpdaterMode(), 1);
    // The spy exists before startProcess, so a quick finish cannot be missed.
    QSignalSpy finished(&worker, &QThread::finished);
    worker.startProcess();
    // The unit is powered on only after the worker runs, so the worker is already waiting when the
    // bootloader appears.
    QCOMPARE(sim.command("power-on"), QByteArray("ok power-on"));
    QVERIFY(finished.wait(UploadMs));
    QCOMPARE(worker.result(), int(BootloaderUpload::UploadComplete));

    const QString imagePath = dir.filePath(QStringLiteral("image.bin"));
    // Both simulated bootloaders go by microcontroller id 2 (protocol 1 names none).
    const QByteArray expected = package.blockData(2);
    // The simulator writes the image it received and replies with its byte count, which must equal
    // the package block's size.
    QCOMPARE(sim.command("dump-image " + QFile::encodeName(imagePath)),
        "ok dump-image " + QByteArray::number(expected.size()));
    QFile image(imagePath);
    QVERIFY(image.open(QIODevice::ReadOnly));
    QVERIFY(image.readAll() == expected);
    // Not one frame may have been rejected during the upload.
    QCOMPARE(sim.status().value("rejected-frames"), QByteArray("0"));

    // Supervision, stopped while the worker held the lock, runs again once
    // restarted: it notices the next unplug.
    usbd.checkUSBDevice();
    QCOMPARE(sim.command("unplug"), QByteArray("ok unplug"));
    QTRY_COMPARE_WITH_TIMEOUT(usbd.usbDongleType, int(DongleNone), AttachMs);
}

void TstE2eDongle::checksumErrorsAreRetried()
{
    DongleSim sim;
    QVERIFY(sim.start());
    RealLink link(sim.path);
    Usbd &usbd = *link.usbd;
    QVERIFY(attachUnit(usbd));

    // The simulator corrupts the next three reply checksums.
    QCOMPARE(sim.command("bad-checksums 3"), QByteArray("ok bad-checksums 3"));
    log().clear();
    QCOMPARE(usbd.runDmxCommand(CmdGetRadioId), int(CmdGetRadioId));
    QCOMPARE(log().count(QStringLiteral("Checksum Error!")), 3);
    // Four sends are one first try plus one retry for each of the three checksum errors, after
    // which the reply decodes normally.
    QCOMPARE(log().count(QStringLiteral("Usbd: runDmxCommand: sendPacketWithCRC")), 4);
    QCOMPARE(decodeRadioId(usbd.dmxInBuffer), 0x12ab34cdu);
}

void TstE2eDongle::unitCabledLaterIsFound()
{
    DongleSim sim;
    QVERIFY(sim.start(
        { QStringLiteral("--no-unit"), QStringLiteral("--protocol"), QStringLiteral("1") }));
    RealLink link(sim.path);
    Usbd &usbd = *link.usbd;
    // Supervision starts here; with no unit cabled, its unit queries go unanswered.
    usbd.initDongleDMX();
    // Two unit queries of supervision find nobody.
    QTRY_VERIFY_WITH_TIMEOUT(log().count(UnitQuery) >= 2, AttachMs);
    QVERIFY(!usbd.isUnitAttached());

    QCOMPARE(sim.command("cable"), QByteArray("ok cable"));
    // The unit is found by supervision alone, with no new call from the test.
    QTRY_VERIFY_WITH_TIMEOUT(usbd.isUnitAttached(), AttachMs);
    // The protocol version comes from the simulator's --protocol option.
    QCOMPARE(usbd.protocolVersion, 1);
    QCOMPARE(usbd.runDmxCommand(CmdGetSettings), int(CmdGetSettings));
}

void TstE2eDongle::dongleInItsBootloader()
{
    DongleSim sim;
    QVERIFY(sim.start({ QStringLiteral("--dongle-bootloader") }));
    {
        RealLink link(sim.path);
        // A dongle in its bootloader reports major 3 but minor -1.
        QCOMPARE(link.usbd->usbDongleType, int(DongleV3Boot));
        QCOMPARE(link.usbd->dongleVersionMajor, 3);
        QCOMPARE(link.usbd->dongleVersionMinor, -1);
        QVERIFY(log().contains(QStringLiteral("AVR STK")));
    }
    // SIGTERM ends it normally.
    sim.process.terminate();
    QVERIFY(sim.process.waitForFinished(AnswerMs));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
}

void TstE2eDongle::unplugAndSimulatorEndAreNoticed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString linkPath = dir.filePath(QStringLiteral("dongle"));
    DongleSim sim;
    // The simulator serves its terminal behind a symlink and unplugs itself on its own, as set by
    // --unplug-after.
    QVERIFY(sim.start({ QStringLiteral("--link"), linkPath, QStringLiteral("--unplug-after"),
        QStringLiteral("3") }));
    // The dongle is opened by the symlink path, not by the terminal's own device name.
    RealLink link(QFile::encodeName(linkPath));
    Usbd &usbd = *link.usbd;
    QCOMPARE(usbd.usbDongleType, int(DongleV3));

    // Unplugged by the simulator itself: supervision notices and rescans.
    QTRY_COMPARE_WITH_TIMEOUT(usbd.usbDongleType, int(DongleNone), AttachMs);
    QVERIFY(log().contains(QStringLiteral("Usbd: checkUSBDevice: Dongle has been detached")));
    QVERIFY(sim.waitForEvent("event unplugged", AnswerMs));
    // Scans counted so far; more than one extra scan shows rescanning repeats while the dongle is
    // gone.
    const int scans = log().count(QStringLiteral("Usbd: scanUSB: ProcessId:"));
    QTRY_VERIFY_WITH_TIMEOUT(
        log().count(QStringLiteral("Usbd: scanUSB: ProcessId:")) > scans + 1, AttachMs);
    // No scan finds a dongle while it is unplugged.
    QCOMPARE(usbd.usbDongleType, int(DongleNone));

    // Plugged again: the rescan finds it behind the same link.
    QVERIFY(sim.command("plug").startsWith("ok plug /dev/"));
    QTRY_COMPARE_WITH_TIMEOUT(usbd.usbDongleType, int(DongleV3), AttachMs);
    QCOMPARE(usbd.dongleVersionMajor, 3);

    // The simulator ends with its standard input: another unplug.
    log().clear();
    // Closing its standard input ends the simulator, which Usbd sees as another unplug.
    sim.process.closeWriteChannel();
    QVERIFY(sim.process.waitForFinished(AnswerMs));
    QCOMPARE(sim.process.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(usbd.usbDongleType, int(DongleNone), AttachMs);
    QVERIFY(log().contains(QStringLiteral("Usbd: checkUSBDevice: Dongle has been detached")));
    // On exit the simulator has removed its symlink.
    QVERIFY(!QFileInfo(linkPath).isSymLink());
}

// A test main without a GUI application, since these tests use no widgets.
QTEST_GUILESS_MAIN(TstE2eDongle)
#include "tst_e2e_dongle.moc"
