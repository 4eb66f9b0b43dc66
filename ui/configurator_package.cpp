// The loaded unit's serial number, for the package summary and the upload.
#include "ui/configurator.h"

#include "ui_configurator.h"

QByteArray Configurator::loadedUnitSerial() const
{
    if (!ui->storeAndDisconnect->isEnabled())
        return QByteArray();
    const QByteArray &serial = trxUnit.identity.serialNumber;
    // Five 0xFF bytes: the unit has no serial number of its own to tell it by.
    if (serial.isEmpty() || serial == QByteArray(serial.size(), char(0xFF)))
        return QByteArray();
    return serial;
}
