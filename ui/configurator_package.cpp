// The loaded unit as the firmware update sees it: its serial number and
// whether it reboots into its bootloader by command.
#include "ui/configurator.h"

#include "device/deployitem.h"
#include "ui_configurator.h"

QByteArray Configurator::loadedUnitSerial() const
{
    if (!ui->storeAndDisconnect->isEnabled())
        return QByteArray();
    const QByteArray &serial = connection->loadedUnit().identity.serialNumber;
    // Five 0xFF bytes: the unit has no serial number of its own to tell it by.
    if (serial.isEmpty() || serial == QByteArray(serial.size(), char(0xFF)))
        return QByteArray();
    return serial;
}

bool Configurator::unitRebootsByCommand() const
{
    return connection->loadedUnit().capabilities.supportsAutoReboot;
}

void Configurator::rebootUnit()
{
    deploy(DeployReboot);
}
