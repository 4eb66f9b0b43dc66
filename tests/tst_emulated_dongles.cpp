// The operating system's paths below the dongle link's seams, on device
// emulation: libusb 0.1 over usbdevfs nodes and the udev discovery of the
// serial dongle, in a umockdev test bed whose far ends are the simulated
// dongles. The command-line tool runs as a separate program in the test bed,
// with no RAVIX_DONGLE_PORT, as a technician runs it.
#include "sim/emulation/emulatedserialdongle.h"
#include "sim/emulation/emulatedusbdongle.h"
#include "sim/packagebuilder.h"
#include "usbd/usbd.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "sim/emulation/umockdevapi.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <usb.h>

using Generation = SimDongle::Generation;
Q_DECLARE_METATYPE(Generation)

namespace {
constexpr int ToolMs = 60000;
// Long enough for a scan or a supervision pass on a loaded machine.
constexpr int NoticeMs = 10000;

struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
    qint64 elapsedMs = 0;
};

// ravix-cli in the test bed; prefix runs it through another program (setpriv).
ToolRun runTool(const QStringList &arguments, const QStringList &prefix = {},
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    QStringList command = prefix;
    command << QStringLiteral(RAVIX_CLI_PATH) << arguments;
    QElapsedTimer timer;
    timer.start();
    tool.start(command.first(), command.mid(1));
    ToolRun run;
    if (!tool.waitForFinished(ToolMs)) {
        tool.kill();
        tool.waitForFinished();
    }
    run.elapsedMs = timer.elapsed();
    run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.out = QString::fromUtf8(tool.readAllStandardOutput());
    run.err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

// What a user without any right on the dongle's node runs.
QStringList asUnprivilegedUser()
{
    return { QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
        QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"), QStringLiteral("--") };
}

QString permissionAdvice(const QString &group)
{
    return QStringLiteral("permission denied: install the dongle's udev rules "
                          "(60-ravix-dongle.rules, part of the program's package), or join the "
                          "group \"%1\" and log in again; then plug the dongle in again.")
        .arg(group);
}
} // namespace

class TstEmulatedDongles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void eachGenerationIsFoundAndRead_data();
    void eachGenerationIsFoundAndRead();
    void firstGenerationSaysItCannotReadTheHopTable();
    void storeAndUploadAreDone_data();
    void storeAndUploadAreDone();
    void unplugAndReplugAreNoticed_data();
    void unplugAndReplugAreNoticed();
    void updaterDongleEntersItsBootloaderByBulkWrites();
    void nodeTheUserMayNotOpenGivesThePermissionAdvice_data();
    void nodeTheUserMayNotOpenGivesThePermissionAdvice();
    void portThatFailsToOpenIsSaidWithItsReason();
    void usbDongleSimulatorRunsAProgram();

private:
    // The test bed's files readable by everyone, for a tool run as another user.
    void openBedToEveryone();

    UMockdevTestbed *bed = nullptr;
};

void TstEmulatedDongles::init()
{
    bed = umockdev_testbed_new();
    // libusb 0.1 looks for the bus directories once, at usb_init, as the
    // program does at start-up.
    addEmulatedUsbBus(bed);
    usb_init();
}

void TstEmulatedDongles::cleanup()
{
    g_object_unref(bed);
    bed = nullptr;
}

void TstEmulatedDongles::openBedToEveryone()
{
    char *root = umockdev_testbed_get_root_dir(bed);
    const QString rootDir = QString::fromLocal8Bit(root);
    g_free(root);
    QProcess::execute(
        QStringLiteral("chmod"), { QStringLiteral("-R"), QStringLiteral("a+rX"), rootDir });
    // The emulated nodes' sockets, which every opener of a node connects to.
    QProcess::execute(QStringLiteral("chmod"),
        { QStringLiteral("-R"), QStringLiteral("a+rwX"), rootDir + QStringLiteral("/ioctl") });
}

void TstEmulatedDongles::eachGenerationIsFoundAndRead_data()
{
    QTest::addColumn<Generation>("generation");
    QTest::addColumn<int>("dongleType");
    QTest::addColumn<QString>("firmware");
    QTest::newRow("first generation") << Generation::V1Updater << 1 << QStringLiteral("0.145.124");
    QTest::newRow("second generation") << Generation::V2 << 2 << QStringLiteral("2.25.310");
    QTest::newRow("third generation") << Generation::V3 << 3 << QStringLiteral("3.4.120");
}

void TstEmulatedDongles::eachGenerationIsFoundAndRead()
{
    QFETCH(Generation, generation);
    QFETCH(int, dongleType);
    QFETCH(QString, firmware);

    std::unique_ptr<EmulatedUsbDongle> usbDongle;
    std::unique_ptr<EmulatedSerialDongle> serialDongle;
    if (generation == Generation::V3) {
        serialDongle = std::make_unique<EmulatedSerialDongle>(bed);
        serialDongle->plug();
    } else {
        usbDongle = std::make_unique<EmulatedUsbDongle>(bed, generation);
        usbDongle->plug();
    }

    const ToolRun run = runTool({ QStringLiteral("info"), QStringLiteral("--json") });
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QJsonObject info = QJsonDocument::fromJson(run.out.toUtf8()).object();
    const QJsonObject dongle = info.value("dongle").toObject();
    QCOMPARE(dongle.value("generation").toInt(), dongleType);
    QCOMPARE(dongle.value("firmware").toString(), firmware);
    const QJsonObject unit = info.value("unit").toObject();
    QCOMPARE(unit.value("serialNumber").toString().toUpper(), QStringLiteral("001A2B3C4D"));
    QCOMPARE(unit.value("protocol").toInt(), 2);
}

void TstEmulatedDongles::firstGenerationSaysItCannotReadTheHopTable()
{
    EmulatedUsbDongle dongle(bed, Generation::V1Updater);
    dongle.plug();
    const ToolRun run = runTool({ QStringLiteral("info") });
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("Hop table:\n  not read: the dongle cannot read it. "
                                             "You need a newer dongle version.\n")),
        qPrintable(run.out));
}

void TstEmulatedDongles::storeAndUploadAreDone_data()
{
    QTest::addColumn<Generation>("generation");
    QTest::newRow("second generation") << Generation::V2;
    QTest::newRow("third generation") << Generation::V3;
}

void TstEmulatedDongles::storeAndUploadAreDone()
{
    QFETCH(Generation, generation);
    std::unique_ptr<EmulatedUsbDongle> usbDongle;
    std::unique_ptr<EmulatedSerialDongle> serialDongle;
    if (generation == Generation::V3) {
        serialDongle = std::make_unique<EmulatedSerialDongle>(bed);
        serialDongle->plug();
    } else {
        usbDongle = std::make_unique<EmulatedUsbDongle>(bed, generation);
        usbDongle->plug();
    }
    QTemporaryDir dir;
    const QString profile = dir.filePath(QStringLiteral("unit.json"));

    // A store, verified by the tool's read-back.
    ToolRun run = runTool({ QStringLiteral("save-profile"), profile });
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    run = runTool(
        { QStringLiteral("apply"), profile, QStringLiteral("--label"), QStringLiteral("Stage 7") });
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));

    // An upload through the dongle's pass-through, byte for byte.
    PackageBuilder package;
    const int mcuId = SimUnitModel::full(2).mcuId;
    package.addBlock(mcuId, PackageBuilder::samplePayloads(8, 26, 31));
    const QString firmware = dir.filePath(QStringLiteral("firmware.rfp"));
    QVERIFY(package.writeTo(firmware));
    run = runTool({ QStringLiteral("flash"), firmware });
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.endsWith(QStringLiteral("Update complete!\n")), qPrintable(run.out));

    QByteArray label;
    QByteArray image;
    if (usbDongle) {
        label = usbDongle->rig.unit.storedSettings().label;
        image = usbDongle->rig.unit.receivedImage();
    } else {
        const QByteArray status = serialDongle->control("status");
        const int at = status.indexOf(" label=") + 7;
        label = QByteArray::fromHex(status.mid(at, status.indexOf(' ', at) - at).trimmed());
        const QString imageFile = dir.filePath(QStringLiteral("image.bin"));
        QVERIFY(serialDongle->control("dump-image " + imageFile.toLocal8Bit()).startsWith("ok"));
        QFile file(imageFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        image = file.readAll();
    }
    QVERIFY2(label.startsWith("Stage 7"), label.constData());
    QCOMPARE(image, package.blockData(mcuId));
}

void TstEmulatedDongles::unplugAndReplugAreNoticed_data()
{
    QTest::addColumn<Generation>("generation");
    QTest::newRow("second generation") << Generation::V2;
    QTest::newRow("third generation") << Generation::V3;
}

void TstEmulatedDongles::unplugAndReplugAreNoticed()
{
    QFETCH(Generation, generation);
    std::unique_ptr<EmulatedUsbDongle> usbDongle;
    std::unique_ptr<EmulatedSerialDongle> serialDongle;
    const auto plug = [&] { usbDongle ? usbDongle->plug() : serialDongle->plug(); };
    const auto unplug = [&] { usbDongle ? usbDongle->unplug() : serialDongle->unplug(); };
    if (generation == Generation::V3)
        serialDongle = std::make_unique<EmulatedSerialDongle>(bed);
    else
        usbDongle = std::make_unique<EmulatedUsbDongle>(bed, generation);
    const int type = generation == Generation::V3 ? DongleV3 : DongleV2;

    // The link of the program itself: libusb, the tty layer, the real clock.
    Usbd usbd;
    QTest::qWait(600);
    QVERIFY(!usbd.isDongleOpen());
    plug();
    QTRY_COMPARE_WITH_TIMEOUT(int(usbd.usbDongleType), type, NoticeMs);
    QTRY_VERIFY_WITH_TIMEOUT(usbd.dongleVersionMajor >= 0, NoticeMs);

    unplug();
    QTRY_COMPARE_WITH_TIMEOUT(int(usbd.usbDongleType), int(DongleNone), NoticeMs);
    QCOMPARE(usbd.dongleVersionMajor, -1);

    plug();
    QTRY_COMPARE_WITH_TIMEOUT(int(usbd.usbDongleType), type, NoticeMs);
    QTRY_VERIFY_WITH_TIMEOUT(usbd.dongleVersionMajor >= 0, NoticeMs);
    unplug();
    QTRY_COMPARE_WITH_TIMEOUT(int(usbd.usbDongleType), int(DongleNone), NoticeMs);
}

void TstEmulatedDongles::updaterDongleEntersItsBootloaderByBulkWrites()
{
    EmulatedUsbDongle dongle(bed, Generation::V1Updater);
    dongle.plug();
    Usbd usbd;
    QTRY_COMPARE_WITH_TIMEOUT(int(usbd.usbDongleType), int(DongleV1Updater), NoticeMs);
    QCOMPARE(dongle.rig.dongle.mode(), SimDongle::Mode::Normal);
    usbd.enterDongleBootloader(); // "bootload" and "er" to the bulk endpoint
    QCOMPARE(dongle.rig.dongle.mode(), SimDongle::Mode::Bootloader);
}

void TstEmulatedDongles::nodeTheUserMayNotOpenGivesThePermissionAdvice_data()
{
    QTest::addColumn<Generation>("generation");
    QTest::addColumn<QString>("message");
    QTest::newRow("second generation")
        << Generation::V2
        << QStringLiteral("ravix-cli: cannot open the Ravix Dongle v2 (USB 16C0:05DC): ")
            + permissionAdvice(QStringLiteral("plugdev"));
    QTest::newRow("third generation") << Generation::V3
                                      << QStringLiteral("ravix-cli: cannot open /dev/ttyUSB0: ")
            + permissionAdvice(QStringLiteral("dialout"));
}

void TstEmulatedDongles::nodeTheUserMayNotOpenGivesThePermissionAdvice()
{
    QFETCH(Generation, generation);
    QFETCH(QString, message);
    std::unique_ptr<EmulatedUsbDongle> usbDongle;
    std::unique_ptr<EmulatedSerialDongle> serialDongle;
    if (generation == Generation::V3) {
        // The pseudo-terminal is root's alone, as a ttyUSB node is root's and
        // the group's before the udev rules are installed.
        serialDongle = std::make_unique<EmulatedSerialDongle>(bed);
        serialDongle->plug();
    } else {
        usbDongle = std::make_unique<EmulatedUsbDongle>(bed, generation);
        usbDongle->plug();
    }
    openBedToEveryone(); // the usbdevfs node becomes readable, not writable, as udev leaves it
    if (::geteuid() != 0)
        QSKIP("the tool is run as another user, which needs root");

    const ToolRun run = runTool({ QStringLiteral("info") }, asUnprivilegedUser());
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err.trimmed(), message);
    // Said at once, not after the wait for a dongle.
    QVERIFY2(run.elapsedMs < 8000, qPrintable(QString::number(run.elapsedMs)));
}

void TstEmulatedDongles::portThatFailsToOpenIsSaidWithItsReason()
{
    // A port that matches the description but is no terminal.
    GError *error = nullptr;
    QVERIFY(
        umockdev_testbed_add_from_string(bed, ftdiDongleRecords().toUtf8().constData(), &error));
    char *root = umockdev_testbed_get_root_dir(bed);
    const QString node = QString::fromLocal8Bit(root) + EmulatedSerialDongle::nodePath();
    g_free(root);
    QFile::remove(node);
    QFile file(node);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    ToolRun run = runTool({ QStringLiteral("info") });
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err.trimmed(),
        QStringLiteral("ravix-cli: cannot open /dev/ttyUSB0: not a serial port."));
    QVERIFY(run.elapsedMs < 8000);

    // A port named by the user that is not there.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("RAVIX_DONGLE_PORT"), QStringLiteral("/dev/ttyUSB7"));
    run = runTool({ QStringLiteral("info") }, {}, environment);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err.trimmed(),
        QStringLiteral("ravix-cli: cannot open /dev/ttyUSB7: no such file or directory."));
    QVERIFY(run.elapsedMs < 8000);
}

void TstEmulatedDongles::usbDongleSimulatorRunsAProgram()
{
    // Started as a user starts it: outside any test bed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_PRELOAD"));
    environment.remove(QStringLiteral("UMOCKDEV_DIR"));
    QProcess simulator;
    simulator.setProcessEnvironment(environment);
    simulator.start(QStringLiteral(RAVIX_USB_DONGLE_SIM_PATH),
        { QStringLiteral("--generation"), QStringLiteral("1"), QStringLiteral("--"),
            QStringLiteral(RAVIX_CLI_PATH), QStringLiteral("info"), QStringLiteral("--json") });
    QVERIFY(simulator.waitForFinished(ToolMs));
    QCOMPARE(simulator.exitCode(), 0);
    const QJsonObject info = QJsonDocument::fromJson(simulator.readAllStandardOutput()).object();
    QCOMPARE(info.value("dongle").toObject().value("generation").toInt(), 1);
    QCOMPARE(info.value("unit").toObject().value("protocol").toInt(), 2);
}

// The test bed reaches the program through the preloaded library, which
// must be in place when the process starts: without it the driver starts
// itself again with it. AddressSanitizer's run-time must come first in a
// preload list and would then also be preloaded into the tools run by the
// test, so the sanitizer build skips these tests.
int main(int argc, char *argv[])
{
#if defined(__SANITIZE_ADDRESS__)
    std::puts("SKIP: device emulation needs LD_PRELOAD, which the AddressSanitizer build "
              "does not combine with its run-time");
    return 77;
#endif
    const char *preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "libumockdev-preload")) {
        std::string list = "libumockdev-preload.so.0";
        if (preload && *preload)
            list += std::string(":") + preload;
        ::setenv("LD_PRELOAD", list.c_str(), 1);
        ::execv("/proc/self/exe", argv);
        std::perror("tst_emulated_dongles: cannot start again with the test bed");
        return 1;
    }
    QCoreApplication app(argc, argv);
    TstEmulatedDongles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_emulated_dongles.moc"
