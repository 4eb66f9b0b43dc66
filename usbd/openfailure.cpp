/*
 * Turns the errno of a failed dongle open into user-facing words: a lower-cased reason, the device
 * group for the dongle type, and advice that names that group for permission errors.
 */
#include "usbd/openfailure.h"

#include "usbd/dongletype.h"

#include <cerrno>
#include <cstring>

namespace OpenFailure {

QString reason(int error)
{
    // strerror's text for ENOTTY speaks of an ioctl; the open found a device
    // that is no terminal.
    if (error == ENOTTY)
        return QStringLiteral("not a serial port");
    QString text = QString::fromLocal8Bit(std::strerror(error));
    // Only the first letter is lowered, so strerror's "Permission denied" becomes "permission
    // denied"; an empty text is left alone.
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

QString accessGroup(int dongleType)
{
    return dongleType == DongleV3 || dongleType == DongleV3Boot ? QStringLiteral("dialout")
                                                                : QStringLiteral("plugdev");
}

QString advice(int error, int dongleType)
{
    if (error == EACCES || error == EPERM)
        return QStringLiteral("install the dongle's udev rules (60-ravix-dongle.rules, part of the "
                              "program's package), or join the group \"%1\" and log in again; "
                              "then plug the dongle in again")
            .arg(accessGroup(dongleType));
    if (error == EBUSY)
        return QStringLiteral("the dongle's port is busy (in use by another program)");
    // Any other errno, 0 included, gives empty advice.
    return QString();
}

} // namespace OpenFailure
