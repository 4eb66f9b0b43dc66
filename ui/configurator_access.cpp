// Telling the user why a plugged-in dongle cannot be used: no permission on its
// device node, its port held by another program, or another failed open.
#include "ui/configurator.h"

#include "usbd/openfailure.h"

#include <cerrno>

void Configurator::showAccessDenied(QString device, int dongleType, int error)
{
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
