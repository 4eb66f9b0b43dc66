// `apply`: a profile written to one unit or to a fleet, stored and read back.
#include "cli/ravixcli.h"

#include "device/profilefile.h"
#include "device/trxdisplay.h"
#include "device/unitwriter.h"
#include "usbd/clock.h"
#include "usbd/usbd.h"

#include <QJsonDocument>

namespace {

QString compactJson(const QString &field, const QJsonValue &value)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject { { field, value } }).toJson(QJsonDocument::Compact));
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
        return outcome.code = ExitFailed;
    }
    if (!writer.store()) {
        errorOut() << "Unit " << shownSerial(outcome.serial)
                   << " did not confirm the store command.\n";
        outcome.result = QStringLiteral("store failed");
        return outcome.code = ExitFailed;
    }

    TrxUnit readBack;
    if (!readUnit(readBack)) {
        outcome.result = QStringLiteral("read-back failed");
        return outcome.code = ExitFailed;
    }
    const QStringList differing = Profile::differingFields(plan.expected, readBack, protocol);
    if (!differing.isEmpty()) {
        const QJsonObject actual = Profile::fromUnit(readBack, protocol);
        for (const QString &field : differing)
            errorOut() << "Unit " << shownSerial(outcome.serial) << ": " << field
                       << " differs: wrote " << compactJson(field, plan.expected.value(field))
                       << ", read back " << compactJson(field, actual.value(field)) << '\n';
        outcome.result = QStringLiteral("VERIFY FAILED: ") + differing.join(QLatin1String(", "));
        return outcome.code = ExitVerifyFailed;
    }
    outcome.ok = true;
    outcome.result = QStringLiteral("stored and verified");
    return outcome.code = ExitOk;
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
        if (!connectUnit(unitWaitMs))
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
