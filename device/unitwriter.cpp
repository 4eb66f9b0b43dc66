/*
 * Sends edits to the unit. layDeployItem fills the link's packet buffer for one deploy item from a
 * TrxUnit, and sendDeployedPacket sends it in the way the protocol needs. UnitWriter ties these
 * together with deployAll, store and readBack. Items go out in the order given, with a fixed pause
 * after each. store commits on protocol 1 and later. readBack asks for an item's current value and
 * passes an echoed reply to StoreVerification.
 */
#include "device/unitwriter.h"

#include "device/deployitem.h"
#include "device/storeverify.h"
#include "device/trxcommand.h"
#include "device/trxencode.h"
#include "usbd/clock.h"
#include "usbd/usbd.h"

#include <QCoreApplication>
#include <QDebug>

bool layDeployItem(quint8 *packet, int item, const TrxUnit &values, int protocolVersion)
{
    // Units below protocol 1 take the older mask command.
    const int protocol = protocolVersion < 1 ? 0 : protocolVersion;
    const TrxSettings &settings = values.settings;
    switch (item) {
    case DeployMask24:
        encodeMask24(packet, values.mask24, settings.outputPower24, settings.power24Read, protocol);
        return true;
    case DeployMask58:
        encodeMask58(packet, values.mask58, settings.outputPower58, settings.power58Read);
        return true;
    case DeploySettings:
        encodeSettings(packet, settings, protocolVersion, values.capabilities.has58GHz);
        return true;
    case DeployDeviceLabel:
        encodeDeviceLabel(packet, settings.deviceLabel);
        return true;
    case DeployReboot:
        encodeReboot(packet);
        return true;
    // An unknown item returns false and leaves the packet buffer untouched.
    default:
        return false;
    }
}

const char *deployItemName(int item)
{
    switch (item) {
    case DeployMask24:
        return QT_TRANSLATE_NOOP("Configurator", "2.4GHz mask and power");
    case DeployMask58:
        return QT_TRANSLATE_NOOP("Configurator", "5.8GHz mask and power");
    case DeploySettings:
        return QT_TRANSLATE_NOOP("Configurator", "Settings");
    case DeployDeviceLabel:
        return QT_TRANSLATE_NOOP("Configurator", "Device Label");
    case DeployReboot:
        return QT_TRANSLATE_NOOP("Configurator", "Reboot command");
    default:
        return "";
    }
}

void sendDeployedPacket(Usbd *usbd)
{
    // Protocol 1 and later send with a CRC. Older units get a plain packet, after which DMX output
    // is switched off.
    if (usbd->protocolVersion >= 1) {
        usbd->sendPacketWithCRC();
        return;
    }
    usbd->sendPacket();
    usbd->dmxOff();
}

UnitWriter::UnitWriter(Usbd *usbd, Clock *clock) : usbd(usbd), clock(clock) { }

bool UnitWriter::deploy(int item, const TrxUnit &values)
{
    qDebug() << "UnitWriter: deploy command" << item;
    // false means nothing was sent.
    if (!layDeployItem(usbd->packetBuffer, item, values, usbd->protocolVersion))
        return false;
    sendDeployedPacket(usbd);
    return true;
}

void UnitWriter::deployAll(const QList<int> &items, const TrxUnit &values)
{
    for (int item : items) {
        // deploy's result is ignored, so an unknown item is skipped silently but still costs the
        // pause.
        deploy(item, values);
        clock->sleepMs(PauseBetweenItemsMs);
    }
}

bool UnitWriter::store()
{
    // Units below protocol 1 have no store command, so the store counts as done.
    if (usbd->protocolVersion < 1)
        return true;
    return usbd->runDmxCommand(CmdStore) == CmdStore;
}

int UnitWriter::readBack(int item, StoreVerification &verification)
{
    const int command = readBackCommand(item);
    // Returns -1 for an item with no read-back command, otherwise runDmxCommand's result; the
    // verification gets the reply only when the unit echoed the command.
    if (command == 0)
        return -1; // nothing to ask for
    const int result = usbd->runDmxCommand(command);
    if (result == command)
        verification.takeReply(item, usbd->dmxInBuffer);
    return result;
}
