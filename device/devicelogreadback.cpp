/*
 * Replaces a dump's setting texts with what the unit read back, one deployed group at a time. Each
 * value becomes the text its combo box would show, using the item lists from the tables. Groups
 * not in the list keep the texts the window had.
 */
#include "device/devicelogreadback.h"

#include "device/deployitem.h"
#include "device/trxtables.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// The items of the window's on/off combo boxes.
QStringList onOffItems()
{
    return { QCoreApplication::translate("configuratorClass", "Off"),
        QCoreApplication::translate("configuratorClass", "On") };
}

// What a combo box shows for an index: no text for no item.
QString itemText(const QStringList &items, int index)
{
    // QStringList::value gives an empty string for an index out of range, so a negative or too
    // large setting leaves the field blank instead of failing.
    return items.value(index);
}

} // namespace

void putReadBackIntoDeviceLog(
    DeviceLogData &data, const TrxUnit &readBack, const QList<int> &groups, int protocolVersion)
{
    const TrxSettings &settings = readBack.settings;
    if (groups.contains(DeploySettings)) {
        data.direction = itemText(directionList(), settings.direction);
        // A unit without 2.4 GHz gets an empty radio mode whatever the setting holds.
        data.radioMode = readBack.capabilities.has24GHz
            ? itemText(radioModeList(readBack.capabilities, protocolVersion), settings.radioMode)
            : QString();
        data.adaptiveHopping = itemText(onOffItems(), settings.adaptiveHopping);
        data.enableRDM = itemText(onOffItems(), settings.downstreamRdm);
    }
    if (groups.contains(DeployMask24)) {
        data.mask24 = readBack.mask24;
        data.outputPower24 = itemText(powerLevels24(protocolVersion), settings.outputPower24);
    }
    if (groups.contains(DeployMask58)) {
        data.mask58 = readBack.mask58;
        data.outputPower58 = itemText(powerLevels58(), settings.outputPower58);
    }
    if (groups.contains(DeployDeviceLabel))
        data.deviceLabel = settings.deviceLabel;
}
