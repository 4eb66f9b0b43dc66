#include "firmware/avrdudeadvice.h"

#include <QCoreApplication>
#include <initializer_list>

namespace {

const char *const context = "AvrdudeAdvice";

QString text(const char *source)
{
    return QCoreApplication::translate(context, source);
}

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
    }
    return QString();
}

QString avrdudeAdvice(const AvrdudeOutcome &outcome)
{
    if (outcome.status == AvrdudeOutcome::NotFound
        || outcome.status == AvrdudeOutcome::FailedToStart)
        return text("Install avrdude (Debian package \"avrdude\") or put it into the folder "
                    "'avrdude'.");
    if (outcome.status == AvrdudeOutcome::Finished && outcome.exitCode == 0)
        return QString();
    // The chip answered but is not the one the file is for: checked before the
    // port and sync texts, which such a run may print as well.
    if (printed(
            outcome, { "invalid device signature", "expected signature", "signature mismatch" }))
        return text("The dongle's microcontroller is not the expected one: check that the "
                    "file matches the dongle.");
    if (printed(outcome,
            { "permission denied", "resource busy", "access denied", "insufficient permissions",
                "can't open device", "cannot open port" }))
        return text("The dongle's port is busy or not permitted: close other programs using "
                    "it and check that your user may use it (group dialout or plugdev).");
    if (printed(outcome,
            { "not in sync", "not responding", "could not find usb device",
                "cannot find usb device", "initialization failed", "timeout" }))
        return text("The dongle's bootloader did not answer: unplug the dongle, plug it in "
                    "again and retry.");
    return QString();
}
