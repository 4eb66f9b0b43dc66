/*
 * Turns the outcome of one avrdude run into text for the user: avrdudeResultMessage names how the
 * run ended, and avrdudeAdvice picks one hint by searching the captured output for known phrases,
 * ignoring case. The checks in avrdudeAdvice run in a fixed order and the first match decides, so
 * a run that prints phrases of several kinds gets the hint of the earliest check.
 */
#include "firmware/avrdudeadvice.h"

#include <QCoreApplication>
#include <initializer_list>

namespace {

// The translation context of every text here; translations must be filed under it to be found.
const char *const context = "AvrdudeAdvice";

QString text(const char *source)
{
    return QCoreApplication::translate(context, source);
}

// True when any kept line contains any of the phrases. Only the last lines the runner kept are
// searched, so a phrase printed early in a long run may be missed.
bool printed(const AvrdudeOutcome &outcome, std::initializer_list<const char *> phrases)
{
    for (const QString &line : outcome.output)
        for (const char *phrase : phrases)
            if (line.contains(QLatin1String(phrase), Qt::CaseInsensitive))
                return true;
    return false;
}

} // namespace

QString avrdudeResultMessage(const AvrdudeOutcome &outcome)
{
    switch (outcome.status) {
    case AvrdudeOutcome::Finished:
        return text("AVRDUDE exit status: %1").arg(outcome.exitCode);
    case AvrdudeOutcome::NotFound:
        return text("AVRDUDE program not found!");
    case AvrdudeOutcome::FailedToStart:
        return text("AVRDUDE could not be started!");
    case AvrdudeOutcome::Crashed:
        return text("AVRDUDE crashed!");
    case AvrdudeOutcome::TimedOut:
        return text("AVRDUDE did not finish in time and was stopped!");
    case AvrdudeOutcome::Cancelled:
        return text("AVRDUDE was stopped (cancelled).");
    }
    // Every status returns above; this covers a value outside the enum.
    return QString();
}

QString avrdudeAdvice(const AvrdudeOutcome &outcome)
{
    if (outcome.status == AvrdudeOutcome::NotFound
        || outcome.status == AvrdudeOutcome::FailedToStart)
        return text("Install avrdude (Debian package \"avrdude\") or put it into the folder "
                    "'avrdude'.");
    // Success and a cancel need no advice; a Finished run with a non-zero exit code goes on to the
    // output checks.
    if ((outcome.status == AvrdudeOutcome::Finished && outcome.exitCode == 0)
        || outcome.status == AvrdudeOutcome::Cancelled)
        return QString();
    // The chip answered but is not the one the file is for: checked before the
    // port and sync texts, which such a run may print as well.
    if (printed(
            outcome, { "invalid device signature", "expected signature", "signature mismatch" }))
        return text("The dongle's microcontroller is not the expected one: check that the "
                    "file matches the dongle.");
    if (printed(outcome, { "permission denied", "access denied", "insufficient permissions" }))
        return text("You may not use the dongle's port: install the dongle's udev rules or join "
                    "the group dialout (serial dongle) or plugdev (USB dongle), log in again "
                    "and retry.");
    if (printed(outcome, { "resource busy" }))
        return text("The dongle's port is busy (in use by another program): close that program "
                    "and retry.");
    // Both sets must match: "no such device" alone falls through to the bootloader check below.
    if (printed(outcome, { "no such file or directory", "no such device" })
        && printed(outcome, { "can't open device", "cannot open port", "ser_open" }))
        return text("The dongle's port is gone: check that the dongle is plugged in, then retry.");
    if (printed(outcome,
            { "not in sync", "not responding", "could not find usb device",
                "cannot find usb device", "initialization failed", "timeout", "no such device" }))
        return text("The dongle's bootloader did not answer: unplug the dongle, plug it in "
                    "again and retry.");
    // Reached only when no phrase matched, so a timed-out run whose output names a cause gets that
    // hint instead.
    if (outcome.status == AvrdudeOutcome::TimedOut)
        return text("avrdude hung and was stopped: unplug the dongle, plug it in again and "
                    "retry.");
    // A failure the programmer's words do not place (a port it could not
    // set up, a write it gave up on): the usual causes, for the user to check.
    if (outcome.status == AvrdudeOutcome::Finished)
        return text("avrdude could not write the dongle: check that the dongle is plugged in "
                    "firmly (try another cable or USB port), that no other program holds its "
                    "port (a terminal, another configurator) and that the port is the dongle's, "
                    "then retry.");
    // A crash whose output matches no phrase gets no advice.
    return QString();
}
