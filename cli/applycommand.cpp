// `apply`: a profile written to one unit or to a fleet, stored and read back.
#include "cli/ravixcli.h"

#include "device/profilefile.h"
#include "device/storeverify.h"
#include "device/trxdisplay.h"
#include "device/unitwriter.h"
#include "usbd/clock.h"
#include "usbd/commandpacket.h"
#include "usbd/usbd.h"

#include <QFile>
#include <QJsonDocument>

namespace {

// Why a read-back query got no usable answer.
QString readBackFailure(int result)
{
    if (result == CommandPacket::ChecksumFailed)
        return QStringLiteral("Checksum mismatch!");
    if (result == CommandPacket::NoReply)
        return QStringLiteral("Timeout! Make sure all cables are connected!");
    return QStringLiteral("the unit answered another command.");
}

// What a unit holds when its writing was cut short after `written` items.
QString canceledState(int written, int total)
{
    if (written == 0)
        return QStringLiteral("canceled before writing: the unit is unchanged");
    return QStringLiteral("canceled after %1 of %2 set-commands: the unit runs with partly "
                          "written settings that are not stored; switched off and on it "
                          "returns to its stored settings")
        .arg(written)
        .arg(total);
}

} // namespace

int RavixCli::applyToUnit(
    const QJsonObject &profile, const QString &labelTemplate, int number, UnitOutcome &outcome)
{
    TrxUnit unit;
    if (!readUnit(unit)) {
        outcome.result = QStringLiteral("read failed");
        return outcome.code = ExitFailed;
    }
    const int protocol = usbd->protocolVersion;
    outcome.serial = serialNumberText(unit.identity.serialNumber);
    Profile::Plan plan;
    const Profile::Error error
        = Profile::plan(profile, unit, protocol, labelTemplate, number, plan);
    if (error.isError()) {
        errorOut() << "Profile not applied to unit " << shownSerial(outcome.serial) << ": "
                   << error.text() << '\n';
        outcome.result = QStringLiteral("not applied: ") + error.text();
        return outcome.code = ExitBadInput;
    }
    outcome.label = plan.target.settings.deviceLabel;
    // Every way out past this point has written to the unit: the inventory
    // keeps what was meant, what read back and whether it matched.
    const auto recordStore = [&](bool stored, const TrxUnit *readBack) {
        recordStoreOutcome(unit, plan.target, stored, readBack, outcome.code == ExitOk,
            outcome.code == ExitVerifyFailed, outcome.result);
    };

    // As the window's store: each item, then the pause the unit needs. A
    // cancel is taken between items, never inside one.
    UnitWriter writer(usbd, clock);
    int written = 0;
    for (int item : plan.items) {
        if (cancelRequested)
            break;
        writer.deploy(item, plan.target);
        clock->sleepMs(UnitWriter::PauseBetweenItemsMs);
        ++written;
    }
    if (cancelRequested) {
        outcome.result = canceledState(written, plan.items.size());
        errorOut() << "Unit " << shownSerial(outcome.serial) << ": " << outcome.result << '\n';
        outcome.code = ExitFailed;
        recordStore(false, nullptr);
        return outcome.code;
    }
    if (!writer.store()) {
        errorOut() << "Unit " << shownSerial(outcome.serial)
                   << " did not confirm the store command.\n";
        outcome.result = QStringLiteral("store failed");
        outcome.code = ExitFailed;
        recordStore(false, nullptr);
        return outcome.code;
    }

    // Every written group is read back and compared field by field, the
    // fields the profile leaves alone included.
    StoreVerification verification(plan.target, protocol);
    for (int item : readBackItems(plan.items, protocol)) {
        const int result = writer.readBack(item, verification);
        if (result != readBackCommand(item)) {
            errorOut() << "Unit " << shownSerial(outcome.serial) << ": stored, but reading back "
                       << deployItemName(item) << " failed: " << readBackFailure(result)
                       << " The settings are not verified.\n";
            outcome.result = QStringLiteral("read-back failed");
            outcome.code = ExitFailed;
            recordStore(true, nullptr);
            return outcome.code;
        }
    }
    const TrxUnit readBack = verification.readBackUnit();
    const QList<StoreFieldDifference> differing = verification.differences();
    if (!differing.isEmpty()) {
        QStringList keys;
        for (const StoreFieldDifference &field : differing) {
            errorOut() << "Unit " << shownSerial(outcome.serial) << ": " << field.key
                       << " differs: meant " << field.meant << ", read back "
                       << (field.readBack.isEmpty() ? QStringLiteral("nothing") : field.readBack)
                       << '\n';
            keys.append(field.key);
        }
        outcome.result = QStringLiteral("VERIFY FAILED: ") + keys.join(QLatin1String(", "));
        outcome.code = ExitVerifyFailed;
        recordStore(true, &readBack);
        return outcome.code;
    }
    outcome.ok = true;
    outcome.result = QStringLiteral("stored and verified");
    outcome.code = ExitOk;
    recordStore(true, &readBack);
    return outcome.code;
}

int RavixCli::apply(const QString &fileName, const QString &labelTemplate, bool fleet)
{
    QByteArray bytes;
    const Profile::Error readError = Profile::readFile(fileName, bytes);
    if (readError.isError()) {
        errorOut() << readError.text() << '\n';
        return ExitBadInput;
    }
    QJsonObject profile;
    Profile::Error error = Profile::parse(bytes, profile);
    // Without --label the profile's own label is written as it stands.
    if (!error.isError() && labelTemplate.isEmpty())
        error = Profile::checkNoUnitNumber(profile);
    if (error.isError()) {
        errorOut() << fileName << ": " << error.text() << '\n';
        return ExitBadInput;
    }
    // A template that fits no unit is refused once, before any unit is asked for.
    if (!labelTemplate.isEmpty()) {
        const Profile::Error templateError = Profile::checkLabelTemplate(labelTemplate);
        if (templateError.isError()) {
            errorOut() << "--label: " << templateError.text() << '\n';
            return ExitBadInput;
        }
    }

    if (!fleet) {
        // Asked to stop while the unit was being found: it is not touched.
        if (!connectUnit(unitWaitMs) || stopRequested)
            return ExitFailed;
        UnitOutcome outcome;
        unitInProgress = true;
        const int code = applyToUnit(profile, labelTemplate, 1, outcome);
        unitInProgress = false;
        // A failure has said why on standard error, once.
        if (code == ExitOk)
            out << "Unit " << shownSerial(outcome.serial) << ": " << outcome.result << '\n';
        return code;
    }

    // A profile that does not fit one unit may fit the next.
    return runFleet(
        [&](int number, UnitOutcome &outcome) {
            applyToUnit(profile, labelTemplate, number, outcome);
            return true;
        },
        true);
}
