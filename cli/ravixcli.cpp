/*
 * Runs the tool's subcommands against a dongle link: run parses the command line and dispatches,
 * and info, save-profile and dump each call connectUnit (which goes through waitForDongle) and
 * readUnit before writing results to out and messages to err. Every wait goes through waitUntil,
 * which polls a condition while the event driver advances in StepMs steps, and ends on a deadline
 * from the clock or on stopRequested. The refusal text and its told flag are shared between the
 * accessDenied handler set up in the constructor and waitForDongle. Fleets loop in runFleet, which
 * reports each unit and derives the exit code from the worst outcome.
 */
#include "cli/ravixcli.h"

#include "cli/commandline.h"
#include "cli/eventdriver.h"
#include "cli/unitreport.h"
#include "device/controltext.h"
#include "device/devicelogformat.h"
#include "device/profilefile.h"
#include "device/savefile.h"
#include "device/trxdisplay.h"
#include "device/unitreader.h"
#include "usbd/clock.h"
#include "usbd/dongletype.h"
#include "usbd/dongleversion.h"
#include "usbd/openfailure.h"
#include "usbd/usbd.h"

#include <QJsonDocument>

namespace {
// Virtual or real time per wait step; shorter than every timer of the link.
constexpr int StepMs = 10;
// As maxMs, it makes waitUntil ignore the deadline, so only the condition or a stop ends the wait.
constexpr qint64 Forever = -1;
const char *const DongleSilentText
    = "The dongle does not answer! Please unplug and replug the dongle!";
} // namespace

RavixCli::RavixCli(
    Usbd *usbd, Clock *clock, EventDriver *driver, QTextStream &out, QTextStream &err)
    : usbd(usbd), clock(clock), driver(driver), out(out), err(err)
{
    // Usbd says so once per plug-in, possibly before the first wait.
    refusalWatch = QObject::connect(
        usbd, &Usbd::accessDenied, usbd, [this](const QString &device, int dongleType, int error) {
            // refusalTold is reset so that each new refusal is printed once, by the refused check
            // in waitForDongle.
            refusal = openFailureText(device, dongleType, error);
            refusalTold = false;
        });
}

RavixCli::~RavixCli()
{
    // The handler captures this, so it is cut before the object goes away.
    QObject::disconnect(refusalWatch);
}

QString RavixCli::interruptNotice(int interruptNumber) const
{
    // While flash waits for an untouched unit there is nothing to finish, so the notice only says
    // it stops. With unitWork "store" and serial "00123", work reads "the store of unit 00123";
    // before the read, "the store of the unit".
    const bool writing = unitInProgress && !waitingForUntouchedUnit;
    const QString work
        = QStringLiteral("the %1 of %2")
              .arg(QLatin1String(unitWork),
                  unitInProgressSerial.isEmpty() ? QStringLiteral("the unit")
                                                 : QStringLiteral("unit ") + unitInProgressSerial);
    if (interruptNumber > 1)
        return writing ? QStringLiteral("Canceling %1 at its next safe point...").arg(work)
                       : QStringLiteral("Stopping now.");
    if (writing)
        return QStringLiteral("Finishing %1 before quitting... (press Ctrl-C again to cancel it)")
            .arg(work);
    return QStringLiteral("Stopping.");
}

QTextStream &RavixCli::errorOut()
{
    return err << "ravix-cli: ";
}

bool RavixCli::waitUntil(const std::function<bool()> &done, qint64 maxMs)
{
    // With Forever the end lies in the past, but it is never compared.
    const qint64 end = clock->nowMs() + maxMs;
    // What was said before a wait is seen before it, not when the tool ends.
    out.flush();
    err.flush();
    // The condition is checked before the stop, so a condition that already holds returns true
    // even after a stop request.
    while (!done()) {
        if (stopRequested || (maxMs != Forever && clock->nowMs() >= end))
            return false;
        // Each step lets the link's timers and signals, accessDenied among them, run while the
        // clock moves on.
        driver->step(StepMs);
    }
    return true;
}

QString RavixCli::openFailureText(const QString &device, int dongleType, int error) const
{
    // A serial port is named by its path, as the user (or RAVIX_DONGLE_PORT) knows it.
    const QString path = dongleType == DongleV3 ? usbd->serialOpenPath() : QString();
    QString text = QStringLiteral("ravix-cli: cannot open %1: %2")
                       .arg(path.isEmpty() ? QStringLiteral("the ") + device : path,
                           OpenFailure::reason(error));
    const QString advice = OpenFailure::advice(error, dongleType);
    if (!advice.isEmpty())
        text += QStringLiteral(": ") + advice;
    return text + QLatin1Char('.');
}

bool RavixCli::waitForDongle(qint64 maxMs)
{
    // A dongle that is there but cannot be opened is told at once: a single
    // command ends, a fleet goes on waiting for it to become usable.
    const auto refused = [this] {
        // Once the dongle has opened, an old refusal no longer counts.
        if (refusal.isEmpty() || usbd->isDongleOpen())
            return false;
        if (!refusalTold) {
            err << refusal << '\n';
            err.flush();
            refusalTold = true;
        }
        return true;
    };
    // Its port opened, but nothing came back: the firmware has hung, and
    // waiting longer changes nothing.
    const bool ready = waitUntil(
        [&] {
            // A version major of 0 or more means the dongle answered. refused() runs before the
            // Forever test, so a fleet still prints the refusal once but keeps waiting.
            return (usbd->isDongleOpen() && usbd->dongleVersionMajor >= 0) || dongleSilent()
                || (refused() && maxMs != Forever);
        },
        maxMs);
    // ready may come from silence rather than an open, answering dongle, so silence is checked
    // first.
    if (ready && dongleSilent()) {
        sayDongleSilent();
        return false;
    }
    // Ready but not open can only be the refusal.
    if (ready && !usbd->isDongleOpen())
        return false; // refused, and said so
    // On a timeout, an open dongle that never gave its version counts as silent; a refusal not yet
    // printed is printed by refused() here instead of "No dongle found." A stop says nothing.
    if (!ready) {
        if (!stopRequested) {
            if (usbd->isDongleOpen())
                sayDongleSilent();
            else if (!refused())
                errorOut() << "No dongle found.\n";
        }
        return false;
    }
    // The bootloader check comes before the version check.
    if (usbd->usbDongleType == DongleV3Boot) {
        errorOut() << "The dongle is running its bootloader, not its firmware: update the dongle's "
                      "firmware in the window, then try again.\n";
        return false;
    }
    if (dongleNeedsUpdate(usbd->dongleVersionMajor, usbd->dongleVersionMinor)) {
        errorOut() << "Dongle Upgrade Required! (dongle firmware "
                   << UnitReport::dongleVersionText(*usbd) << ")\n";
        return false;
    }
    return true;
}

// Starts DMX output as the window's Connect does and waits for the unit to answer.
bool RavixCli::connectUnit(qint64 maxMs)
{
    if (!waitForDongle(maxMs))
        return false;
    // DMX output is only started when no unit is attached yet.
    if (!usbd->isUnitAttached())
        usbd->initDongleDMX();
    // A dongle that hangs while the tool waits is said as soon as it is known,
    // not as a missing unit (and not never, in a fleet).
    const auto unitFound = [this] { return usbd->isUnitAttached() && usbd->protocolVersion >= 0; };
    // The deadline starts afresh, so with unitWaitMs 10000 the dongle wait and the unit wait can
    // together take up to 20 s.
    const bool ended = waitUntil([&] { return unitFound() || dongleSilent(); }, maxMs);
    // Ended without a unit can only mean the dongle fell silent.
    if (ended && !unitFound()) {
        sayDongleSilent();
        return false;
    }
    if (!ended) {
        if (!stopRequested)
            errorOut() << "No unit answers behind the dongle.\n";
        return false;
    }
    return true;
}

bool RavixCli::waitForUnitGone()
{
    // Called before the wait; the simulator unplugs its unit here.
    if (unitDone)
        unitDone();
    // With no deadline, only removal, silence or a stop ends it; a stop returns false and ends the
    // fleet loop.
    if (!waitUntil([this] { return !usbd->isUnitAttached() || dongleSilent(); }, Forever))
        return false;
    if (dongleSilent()) {
        sayDongleSilent();
        return false;
    }
    return true;
}

bool RavixCli::dongleSilent() const
{
    // A closed dongle is never silent; only an open one that stops answering is.
    return usbd->isDongleOpen() && !usbd->isDongleAnswering();
}

void RavixCli::sayDongleSilent()
{
    errorOut() << DongleSilentText << '\n';
    err.flush();
}

bool RavixCli::readUnit(TrxUnit &unit, bool recordAsLoad)
{
    UnitReader reader(usbd);
    const UnitReader::Result result = reader.read(unit);
    if (result == UnitReader::ReadOk) {
        // False for the read-back after a store, whose record already holds it.
        if (recordAsLoad)
            recordLoad(unit);
        // Kept only while a unit's work runs, for interruptNotice.
        if (unitInProgress)
            unitInProgressSerial = serialNumberText(unit.identity.serialNumber);
        return true;
    }
    // The unit is not to blame when the dongle stopped answering.
    if (dongleSilent()) {
        sayDongleSilent();
        return false;
    }
    errorOut() << "Reading the unit failed at command " << reader.failedCommand() << ": "
               << UnitReader::resultText(result) << '\n';
    return false;
}

bool RavixCli::readsInventoryOnly(const QStringList &arguments)
{
    // Parsed as run parses it, so the check matches what run would dispatch.
    const CommandLine line = parseCommandLine(arguments);
    return line.action == CommandLine::Run
        && (line.command == QLatin1String("inventory") || line.command == QLatin1String("history"));
}

int RavixCli::run(const QStringList &arguments)
{
    const CommandLine line = parseCommandLine(arguments);
    switch (line.action) {
    case CommandLine::ShowHelp:
        out << commandHelp(line.command);
        out.flush();
        return ExitOk;
    case CommandLine::ShowVersion:
        out << versionText();
        out.flush();
        return ExitOk;
    case CommandLine::UsageError:
        err << "ravix-cli: " << line.error << '\n' << usageHint(line.command);
        err.flush();
        return ExitUsage;
    case CommandLine::Run:
        break;
    }

    if (line.command == QLatin1String("info"))
        return info(line.json);
    if (line.command == QLatin1String("inventory"))
        return inventory(line.json, line.csv);
    if (line.command == QLatin1String("history"))
        return history(line.file, line.json);
    if (line.command == QLatin1String("save-profile"))
        return saveProfile(line.file);
    if (line.command == QLatin1String("apply"))
        return apply(line.file, line.hasLabel ? line.labelTemplate : QString(), line.fleet);
    if (line.command == QLatin1String("flash"))
        return flash(line.file, line.fleet);
    // Every Run command not matched above goes to dump.
    return dump(line.file);
}

int RavixCli::info(bool json)
{
    TrxUnit unit;
    if (!connectUnit(unitWaitMs) || !readUnit(unit))
        return ExitFailed;
    if (json)
        out << UnitReport::infoJsonText(unit, *usbd);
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
    // Checked after the read, so the load is already recorded.
    if (usbd->protocolVersion < 1) {
        errorOut() << "Units of the K7/K8 era (protocol 0) have no profile.\n";
        return ExitFailed;
    }
    // An empty reason means the file was written.
    const QString reason
        = saveFileContents(fileName, Profile::fileBytes(unit, usbd->protocolVersion));
    if (!reason.isEmpty()) {
        errorOut() << "Cannot write " << fileName << ": " << reason << '\n';
        return ExitFailed;
    }
    out << "Profile of unit " << serialNumberText(unit.identity.serialNumber) << " saved to "
        << fileName << '\n';
    return ExitOk;
}

int RavixCli::dump(const QString &fileName)
{
    TrxUnit unit;
    if (!connectUnit(unitWaitMs) || !readUnit(unit))
        return ExitFailed;
    const QString reason
        = saveFileContents(fileName, formatDeviceLog(UnitReport::deviceLogData(unit, *usbd)));
    if (!reason.isEmpty()) {
        errorOut() << "Cannot write " << fileName << ": " << reason << '\n';
        return ExitFailed;
    }
    out << "Support dump written to " << fileName << '\n';
    return ExitOk;
}

QString RavixCli::shownSerial(const QString &serial)
{
    return serial.isEmpty() ? QStringLiteral("(no serial number)") : serial;
}

int RavixCli::runFleet(
    const std::function<bool(int number, UnitOutcome &outcome)> &work, bool showLabel)
{
    // Only units that connected get an outcome; the number given to work is its 1-based position,
    // e.g. 3 for the third.
    QList<UnitOutcome> outcomes;
    // Prompts go to standard error: standard output holds only the results.
    err << "Fleet: connect the units one after another; Ctrl-C ends after the current unit.\n";
    err.flush();
    while (!stopRequested) {
        // -1 is Forever: the wait ends only on a stop, silence, a bootloader or a dongle needing
        // an update, and each ends the fleet without an outcome.
        if (!connectUnit(-1))
            break;
        UnitOutcome outcome;
        // Set only around work, so a first Ctrl-C during it lets the unit finish.
        unitInProgress = true;
        unitInProgressSerial.clear();
        const bool goOn = work(outcomes.size() + 1, outcome);
        unitInProgress = false;
        outcomes.append(outcome);
        // err goes out first so that the work's messages come before its result line.
        err.flush();
        out << "#" << outcomes.size() << " unit " << shownSerial(outcome.serial);
        if (showLabel)
            out << " \"" << escapeControlCharacters(outcome.label) << '"';
        out << ": " << outcome.result << '\n';
        out.flush();
        // The current unit is reported before a stop or a failure that ends the fleet.
        if (!goOn || stopRequested)
            break;
        err << "Disconnect the unit.\n";
        err.flush();
        if (!waitForUnitGone())
            break;
    }
    // Printed however the loop ended, also with no unit.
    printSummary(outcomes);
    return fleetExitCode(outcomes);
}

void RavixCli::printSummary(const QList<UnitOutcome> &outcomes)
{
    constexpr int NumberWidth = 4;
    constexpr int SerialWidth = 20;
    constexpr int LabelWidth = 34;
    out << "\nSummary: " << outcomes.size() << " unit(s)\n";
    // Columns are padded and left-aligned; width 0 before Result leaves the last column unpadded.
    out << qSetFieldWidth(NumberWidth) << Qt::left << "#" << qSetFieldWidth(SerialWidth) << "Serial"
        << qSetFieldWidth(LabelWidth) << "Label" << qSetFieldWidth(0) << "Result\n";
    int number = 0;
    int failed = 0;
    for (const UnitOutcome &outcome : outcomes) {
        out << qSetFieldWidth(NumberWidth) << Qt::left << ++number << qSetFieldWidth(SerialWidth)
            << shownSerial(outcome.serial) << qSetFieldWidth(LabelWidth)
            << escapeControlCharacters(outcome.label) << qSetFieldWidth(0) << outcome.result
            << '\n';
        // Failures are counted by ok, not by code.
        failed += outcome.ok ? 0 : 1;
    }
    out << (outcomes.size() - failed) << " ok, " << failed << " failed\n";
    out.flush();
}

int RavixCli::fleetExitCode(const QList<UnitOutcome> &outcomes)
{
    // A fleet stopped before its first unit also fails.
    if (outcomes.isEmpty())
        return ExitFailed; // no unit was done
    // The worst outcome decides: a unit that holds what was not meant comes
    // first, then a failure, then a unit refused before anything was written.
    for (const int code : { ExitVerifyFailed, ExitFailed, ExitBadInput })
        for (const UnitOutcome &outcome : outcomes)
            if (outcome.code == code)
                return code;
    // Reached when no outcome has one of the three codes, e.g. all ExitOk; with codes ExitBadInput
    // and ExitFailed present, ExitFailed is returned first.
    return ExitOk;
}
