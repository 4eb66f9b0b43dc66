// The serial link under real timing, end to end: ravix-dongle-sim models the
// USB-serial line (57600 baud, latency timer packets) and one fault at a time
// (an answer held back, split, cut short, bytes lost, the dongle's firmware
// hung), and Usbd on the production serial layer must come out of each with
// the right result: the load completes with the right protocol version, or
// fails within its bound; nothing unstored is reported as stored.
#include "tst_dongle_sim_process.h"

#include "device/trxcommand.h"
#include "device/trxdecode.h"
#include "device/trxencode.h"
#include "firmware/serialthread.h"
#include "sim/packagebuilder.h"
#include "support/repeatedrecords.h"
#include "usbd/commandpacket.h"
#include "usbd/requestcode.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace E2e;

namespace {
// A hung dongle must be reported and the work in progress ended within this.
constexpr qint64 DeadDongleBoundMs = 5000;
const QList<int> LoadQueries = { CmdGetDeviceInfo, CmdGetCapabilities, CmdGetDeviceLabel,
    CmdGetMask24, CmdGetMask58, CmdGetRadioId, CmdGetSettings, CmdGetAdaptiveMask, CmdGetHopTable };

QStringList lineArguments(int latencyMs, const QStringList &faults = {})
{
    QStringList arguments { QStringLiteral("--ftdi"), QString::number(latencyMs) };
    for (const QString &fault : faults)
        arguments << QStringLiteral("--line") << fault;
    return arguments;
}
} // namespace

class TstE2eLineFaults : public QObject
{
    Q_OBJECT

private slots:
    void init() { capture = std::make_unique<LogCapture>(); }
    void cleanup() { capture.reset(); }
    void lateAttachReadKeepsTheProtocolVersion_data();
    void lateAttachReadKeepsTheProtocolVersion();
    void everyLoadQuerySurvivesOneBadAnswer_data();
    void everyLoadQuerySurvivesOneBadAnswer();
    void storeSurvivesLateAnswers();
    void uploadSurvivesALateAnswer_data();
    void uploadSurvivesALateAnswer();
    void hungDongleEndsTheLoad();
    void hungDongleStoresNothing();
    void hungDongleEndsTheUpload();
    void ownOpenAndCloseKeepDtrSteady();

private:
    LogCapture &log() { return *capture; }
    std::unique_ptr<LogCapture> capture;
};

void TstE2eLineFaults::lateAttachReadKeepsTheProtocolVersion_data()
{
    QTest::addColumn<int>("latencyMs");
    QTest::addColumn<QString>("fault");
    // The first bulk read of the session is the attach read's.
    QTest::newRow("bulk read late, 16 ms") << 16 << QStringLiteral("late 30 2 150");
    QTest::newRow("bulk read late, 1 ms") << 1 << QStringLiteral("late 30 1 150");
    QTest::newRow("length read late") << 16 << QStringLiteral("late 2 1 150");
    QTest::newRow("bulk read split") << 16 << QStringLiteral("split 30 2 40");
    QTest::newRow("bulk read short") << 16 << QStringLiteral("short 30 3 5");
    QTest::newRow("bulk read loses a byte") << 1 << QStringLiteral("lose 30 2 1");
    // Later than any wait of the request itself: the late answer would shift
    // the frame whose slot 23 gives the protocol.
    for (const int latencyMs : { 1, 16 })
        for (const int lateMs : { 400, 700, 2000 })
            QTest::addRow("bulk read %d ms late, %d ms latency", lateMs, latencyMs)
                << latencyMs << QStringLiteral("late 30 3 %1").arg(lateMs);
    QTest::newRow("readiness 700 ms late") << 1 << QStringLiteral("late 22 1 700");
}

void TstE2eLineFaults::lateAttachReadKeepsTheProtocolVersion()
{
    QFETCH(int, latencyMs);
    QFETCH(QString, fault);
    DongleSim sim;
    QVERIFY(sim.start(lineArguments(latencyMs, { fault })));
    RealLink link(sim.path);
    Usbd &usbd = *link.usbd;
    QCOMPARE(usbd.usbDongleType, int(DongleV3));
    QVERIFY(attachUnit(usbd));
    QCOMPARE(usbd.protocolVersion, 2);
    QVERIFY(!log().contains(QStringLiteral("SetProtocolVersion 12")));
    QCOMPARE(usbd.runDmxCommand(CmdGetDeviceInfo), int(CmdGetDeviceInfo));
}

void TstE2eLineFaults::everyLoadQuerySurvivesOneBadAnswer_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("bulk read late") << QStringLiteral("late 30 1 150");
    QTest::newRow("readiness late") << QStringLiteral("late 22 1 150");
    QTest::newRow("slot write late") << QStringLiteral("late 1 4 150");
    QTest::newRow("output swap late") << QStringLiteral("late 3 1 150");
    QTest::newRow("input swap late") << QStringLiteral("late 5 1 150");
    QTest::newRow("bulk read split") << QStringLiteral("split 30 1 30");
    QTest::newRow("bulk read short") << QStringLiteral("short 30 2 3");
    QTest::newRow("slot write loses bytes") << QStringLiteral("lose 1 2 3");
    // Each row holds back one answer before every query of the load: the
    // 2 s rows take half a minute, so one request kind has them.
    for (const int lateMs : { 400, 700, 2000 })
        QTest::addRow("bulk read %d ms late", lateMs) << QStringLiteral("late 30 2 %1").arg(lateMs);
    for (const int lateMs : { 400, 700 }) {
        QTest::addRow("output swap %d ms late", lateMs)
            << QStringLiteral("late 3 1 %1").arg(lateMs);
        QTest::addRow("length read %d ms late", lateMs)
            << QStringLiteral("late 2 1 %1").arg(lateMs);
    }
}

// One fault armed before each query of a full load.
void TstE2eLineFaults::everyLoadQuerySurvivesOneBadAnswer()
{
    QFETCH(QString, fault);
    DongleSim sim;
    QVERIFY(sim.start(lineArguments(16)));
    RealLink link(sim.path);
    Usbd &usbd = *link.usbd;
    QVERIFY(attachUnit(usbd));
    QSignalSpy notAnswering(&usbd, &Usbd::dongleNotAnswering);
    for (int command : LoadQueries) {
        QCOMPARE(sim.command("line " + fault.toLatin1()), "ok line " + fault.toLatin1());
        QVERIFY2(usbd.runDmxCommand(command) == command, "command " + QByteArray::number(command));
        if (command == CmdGetDeviceInfo)
            QCOMPARE(decodeDeviceInfo(usbd.dmxInBuffer).modelName, QStringLiteral("K8X Dual Band"));
        if (command == CmdGetRadioId)
            QCOMPARE(decodeRadioId(usbd.dmxInBuffer), 0x12ab34cdu);
    }
    QCOMPARE(notAnswering.count(), 0);
    QVERIFY(usbd.isDongleAnswering());
}

void TstE2eLineFaults::storeSurvivesLateAnswers()
{
    DongleSim sim;
    QVERIFY(sim.start(
        lineArguments(16, { QStringLiteral("late 1 7 150"), QStringLiteral("late 3 2 150") })));
    RealLink link(sim.path);
    Usbd &usbd = *link.usbd;
    QVERIFY(attachUnit(usbd));
    QCOMPARE(usbd.runDmxCommand(CmdGetCapabilities), int(CmdGetCapabilities));
    const TrxCapabilities capabilities = decodeCapabilities(usbd.dmxInBuffer);
    QCOMPARE(usbd.runDmxCommand(CmdGetSettings), int(CmdGetSettings));
    TrxSettings settings;
    decodeSettings(usbd.dmxInBuffer, usbd.protocolVersion, capabilities, settings);
    settings.downstreamRdm = 1;
    settings.adaptiveHopping = 0;

    QCOMPARE(sim.command("line late 3 1 150"), QByteArray("ok line late 3 1 150"));
    encodeSettings(usbd.packetBuffer, settings, usbd.protocolVersion, true);
    QVERIFY(usbd.sendPacketWithCRC() >= 0);
    QCOMPARE(sim.command("line late 3 1 150"), QByteArray("ok line late 3 1 150"));
    QCOMPARE(usbd.runDmxCommand(CmdStore), int(CmdStore));
    const QMap<QByteArray, QByteArray> status = sim.status();
    QCOMPARE(status.value("stores"), QByteArray("1"));
    QCOMPARE(status.value("downstream-rdm"), QByteArray("1"));
    QCOMPARE(status.value("adaptive-hopping"), QByteArray("0"));
}

void TstE2eLineFaults::uploadSurvivesALateAnswer_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("frameSize"); // 0: the sample package
    QTest::addColumn<bool>("catchUp"); // the late answer came whole and was dropped
    QTest::newRow("pass-through answer late") << QStringLiteral("late 32 12 150") << 0 << true;
    QTest::newRow("pass-through answer short") << QStringLiteral("short 32 9 4") << 0 << false;
    // The byte poll waits for its answer longer: it carries a byte already
    // taken from the dongle's pipe.
    QTest::newRow("byte poll late") << QStringLiteral("late 24 40 150") << 0 << false;
    for (const int lateMs : { 400, 700, 2000 }) {
        QTest::addRow("pass-through answer %d ms late", lateMs)
            << QStringLiteral("late 32 12 %1").arg(lateMs) << 0 << true;
        // The count 273 puts 0x11, the unit's "frame accepted", into the
        // answer's byte 3, where a byte poll's answer carries the unit's byte.
        QTest::addRow("pass-through answer of a 273-byte frame %d ms late", lateMs)
            << QStringLiteral("late 32 6 %1").arg(lateMs) << 273 << true;
    }
    // Later than the poll's own time-out: awaited behind the frame sent again.
    for (const int lateMs : { 1200, 2000 })
        QTest::addRow("byte poll %d ms late", lateMs)
            << QStringLiteral("late 24 40 %1").arg(lateMs) << 0 << true;
    QTest::newRow("byte poll lost") << QStringLiteral("lose 24 40 8") << 0 << false;
    QTest::newRow("byte poll short") << QStringLiteral("short 24 40 5") << 0 << false;
}

void TstE2eLineFaults::uploadSurvivesALateAnswer()
{
    QFETCH(QString, fault);
    QFETCH(int, frameSize);
    QFETCH(bool, catchUp);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PackageBuilder package = PackageBuilder::sample();
    if (frameSize > 0) {
        package = PackageBuilder();
        package.addBlock(2, PackageBuilder::samplePayloads(12, frameSize - 4, 7));
    }
    const QString packagePath = dir.filePath(QStringLiteral("sample.rfp"));
    QVERIFY(package.writeTo(packagePath));

    DongleSim sim;
    QVERIFY(sim.start(lineArguments(16)));
    RealLink link(sim.path);
    Usbd &usbd = *link.usbd;
    QCOMPARE(sim.command("power-off"), QByteArray("ok power-off"));
    SerialThread worker;
    worker.setUsbd(&usbd);
    QCOMPARE(worker.package()->loadRFP(packagePath), 0);
    QCOMPARE(usbd.enterUpdaterMode(), 1);
    QSignalSpy finished(&worker, &QThread::finished);
    QCOMPARE(sim.command("line " + fault.toLatin1()), "ok line " + fault.toLatin1());
    worker.startProcess();
    QCOMPARE(sim.command("power-on"), QByteArray("ok power-on"));
    QVERIFY(finished.wait(UploadMs));
    QCOMPARE(worker.result(), int(BootloaderUpload::UploadComplete));

    const QString imagePath = dir.filePath(QStringLiteral("image.bin"));
    const QByteArray expected = package.blockData(2);
    QVERIFY(sim.command("dump-image " + QFile::encodeName(imagePath)).startsWith("ok dump-image"));
    QFile image(imagePath);
    QVERIFY(image.open(QIODevice::ReadOnly));
    QVERIFY(withoutRepeatedRecords(image.readAll()) == expected);
    QCOMPARE(log().contains(QStringLiteral("Usbd: serial line back in step")), catchUp);
}

void TstE2eLineFaults::hungDongleEndsTheLoad()
{
    DongleSim sim;
    QVERIFY(sim.start(lineArguments(16)));
    RealLink link(sim.path);
    Usbd &usbd = *link.usbd;
    QVERIFY(attachUnit(usbd));
    QSignalSpy notAnswering(&usbd, &Usbd::dongleNotAnswering);
    QCOMPARE(usbd.runDmxCommand(CmdGetDeviceInfo), int(CmdGetDeviceInfo));

    QCOMPARE(sim.command("hang-dongle after 30"), QByteArray("ok hang-dongle after 30"));
    QElapsedTimer timer;
    timer.start();
    int failedAt = -1;
    for (int command : LoadQueries) {
        if (usbd.runDmxCommand(command) != command) {
            failedAt = command;
            break;
        }
    }
    QVERIFY(failedAt > 0);
    QVERIFY2(timer.elapsed() <= DeadDongleBoundMs, QByteArray::number(timer.elapsed()));
    QCOMPARE(notAnswering.count(), 1);
    QVERIFY(!usbd.isDongleAnswering());
    // Supervision lets the unit go; the port stays open until the replug.
    QTRY_VERIFY_WITH_TIMEOUT(!usbd.isUnitAttached(), AttachMs);
    QCOMPARE(usbd.usbDongleType, int(DongleV3));
    QCOMPARE(usbd.protocolVersion, -1);

    QVERIFY(sim.command("unplug").startsWith("ok unplug"));
    QTRY_COMPARE_WITH_TIMEOUT(usbd.usbDongleType, int(DongleNone), AttachMs);
    QCOMPARE(sim.command("hang-dongle after 1000000"),
        QByteArray("ok hang-dongle after 1000000")); // harmless: plugging restarts it
}

void TstE2eLineFaults::hungDongleStoresNothing()
{
    DongleSim sim;
    QVERIFY(sim.start(lineArguments(16)));
    RealLink link(sim.path);
    Usbd &usbd = *link.usbd;
    QVERIFY(attachUnit(usbd));
    QCOMPARE(usbd.runDmxCommand(CmdGetCapabilities), int(CmdGetCapabilities));
    const TrxCapabilities capabilities = decodeCapabilities(usbd.dmxInBuffer);
    QCOMPARE(usbd.runDmxCommand(CmdGetSettings), int(CmdGetSettings));
    TrxSettings settings;
    decodeSettings(usbd.dmxInBuffer, usbd.protocolVersion, capabilities, settings);
    settings.downstreamRdm = 1;

    // Hangs in the middle of writing the settings packet.
    QCOMPARE(sim.command("hang-dongle after 6"), QByteArray("ok hang-dongle after 6"));
    QElapsedTimer timer;
    timer.start();
    encodeSettings(usbd.packetBuffer, settings, usbd.protocolVersion, true);
    usbd.sendPacketWithCRC();
    const int stored = usbd.runDmxCommand(CmdStore);
    QVERIFY2(stored != CmdStore, QByteArray::number(stored));
    QVERIFY2(timer.elapsed() <= DeadDongleBoundMs, QByteArray::number(timer.elapsed()));
    QVERIFY(!usbd.isDongleAnswering());
    const QMap<QByteArray, QByteArray> status = sim.status();
    QCOMPARE(status.value("stores"), QByteArray("0"));
    QCOMPARE(status.value("downstream-rdm"), QByteArray("0"));
}

void TstE2eLineFaults::hungDongleEndsTheUpload()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const PackageBuilder package = PackageBuilder::sample();
    const QString packagePath = dir.filePath(QStringLiteral("sample.rfp"));
    QVERIFY(package.writeTo(packagePath));

    DongleSim sim;
    QVERIFY(sim.start(lineArguments(16)));
    RealLink link(sim.path);
    Usbd &usbd = *link.usbd;
    QSignalSpy notAnswering(&usbd, &Usbd::dongleNotAnswering);
    QCOMPARE(sim.command("power-off"), QByteArray("ok power-off"));
    SerialThread worker;
    worker.setUsbd(&usbd);
    QCOMPARE(worker.package()->loadRFP(packagePath), 0);
    QCOMPARE(usbd.enterUpdaterMode(), 1);
    QSignalSpy finished(&worker, &QThread::finished);
    worker.startProcess();
    QCOMPARE(sim.command("power-on"), QByteArray("ok power-on"));
    // Some frames into the image, the dongle hangs.
    QTRY_VERIFY_WITH_TIMEOUT(sim.status().value("frames").toInt() >= 3, UploadMs);
    QCOMPARE(sim.command("hang-dongle"), QByteArray("ok hang-dongle"));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(finished.wait(UploadMs));
    QVERIFY2(timer.elapsed() <= DeadDongleBoundMs, QByteArray::number(timer.elapsed()));
    QVERIFY(worker.result() != int(BootloaderUpload::UploadComplete));
    QCOMPARE(notAnswering.count(), 1);
}

// A board that resets when DTR changes: the program's own opens and closes
// leave it running; a port closed with HUPCL set (as a tty is by default)
// would reset it.
void TstE2eLineFaults::ownOpenAndCloseKeepDtrSteady()
{
    DongleSim sim;
    QVERIFY(sim.start({ QStringLiteral("--reset-on-dtr"), QStringLiteral("200") }));
    for (int session = 1; session <= 3; ++session) {
        {
            RealLink link(sim.path);
            QTRY_VERIFY_WITH_TIMEOUT(link.usbd->usbDongleType == DongleV3
                    && link.usbd->isDongleAnswering() && link.usbd->dongleVersionMajor == 3,
                AttachMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(sim.status().value("peer"), QByteArray("closed"), AnswerMs);
        const QMap<QByteArray, QByteArray> status = sim.status();
        QCOMPARE(status.value("dtr"), QByteArray("on"));
        // Only the very first open after plugging raised DTR.
        QCOMPARE(status.value("dtr-resets"), QByteArray("1"));
    }
    QVERIFY(log().contains(QStringLiteral("TtySerialDevice: modem lines")));

    // The same port opened and closed plainly with HUPCL set drops DTR.
    const int fd = ::open(sim.path.constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    termios line {};
    QCOMPARE(tcgetattr(fd, &line), 0);
    line.c_cflag |= HUPCL;
    QCOMPARE(tcsetattr(fd, TCSANOW, &line), 0);
    ::close(fd);
    QTRY_COMPARE_WITH_TIMEOUT(sim.status().value("dtr"), QByteArray("off"), AnswerMs);
    QCOMPARE(sim.status().value("dtr-resets"), QByteArray("2"));
}

QTEST_GUILESS_MAIN(TstE2eLineFaults)
#include "tst_e2e_linefaults.moc"
