/*
 * Decides whether a queued deploy item still changes the unit by laying its packet twice, once
 * from the loaded values and once from the shown values, and comparing the bytes.
 */
#include "device/deployedits.h"

#include "device/deployitem.h"
#include "device/unitwriter.h"
#include "usbd/commandpacket.h"

#include <algorithm>
#include <array>

bool deployItemChangesUnit(
    int item, const TrxUnit &loaded, const TrxUnit &shown, int protocolVersion)
{
    if (item == DeployReboot)
        return true;
    // Both buffers start zeroed, so bytes that an item does not write compare equal.
    std::array<quint8, CommandPacket::BufferSize> fromLoaded {};
    std::array<quint8, CommandPacket::BufferSize> fromShown {};
    if (!layDeployItem(fromLoaded.data(), item, loaded, protocolVersion)
        || !layDeployItem(fromShown.data(), item, shown, protocolVersion))
        return false;
    return fromLoaded != fromShown;
}
