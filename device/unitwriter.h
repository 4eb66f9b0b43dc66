#pragma once

#include "device/trxunit.h"

#include <QList>

class Clock;
class StoreVerification;
class Usbd;

// Lays the set-command of one deploy item (DeployItem) into a packet buffer
// from the values in unit: the masks, the settings with both power indexes
// and the label. False for an item that has no packet.
bool layDeployItem(quint8 *packet, int item, const TrxUnit &values, int protocolVersion);

// The name an item reports ("2.4GHz mask and power" ...), untranslated; empty
// for an item without packet.
const char *deployItemName(int item);

// Sends the packet laid in the link's packetBuffer the way the unit's protocol
// takes it: with checksum from protocol 1, without (and DMX off) before.
void sendDeployedPacket(Usbd *usbd);

// Writes and stores settings without a window: the command-line tool's
// deploy and store, on the same packets as the window.
class UnitWriter
{
public:
    // The unit needs time to take each set-command before the next one.
    static constexpr int PauseBetweenItemsMs = 500;

    UnitWriter(Usbd *usbd, Clock *clock);

    // Lays and sends one item; false when the item has no packet.
    bool deploy(int item, const TrxUnit &values);
    // Every item in order with the store's pause after each.
    void deployAll(const QList<int> &items, const TrxUnit &values);
    // Command 40: true when the unit echoed it. Protocol 0 has no store command.
    bool store();
    // After the store: asks the unit for one written group (readBackCommand)
    // and hands its answer to verification. The command's result: the
    // command itself when the unit answered it.
    int readBack(int item, StoreVerification &verification);

private:
    Usbd *usbd;
    Clock *clock;
};
