// An edit is a change in what a store would write: a group whose set-command,
// laid from the values shown, equals the one laid from the unit as loaded
// changes nothing.
#include "device/deployedits.h"
#include "device/deployitem.h"
#include "device/unitload.h"
#include "sim/simunitreplies.h"
#include "usbd/commandpacket.h"

#include <QTest>
#include <functional>

namespace {

TrxUnit loadedUnit(const SimUnitModel &model, const SimUnitSettings &settings)
{
    TrxUnit unit;
    for (LoadStep step : loadSequence()) {
        if (!loadStepApplies(step, unit.capabilities))
            continue;
        bool known = false;
        const int command = loadStepCommand(step);
        const QByteArray frame = SimUnitReplies::frame(model.protocol, command,
            SimUnitReplies::payloadFor(command, model, settings, 0, &known))
                                     .leftJustified(CommandPacket::BufferSize, '\0');
        decodeLoadReply(
            step, reinterpret_cast<const quint8 *>(frame.constData()), model.protocol, unit);
    }
    return unit;
}

struct Case
{
    const char *name;
    int item;
    std::function<void(TrxUnit &)> edit;
    bool changes;
};

} // namespace

class TstDeployEdits : public QObject
{
    Q_OBJECT

private slots:
    void onlyWhatWouldBeWrittenDifferentlyIsAnEdit();
};

void TstDeployEdits::onlyWhatWouldBeWrittenDifferentlyIsAnEdit()
{
    const QList<Case> cases {
        { "nothing touched", DeploySettings, [](TrxUnit &) {}, false },
        { "label changed", DeployDeviceLabel,
            [](TrxUnit &u) { u.settings.deviceLabel = QStringLiteral("Stage left"); }, true },
        { "label changed and typed back", DeployDeviceLabel,
            [](TrxUnit &u) {
                const QString old = u.settings.deviceLabel;
                u.settings.deviceLabel = QStringLiteral("Stage left");
                u.settings.deviceLabel = old;
            },
            false },
        { "adaptive hopping toggled", DeploySettings,
            [](TrxUnit &u) { u.settings.adaptiveHopping = 1 - u.settings.adaptiveHopping; }, true },
        { "2.4 GHz power changed", DeployMask24,
            [](TrxUnit &u) { u.settings.outputPower24 = (u.settings.outputPower24 + 1) % 4; },
            true },
        { "2.4 GHz mask bit set", DeployMask24, [](TrxUnit &u) { u.mask24[5] = char(0x10); },
            true },
        // A mode byte the unit reported stands for the entry shown: choosing
        // that entry writes the byte the unit takes for it, which is no edit
        // only when it is the byte already held.
        { "radio mode chosen as shown", DeploySettings, [](TrxUnit &) {}, false },
        { "reboot", DeployReboot, [](TrxUnit &) {}, true },
    };
    for (const int protocol : { 1, 2 }) {
        const SimUnitModel model = SimUnitModel::full(protocol);
        SimUnitSettings settings;
        settings.mask24 = QByteArray(11, '\0');
        settings.mask24[0] = char(0x03);
        const TrxUnit loaded = loadedUnit(model, settings);
        QVERIFY(loaded.capabilities.has58GHz);
        for (const Case &c : cases) {
            TrxUnit shown = loaded;
            c.edit(shown);
            QVERIFY2(deployItemChangesUnit(c.item, loaded, shown, protocol) == c.changes,
                qPrintable(QStringLiteral("protocol %1: %2").arg(protocol).arg(c.name)));
        }
    }
}

QTEST_MAIN(TstDeployEdits)
#include "tst_device_deployedits.moc"
