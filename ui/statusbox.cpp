// The status box: messages, access advice and guidance on what to do next.
#include "ui/statusbox.h"

#include "ui/messagepane.h"
#include "usbd/clock.h"
#include "usbd/openfailure.h"
#include "usbd/ttyserialdevice.h"
#include "usbd/usbd.h"

#include <QPlainTextEdit>
#include <cerrno>

namespace {
// Long enough for the first scans to find a dongle that is plugged in.
constexpr int NoDongleAdviceMs = 1500;
// A unit behind the dongle answers within a second or two.
constexpr int NoUnitAdviceMs = 5000;

// A dongle that is there but not ours to open: the advice on it stands.
bool dongleHeldBack(int error)
{
    return error == EACCES || error == EPERM || error == EBUSY;
}
} // namespace

StatusBox::StatusBox(QPlainTextEdit *box, Usbd *usbd, Clock *clock, QObject *parent)
    : QObject(parent), box(new MessagePane(box)), usbd(usbd), clock(clock)
{
    connect(usbd, &Usbd::dongleAnswersAgain, this, &StatusBox::dongleAnswersAgain);
}

void StatusBox::addStatusMessage(const QString &message)
{
    box->append(message);
}

void StatusBox::showAccessDenied(const QString &device, int dongleType, int error)
{
    refusedOpenError = error;
    if (error == EACCES || error == EPERM) {
        addStatusMessage(tr("No permission to use the %1. Install the dongle's udev rules "
                            "(60-ravix-dongle.rules, part of the program's package), or join the "
                            "group \"%2\" and log in again; then plug the dongle in again.")
                             .arg(device, OpenFailure::accessGroup(dongleType)));
    } else if (error == EBUSY) {
        addStatusMessage(tr("The %1 is in use by another program. Close that program; the "
                            "dongle is opened as soon as it is free.")
                             .arg(device));
    } else {
        addStatusMessage(tr("Cannot open the %1: %2.").arg(device, OpenFailure::reason(error)));
    }
}

void StatusBox::startGuidance(std::function<bool()> dongleAway)
{
    clock->singleShot(NoDongleAdviceMs, this, [this, dongleAway] {
        // A dongle closed for its own update is not missing.
        if (usbd->isDongleOpen() || dongleAway() || dongleHeldBack(refusedOpenError))
            return;
        const QString namedPort = qEnvironmentVariable(TtySerialDevice::PortEnvironmentVariable);
        if (!namedPort.isEmpty()) {
            addStatusMessage(
                tr("No dongle at %1, the port that %2 names: plug the dongle in "
                   "there, or start the program without %2 to find the dongle by "
                   "its name. It is opened as soon as it is found.")
                    .arg(namedPort, QLatin1String(TtySerialDevice::PortEnvironmentVariable)));
            return;
        }
        // A dongle that was found but failed to open has been named already.
        if (refusedOpenError != 0)
            return;
        addStatusMessage(tr("No dongle found: plug the dongle into a USB port; it is opened as "
                            "soon as it is found. To try the program without hardware, start it "
                            "with the keyword \"simulate\"."));
    });
}

void StatusBox::watchForUnit(std::function<bool()> connecting)
{
    unitWatch = std::move(connecting);
    startUnitWatch();
}

void StatusBox::startUnitWatch()
{
    const int attempt = ++connectAttempt;
    clock->singleShot(NoUnitAdviceMs, this, [this, attempt] {
        const bool stillConnecting = attempt == connectAttempt && usbd->isDongleOpen()
            && !usbd->isUnitAttached() && unitWatch();
        // A dongle that does not answer hears no unit either: the advice on
        // the dongle has been given, the cable and the unit are not to blame.
        // The watch starts again once the dongle answers.
        if (!stillConnecting || !usbd->isDongleAnswering())
            return;
        addStatusMessage(tr("No unit answers yet: check the DMX cable between the dongle and "
                            "the unit and that the unit is switched on. Still waiting..."));
    });
}

void StatusBox::dongleAnswersAgain()
{
    if (unitWatch && unitWatch() && usbd->isDongleOpen() && !usbd->isUnitAttached())
        startUnitWatch();
}
