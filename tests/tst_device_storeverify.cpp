// Store verification: the set-command sent for each group against the unit's
// answer when the group is read back, field by field.
#include "device/deployitem.h"
#include "device/storeverify.h"
#include "device/trxcommand.h"
#include "device/unitload.h"
#include "sim/simunitreplies.h"
#include "usbd/commandpacket.h"

#include <QTest>
#include <functional>

namespace {

using Frame = QByteArray;

// A reply as the link holds it: the unit's frame in a buffer of full size.
Frame replyFrame(const SimUnitModel &model, const SimUnitSettings &settings, int command)
{
    // known is filled in by payloadFor but not checked here. Zero padding to BufferSize gives a
    // buffer as large as the link's, so a decoder may read any slot.
    bool known = false;
    const QByteArray payload = SimUnitReplies::payloadFor(command, model, settings, 0, &known);
    return SimUnitReplies::frame(model.protocol, command, payload)
        .leftJustified(CommandPacket::BufferSize, '\0');
}

// The pointer is valid only while frame lives. In loaded, the temporary from replyFrame lasts
// until the decodeLoadReply call returns.
const quint8 *frameBytes(const Frame &frame)
{
    return reinterpret_cast<const quint8 *>(frame.constData());
}

// The unit as a load reads it.
TrxUnit loaded(const SimUnitModel &model, const SimUnitSettings &settings)
{
    // loadStepApplies reads unit.capabilities while the loop fills it, so which later steps run
    // depends on what earlier steps decoded.
    TrxUnit unit;
    for (LoadStep step : loadSequence())
        if (loadStepApplies(step, unit.capabilities))
            decodeLoadReply(step, frameBytes(replyFrame(model, settings, loadStepCommand(step))),
                model.protocol, unit);
    return unit;
}

QByteArray label(const char *text)
{
    // The stored label is 32 bytes: the text, then zeros.
    return QByteArray(text).leftJustified(32, '\0');
}

} // namespace

// QTest columns and QFETCH can hold these callables only as registered metatypes.
Q_DECLARE_METATYPE(std::function<void(TrxUnit &)>)
Q_DECLARE_METATYPE(std::function<void(SimUnitSettings &)>)

class TestDeviceStoreVerify : public QObject
{
    Q_OBJECT

private slots:
    void readBackComparedFieldByField_data();
    void readBackComparedFieldByField();
    void onlyWrittenGroupsAreReadBack();
    void shortAnswerReadsBackNothing();
};

// Each row gives the protocol, the group written, the edit to the loaded unit, what the unit then
// holds, and the verdict. A reported difference names the field, the value read back and the value
// meant.
void TestDeviceStoreVerify::readBackComparedFieldByField_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("item");
    // What the window or the profile changed in the unit as loaded.
    QTest::addColumn<std::function<void(TrxUnit &)>>("edit");
    // What the unit then holds and reports.
    QTest::addColumn<std::function<void(SimUnitSettings &)>>("held");
    QTest::addColumn<QString>("verdict");

    const auto adaptiveOff = [](TrxUnit &u) { u.settings.adaptiveHopping = 0; };
    QTest::newRow("settings taken")
        << 2 << int(DeploySettings) << std::function<void(TrxUnit &)>(adaptiveOff)
        << std::function<void(SimUnitSettings &)>([](SimUnitSettings &s) { s.adaptiveHopping = 0; })
        << "Settings stored and verified.";
    // held changes nothing, so the unit still reports adaptive hopping On.
    QTest::newRow("settings dropped")
        << 2 << int(DeploySettings) << std::function<void(TrxUnit &)>(adaptiveOff)
        << std::function<void(SimUnitSettings &)>([](SimUnitSettings &) {})
        << "Settings NOT stored as meant: Adaptive Frequency Mask reads back On (meant Off)";
    // Protocol 1 is written the list position 3 and reports mode byte 5.
    QTest::newRow("protocol 1: position and mode byte meet")
        << 1 << int(DeploySettings)
        << std::function<void(TrxUnit &)>([](TrxUnit &u) { u.settings.radioMode = 3; })
        << std::function<void(SimUnitSettings &)>([](SimUnitSettings &s) { s.radioMode = 5; })
        << "Settings stored and verified.";
    // Only adaptive hopping was changed; the mode went out in the wrong
    // encoding and the unit keeps byte 3 (K8) instead of 5 (K8X 5.8GHz).
    QTest::newRow("untouched mode rewritten")
        << 1 << int(DeploySettings) << std::function<void(TrxUnit &)>(adaptiveOff)
        << std::function<void(SimUnitSettings &)>([](SimUnitSettings &s) {
               s.adaptiveHopping = 0;
               s.radioMode = 3;
           })
        << "Settings NOT stored as meant: Radio Transmitter Mode reads back K8 Compatibility "
           "Mode (meant K8X 5.8GHz)";
    // Only adaptive hopping was meant to change, yet slot 10, loaded as 0x5a, reads back 0. An
    // unedited byte still counts as a difference and is printed in lower-case hex.
    QTest::newRow("untouched opaque byte changed")
        << 2 << int(DeploySettings) << std::function<void(TrxUnit &)>(adaptiveOff)
        << std::function<void(SimUnitSettings &)>([](SimUnitSettings &s) {
               s.adaptiveHopping = 0;
               s.settingsSlot10 = 0;
           })
        << "Settings NOT stored as meant: Settings slot 10 reads back 0x00 (meant 0x5a)";
    // The loaded label is "Old" and the unit keeps it; text values are quoted in the verdict.
    QTest::newRow("label dropped")
        << 2 << int(DeployDeviceLabel)
        << std::function<void(TrxUnit &)>([](TrxUnit &u) { u.settings.deviceLabel = "New"; })
        << std::function<void(SimUnitSettings &)>([](SimUnitSettings &) {})
        << "Settings NOT stored as meant: Device Name reads back \"Old\" (meant \"New\")";
    // Mask byte 0 is meant as 0x03, indexes 0 and 1 (2400-2401 MHz), but the unit holds 0x01, 2400
    // only. Byte 9 is 0x0f in both, indexes 72 to 75 (2472-2475 MHz). Power 1 matches, so only the
    // mask differs.
    QTest::newRow("mask and power")
        << 2 << int(DeployMask24) << std::function<void(TrxUnit &)>([](TrxUnit &u) {
               u.mask24 = QByteArray::fromHex("0300000000000000000f00");
               u.settings.outputPower24 = 1;
           })
        << std::function<void(SimUnitSettings &)>([](SimUnitSettings &s) {
               s.mask24 = QByteArray::fromHex("0100000000000000000f00");
               s.power24 = 1;
           })
        << "Settings NOT stored as meant: 2.4GHz Mask reads back 2400, 2472-2475 MHz masked "
           "(01 00 00 00 00 00 00 00 00 0f 00) (meant 2400-2401, 2472-2475 MHz masked (03 00 00 "
           "00 00 00 00 00 00 0f 00))";
}

// meant is the unit loaded from before, with the edit applied. The reply to the item's read-back
// command is built from after, which is before with held applied. before.radioMode is 5 in every
// row.
void TestDeviceStoreVerify::readBackComparedFieldByField()
{
    QFETCH(int, protocol);
    QFETCH(int, item);
    QFETCH(std::function<void(TrxUnit &)>, edit);
    QFETCH(std::function<void(SimUnitSettings &)>, held);
    QFETCH(QString, verdict);

    const SimUnitModel model = SimUnitModel::full(protocol);
    SimUnitSettings before = model.settings;
    before.radioMode = 5; // K8X 5.8GHz
    before.label = label("Old");
    TrxUnit meant = loaded(model, before);
    edit(meant);
    SimUnitSettings after = before;
    held(after);

    StoreVerification verification(meant, protocol);
    verification.takeReply(item, frameBytes(replyFrame(model, after, readBackCommand(item))));
    QCOMPARE(storeVerdictText(verification.differences()), verdict);
}

void TestDeviceStoreVerify::onlyWrittenGroupsAreReadBack()
{
    // The reboot is dropped and the second label is a duplicate, leaving the written groups in
    // first-seen order.
    QCOMPARE(readBackItems({ DeployDeviceLabel, DeployMask24, DeployReboot, DeployDeviceLabel }, 2),
        QList<int>({ DeployDeviceLabel, DeployMask24 }));
    QCOMPARE(readBackCommand(DeploySettings), int(CmdGetSettings));
    QCOMPARE(readBackCommand(DeployMask58), int(CmdGetMask58));
    // Units of the K7/K8 era answer no queries.
    QVERIFY(readBackItems({ DeployMask24 }, 0).isEmpty());
}

// An answer that ends before the label's slots holds no label at all.
void TestDeviceStoreVerify::shortAnswerReadsBackNothing()
{
    const SimUnitModel model = SimUnitModel::full(2);
    TrxUnit meant = loaded(model, model.settings);
    meant.settings.deviceLabel = QStringLiteral("Stage");
    // The three-byte payload is shorter than the label field, so the label reads back as nothing
    // rather than "Sta", and exactly one difference, keyed deviceLabel, is expected.
    Frame reply = SimUnitReplies::frame(2, CmdGetDeviceLabel, QByteArray("Sta"))
                      .leftJustified(CommandPacket::BufferSize, '\0');
    StoreVerification verification(meant, 2);
    verification.takeReply(DeployDeviceLabel, frameBytes(reply));
    const QList<StoreFieldDifference> differences = verification.differences();
    QCOMPARE(differences.size(), 1);
    QCOMPARE(differences.first().key, QStringLiteral("deviceLabel"));
    QCOMPARE(storeVerdictText(differences),
        QStringLiteral("Settings NOT stored as meant: Device Name reads back nothing (meant "
                       "\"Stage\")"));
}

// Creates a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(TestDeviceStoreVerify)
#include "tst_device_storeverify.moc"
