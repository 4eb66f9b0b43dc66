// Faults during a unit firmware upload: the dongle pulled out, the unit
// switched off, bytes lost or damaged on the pass-through, a package without
// a block for the unit. Each scenario ends with the user told and a retry,
// by the help's procedure, that writes the whole image.
#include "tst_faults_bench.h"

#include <QProgressBar>

Q_DECLARE_METATYPE(SimDongle::Generation)

namespace {

// Records of 26 payload bytes: frames of 30 bytes, which a second-generation
// dongle carries as pieces of 12, 12 and 6.
constexpr int PayloadBytes = 26;
constexpr int Records = 5;
constexpr int PiecesPerFrameV2 = 3;
// A protocol-2 handshake: four bytes each way before the first frame.
constexpr int HandshakeBytes = 4;

PackageBuilder package(const QList<int> &mcuIds = { 2, 5 })
{
    PackageBuilder builder;
    for (int id : mcuIds)
        builder.addBlock(id, PackageBuilder::samplePayloads(Records, PayloadBytes, quint32(id)));
    return builder;
}

// What the window reports for an upload that ended with a failure.
struct FailureReport
{
    QString message; // the message list
    QString status; // the update tab
    QString box; // "title | text"
};

const FailureReport UsbError { "USB Error!", "USB Error! Please try again!",
    "USB Error! | Please reconnect the dongle and try again!" };
const FailureReport NoMatchingBlock { "File Error!", "File Error! No matching data found!",
    "File Error! | The file contains no firmware for this Ravix device!" };
const FailureReport Timeout { "Timeout!", "Timeout! Please try again!",
    "Ravix Timeout Error! | The Ravix device didn't respond. Please try again!" };

void verifyReported(const FaultBench &bench, const FailureReport &report)
{
    QCOMPARE(bench.text("updaterStatus"), report.status);
    QCOMPARE(bench.statusLines().last(), report.message);
    QVERIFY(!bench.statusContains("Update complete!"));
    QCOMPARE(bench.prompt.messages().size(), 1);
    const RecordingPrompt::Message box = bench.prompt.messages().first();
    QCOMPARE(box.title + " | " + box.text, report.box);
    // Back to the initial state: no unit control is left enabled.
    QCOMPARE(bench.enabledUnitControl(FaultBench::ExceptConnect), QString());
    QCOMPARE(bench.button("updaterStart")->text(), QStringLiteral("Sta&rt"));
}

} // namespace

class TestFaultsUpload : public QObject
{
    Q_OBJECT

private slots:
    void unplugDuringUpload_data();
    void unplugDuringUpload();
    void powerOffDuringUpload_data();
    void powerOffDuringUpload();
    void passThroughFaults_data();
    void passThroughFaults();
    void packageForAnotherMicrocontroller();
};

void TestFaultsUpload::unplugDuringUpload_data()
{
    QTest::addColumn<SimDongle::Generation>("generation");
    QTest::addColumn<int>("framePieces"); // pieces sent before the unplug; 0: in the handshake
    QTest::addColumn<int>("framesWritten"); // frames the unit took before the unplug

    using G = SimDongle::Generation;
    QTest::newRow("v2 dongle, handshake") << G::V2 << 0 << 0;
    QTest::newRow("v2 dongle, second frame") << G::V2 << PiecesPerFrameV2 + 1 << 1;
    QTest::newRow("v3 dongle, handshake") << G::V3 << 0 << 0;
    // The third frame goes out as the dongle goes: it never reaches the unit.
    QTest::newRow("v3 dongle, third frame") << G::V3 << 3 << 2;
}

void TestFaultsUpload::unplugDuringUpload()
{
    QFETCH(SimDongle::Generation, generation);
    QFETCH(int, framePieces);
    QFETCH(int, framesWritten);

    FaultBench bench(generation);
    QVERIFY(bench.startWithDongle());
    const PackageBuilder firmware = package();
    QVERIFY(bench.choosePackage(firmware));
    SimDongle &dongle = bench.dongle();
    std::atomic_bool unplugged { false };
    UploadWatch watch(dongle, [&](const SimRequest &, int pieces) {
        if (!unplugged && pieces == framePieces) {
            unplugged = true;
            dongle.unplugAfterRequests(1);
        }
    });
    bench.unit().powerOff(); // until Start is pressed, as the help says

    // In the handshake or between frames, the reply poll fails in the dongle:
    // the dongle's failure, not an unknown answer of the unit.
    QCOMPARE(bench.startUpload(true), UsbError.message);
    QVERIFY(unplugged);
    verifyReported(bench, UsbError);
    // Closed and rescanned: no dongle now, so no new upload can start.
    QCOMPARE(bench.text("statusDongle"), QStringLiteral("Dongle: Disconnected"));
    QVERIFY(!bench.button("updaterStart")->isEnabled());
    QCOMPARE(bench.unit().framesAccepted(), framesWritten);

    dongle.plug();
    QVERIFY(bench.waitForDongle());
    QVERIFY(bench.uploadUntilComplete(3) > 0);
    QVERIFY(bench.unit().receivedImage() == firmware.blockData(2));
    QCOMPARE(bench.prompt.messages().size(), 1);
    QVERIFY(bench.usbd->usbLock->tryLock());
    bench.usbd->usbLock->unlock();
}

void TestFaultsUpload::powerOffDuringUpload_data()
{
    QTest::addColumn<SimDongle::Generation>("generation");
    QTest::newRow("second-generation dongle") << SimDongle::Generation::V2;
    QTest::newRow("third-generation dongle") << SimDongle::Generation::V3;
}

void TestFaultsUpload::powerOffDuringUpload()
{
    QFETCH(SimDongle::Generation, generation);

    FaultBench bench(generation);
    QVERIFY(bench.startWithDongle());
    const PackageBuilder firmware = package();
    QVERIFY(bench.choosePackage(firmware));
    const SimUnitSettings settings = bench.unit().storedSettings();
    UploadWatch watch(bench.dongle());
    // The help's procedure: unit off, Start, unit on; the power fails again
    // as the third frame arrives.
    bench.unit().powerOff();
    bench.unit().powerOffAfterFrames(3);

    QCOMPARE(bench.startUpload(true), Timeout.message);
    QVERIFY(!bench.unit().isPowered());
    verifyReported(bench, Timeout);
    // The worker waited the frame's reply window, and not much more.
    const qint64 waited = watch.waitAfterLastFrameMs();
    QVERIFY2(
        waited >= 2000 && waited <= FaultLimits::FrameReplyMs, qPrintable(QString::number(waited)));
    // Two frames were confirmed before the power failed.
    QCOMPARE(bench.widget<QProgressBar>("updaterProgressBar")->value(), 2 * (PayloadBytes + 4));
    // Closed and opened again at once by a new scan, although nothing changed
    // on the USB: ready for the next try.
    QVERIFY(bench.usbd->isDongleOpen());
    QVERIFY(bench.button("updaterStart")->isEnabled());

    QVERIFY(bench.uploadUntilComplete(3) > 0);
    QVERIFY(bench.unit().receivedImage() == firmware.blockData(2));
    QCOMPARE(bench.prompt.messages().size(), 1);
    // The upload touches no setting; the unit starts its new firmware.
    QVERIFY(bench.advanceUntil(
        [&] { return bench.unit().mode() == SimUnit::Mode::Application; }, 5000));
    QVERIFY(bench.unit().storedSettings() == settings);
}

void TestFaultsUpload::passThroughFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("index"); // byte from the start of the handshake, in its direction
    QTest::addColumn<QString>("end"); // how the first upload ends

    // The handshake starts again after 50 ms without an answer.
    QTest::newRow("byte to the unit lost in the handshake") << "drop to" << 0 << "Update complete!";
    // A short frame is never answered; the worker gives up after 2000 ms.
    QTest::newRow("byte to the unit lost in a frame")
        << "drop to" << HandshakeBytes + 30 + 7 << Timeout.message;
    QTest::newRow("answer to a frame lost") << "drop from" << HandshakeBytes + 1 << Timeout.message;
    // The unit answers a damaged frame 0x22, and the frame is sent again.
    QTest::newRow("byte to the unit damaged in a frame")
        << "corrupt to" << HandshakeBytes + 9 << "Update complete!";
}

void TestFaultsUpload::passThroughFaults()
{
    QFETCH(QString, fault);
    QFETCH(int, index);
    QFETCH(QString, end);

    FaultBench bench;
    QVERIFY(bench.startWithDongle());
    const PackageBuilder firmware = package();
    QVERIFY(bench.choosePackage(firmware));
    UploadWatch watch(bench.dongle());
    // Off until Start is pressed, so the handshake reaches the unit from its first byte.
    bench.unit().powerOff();
    if (fault == "drop to")
        bench.unit().dropPipeByteToUnit(index);
    else if (fault == "drop from")
        bench.unit().dropPipeByteFromUnit(index);
    else
        bench.unit().corruptPipeByteToUnit(index);

    QCOMPARE(bench.startUpload(true), end);
    if (end == "Update complete!") {
        QVERIFY(bench.prompt.messages().isEmpty());
        QCOMPARE(bench.unit().framesRejected(), fault == "corrupt to" ? 1 : 0);
    } else {
        verifyReported(bench, Timeout);
        const qint64 waited = watch.waitAfterLastFrameMs();
        QVERIFY2(waited >= 2000 && waited <= FaultLimits::FrameReplyMs,
            qPrintable(QString::number(waited)));
        QVERIFY(bench.uploadUntilComplete(3) > 0);
    }
    QVERIFY(bench.unit().receivedImage() == firmware.blockData(2));
}

void TestFaultsUpload::packageForAnotherMicrocontroller()
{
    SimUnitModel model = SimUnitModel::full(2);
    model.mcuId = 7;
    FaultBench bench(SimDongle::Generation::V3, model);
    QVERIFY(bench.startWithDongle());
    QVERIFY(bench.choosePackage(package({ 2, 5 })));
    const int opensBefore = bench.rig.serialDevice.openCalls();
    bench.unit().powerOff();

    QCOMPARE(bench.startUpload(true), NoMatchingBlock.message);
    verifyReported(bench, NoMatchingBlock);
    // The handshake ran, and not one frame was written.
    QCOMPARE(bench.unit().bootloaderProtocolSeen(), 2);
    QCOMPARE(bench.unit().pipeBytesReceived().size(), HandshakeBytes);
    QVERIFY(bench.unit().receivedImage().isEmpty());
    QCOMPARE(bench.rig.serialDevice.openCalls(), opensBefore + 1);
    QVERIFY(bench.button("updaterStart")->isEnabled());

    // The right package: written whole.
    const PackageBuilder firmware = package({ 2, 7 });
    QVERIFY(bench.choosePackage(firmware, "firmware-7.rfp"));
    QCOMPARE(bench.uploadUntilComplete(1), 1);
    QVERIFY(bench.unit().receivedImage() == firmware.blockData(7));
}

QTEST_MAIN(TestFaultsUpload)
#include "tst_faults_upload.moc"
