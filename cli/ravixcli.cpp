#include "cli/ravixcli.h"

#include "cli/eventdriver.h"
#include "cli/unitreport.h"
#include "device/devicelogformat.h"
#include "device/trxdisplay.h"
#include "device/unitreader.h"
#include "device/unitwriter.h"
#include "usbd/clock.h"
#include "usbd/dongleversion.h"
#include "usbd/usbd.h"

#include <QFile>
#include <QJsonDocument>
#include <cerrno>

namespace {
// Virtual or real time per wait step; shorter than every timer of the link.
constexpr int StepMs = 10;
constexpr qint64 Forever = -1;
} // namespace

RavixCli::RavixCli(
    Usbd *usbd, Clock *clock, EventDriver *driver, QTextStream &out, QTextStream &err)
    : usbd(usbd), clock(clock), driver(driver), out(out), err(err)
{ }

QString RavixCli::usage()
{
    return QStringLiteral(
        "Usage: ravix-cli [--simulate] [--log] COMMAND\n"
        "  info [--json]                      identity, capabilities, settings, masks, hop table\n"
        "  save-profile FILE                  the unit's editable settings as a JSON profile\n"
        "  apply FILE [--label TEMPLATE] [--fleet]\n"
        "                                     write, store and verify a profile; {n} in the\n"
        "                                     label numbers the units of a fleet\n"
        "  flash PACKAGE [--fleet]            upload unit firmware (*.rfp)\n"
        "  dump FILE                          the support dump of the unit\n"
        "The dongle's serial port can be named by RAVIX_DONGLE_PORT.\n");
}

bool RavixCli::waitUntil(const std::function<bool()> &done, qint64 maxMs)
{
    const qint64 end = clock->nowMs() + maxMs;
    while (!done()) {
        if (stopRequested || (maxMs != Forever && clock->nowMs() >= end))
            return false;
        driver->step(StepMs);
    }
    return true;
}

bool RavixCli::waitForDongle(qint64 maxMs)
{
    if (!waitUntil(
            [this] { return usbd->isDongleOpen() && usbd->dongleVersionMajor >= 0; }, maxMs)) {
        // A dongle that is there but held by another program is no missing dongle.
        if (usbd->serialOpenError() == EBUSY)
            err << "No dongle: the dongle's port is busy (in use by another program).\n";
        else
            err << "No dongle found.\n";
        return false;
    }
    if (dongleNeedsUpdate(usbd->dongleVersionMajor, usbd->dongleVersionMinor)) {
        err << "Dongle Upgrade Required! (dongle firmware " << UnitReport::dongleVersionText(*usbd)
            << ")\n";
        return false;
    }
    return true;
}

// Starts DMX output as the window's Connect does and waits for the unit to answer.
bool RavixCli::connectUnit(qint64 maxMs)
{
    if (!waitForDongle(maxMs))
        return false;
    if (!usbd->isUnitAttached())
        usbd->initDongleDMX();
    if (!waitUntil(
            [this] { return usbd->isUnitAttached() && usbd->protocolVersion >= 0; }, maxMs)) {
        if (!stopRequested)
            err << "No unit answers behind the dongle.\n";
        return false;
    }
    return true;
}

bool RavixCli::waitForUnitGone()
{
    if (unitDone)
        unitDone();
    return waitUntil([this] { return !usbd->isUnitAttached(); }, Forever);
}

bool RavixCli::readUnit(TrxUnit &unit)
{
    UnitReader reader(usbd);
    const UnitReader::Result result = reader.read(unit);
    if (result == UnitReader::ReadOk)
        return true;
    err << "Reading the unit failed at command " << reader.failedCommand() << ": "
        << UnitReader::resultText(result) << '\n';
    return false;
}

int RavixCli::run(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        err << usage();
        return ExitUsage;
    }
    const QString command = arguments.first();
    QStringList rest = arguments.mid(1);
    const bool json = rest.removeAll(QStringLiteral("--json")) > 0;
    const bool fleet = rest.removeAll(QStringLiteral("--fleet")) > 0;
    QString labelTemplate;
    const int labelAt = rest.indexOf(QStringLiteral("--label"));
    if (labelAt >= 0) {
        if (labelAt + 1 >= rest.size()) {
            err << "--label needs a template.\n";
            return ExitUsage;
        }
        labelTemplate = rest.at(labelAt + 1);
        rest.erase(rest.begin() + labelAt, rest.begin() + labelAt + 2);
    }
    for (const QString &argument : rest)
        if (argument.startsWith(QLatin1String("--"))) {
            err << "Unknown option " << argument << ".\n" << usage();
            return ExitUsage;
        }
    const bool takesFile = command != QLatin1String("info");
    if (rest.size() != (takesFile ? 1 : 0)
        || (fleet && command != QLatin1String("apply") && command != QLatin1String("flash"))
        || (json && command != QLatin1String("info"))
        || (!labelTemplate.isEmpty() && command != QLatin1String("apply"))) {
        err << usage();
        return ExitUsage;
    }

    if (command == QLatin1String("info"))
        return info(json);
    if (command == QLatin1String("save-profile"))
        return saveProfile(rest.first());
    if (command == QLatin1String("apply"))
        return apply(rest.first(), labelTemplate, fleet);
    if (command == QLatin1String("flash"))
        return flash(rest.first(), fleet);
    if (command == QLatin1String("dump"))
        return dump(rest.first());
    err << "Unknown command " << command << ".\n" << usage();
    return ExitUsage;
}

int RavixCli::info(bool json)
{
    TrxUnit unit;
    if (!connectUnit(unitWaitMs) || !readUnit(unit))
        return ExitFailed;
    if (json)
        out << QJsonDocument(UnitReport::infoJson(unit, *usbd)).toJson(QJsonDocument::Indented);
    else
        out << UnitReport::infoText(unit, *usbd);
    out.flush();
    return ExitOk;
}

int RavixCli::saveProfile(const QString &fileName)
{
    TrxUnit unit;
    if (!connectUnit(unitWaitMs) || !readUnit(unit))
        return ExitFailed;
    if (usbd->protocolVersion < 1) {
        err << "Units of the K7/K8 era (protocol 0) have no profile.\n";
        return ExitFailed;
    }
    QJsonObject profile = Profile::fromUnit(unit, usbd->protocolVersion);
    profile.insert(QLatin1String(Profile::FormatVersionField), Profile::FormatVersion);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        err << "Cannot write " << fileName << ": " << file.errorString() << '\n';
        return ExitFailed;
    }
    file.write(QJsonDocument(profile).toJson(QJsonDocument::Indented));
    out << "Profile of unit " << serialNumberText(unit.identity.serialNumber) << " saved to "
        << fileName << '\n';
    return ExitOk;
}

int RavixCli::dump(const QString &fileName)
{
    TrxUnit unit;
    if (!connectUnit(unitWaitMs) || !readUnit(unit))
        return ExitFailed;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        err << "Couldn't open " << fileName << " for log output!\n";
        return ExitFailed;
    }
    file.write(formatDeviceLog(UnitReport::deviceLogData(unit, *usbd)));
    out << "Support dump written to " << fileName << '\n';
    return ExitOk;
}

int RavixCli::applyToUnit(
    const QJsonObject &profile, const QString &labelTemplate, int number, UnitOutcome &outcome)
{
    TrxUnit unit;
    if (!readUnit(unit)) {
        outcome.result = QStringLiteral("read failed");
        return ExitFailed;
    }
    const int protocol = usbd->protocolVersion;
    outcome.serial = serialNumberText(unit.identity.serialNumber);
    Profile::Plan plan;
    const Profile::Error error
        = Profile::plan(profile, unit, protocol, labelTemplate, number, plan);
    if (error.isError()) {
        err << "Profile not applied to unit " << outcome.serial << ": " << error.text() << '\n';
        outcome.result = QStringLiteral("not applied: ") + error.text();
        return ExitBadInput;
    }
    outcome.label = plan.target.settings.deviceLabel;

    UnitWriter writer(usbd, clock);
    writer.deployAll(plan.items, plan.target);
    if (!writer.store()) {
        err << "Unit " << outcome.serial << " did not confirm the store command.\n";
        outcome.result = QStringLiteral("store failed");
        return ExitFailed;
    }

    TrxUnit readBack;
    if (!readUnit(readBack)) {
        outcome.result = QStringLiteral("read-back failed");
        return ExitFailed;
    }
    const QStringList differing = Profile::differingFields(plan.expected, readBack, protocol);
    if (!differing.isEmpty()) {
        const QJsonObject actual = Profile::fromUnit(readBack, protocol);
        for (const QString &field : differing)
            err << "Unit " << outcome.serial << ": " << field << " differs: wrote "
                << QJsonDocument(QJsonObject { { field, plan.expected.value(field) } })
                       .toJson(QJsonDocument::Compact)
                << ", read back "
                << QJsonDocument(QJsonObject { { field, actual.value(field) } })
                       .toJson(QJsonDocument::Compact)
                << '\n';
        outcome.result = QStringLiteral("VERIFY FAILED: ") + differing.join(QLatin1String(", "));
        return ExitVerifyFailed;
    }
    outcome.ok = true;
    outcome.result = QStringLiteral("stored and verified");
    return ExitOk;
}

int RavixCli::apply(const QString &fileName, const QString &labelTemplate, bool fleet)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "Cannot read " << fileName << ": " << file.errorString() << '\n';
        return ExitBadInput;
    }
    QJsonObject profile;
    const Profile::Error error = Profile::parse(file.readAll(), profile);
    if (error.isError()) {
        err << fileName << ": " << error.text() << '\n';
        return ExitBadInput;
    }

    if (!fleet) {
        if (!connectUnit(unitWaitMs))
            return ExitFailed;
        UnitOutcome outcome;
        const int code = applyToUnit(profile, labelTemplate, 1, outcome);
        out << "Unit " << outcome.serial << ": " << outcome.result << '\n';
        return code;
    }

    QList<UnitOutcome> outcomes;
    out << "Fleet: connect the units one after another; Ctrl-C ends after the current unit.\n";
    out.flush();
    while (!stopRequested) {
        if (!connectUnit(Forever))
            break;
        UnitOutcome outcome;
        applyToUnit(profile, labelTemplate, outcomes.size() + 1, outcome);
        outcomes.append(outcome);
        out << "#" << outcomes.size() << " unit " << outcome.serial << " \"" << outcome.label
            << "\": " << outcome.result << '\n';
        out << "Disconnect the unit.\n";
        out.flush();
        if (!waitForUnitGone())
            break;
    }
    printSummary(outcomes);
    for (const UnitOutcome &outcome : outcomes)
        if (!outcome.ok)
            return ExitVerifyFailed;
    return ExitOk;
}

void RavixCli::printSummary(const QList<UnitOutcome> &outcomes)
{
    out << "\nSummary: " << outcomes.size() << " unit(s)\n";
    out << qSetFieldWidth(4) << Qt::left << "#" << qSetFieldWidth(12) << "Serial"
        << qSetFieldWidth(34) << "Label" << qSetFieldWidth(0) << "Result\n";
    int number = 0;
    int failed = 0;
    for (const UnitOutcome &outcome : outcomes) {
        out << qSetFieldWidth(4) << Qt::left << ++number << qSetFieldWidth(12) << outcome.serial
            << qSetFieldWidth(34) << outcome.label << qSetFieldWidth(0) << outcome.result << '\n';
        failed += outcome.ok ? 0 : 1;
    }
    out << (outcomes.size() - failed) << " ok, " << failed << " failed\n";
    out.flush();
}
