#pragma once

#include "device/trxunit.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

// Whether a store left the unit as meant. After command 40 every setting
// group that was written is read back from the unit, and every field of it
// is compared, byte for byte, with the set-command that was sent: the fields
// the user changed and the ones carried along unchanged alike. The window and
// ravix-cli only present the outcome.

// One field whose read-back differs from what was meant to be stored.
struct StoreFieldDifference
{
    QString key; // the profile's name where it has one: "deviceLabel", "settingsSlot10"
    QString name; // as the window names it: "Device Name"
    QString meant; // the value as the window shows it (a label in double quotes)
    QString readBack;
};

// The command that reads back a written group (a DeployItem): 12, 14, 16 or
// 24; 0 for an item that writes no setting (the reboot) or has no packet.
int readBackCommand(int item);

// The written groups that can be read back, in the order written, each once;
// none on protocol 0, whose units answer no queries.
QList<int> readBackItems(const QList<int> &written, int protocolVersion);

class StoreVerification
{
public:
    // meant: the unit as it should be after the store, the values every
    // written group was laid from; it is also what is assumed of groups that
    // were not read back.
    StoreVerification(const TrxUnit &meant, int protocolVersion);

    // Takes the unit's reply (a frame of CommandPacket::BufferSize bytes
    // whose echo was checked) to readBackCommand(item).
    void takeReply(int item, const quint8 *reply);
    bool hasReply(int item) const { return replies.contains(item); }

    // Every field of every group taken whose reply differs from the packet
    // written for it, in the order the groups were taken.
    QList<StoreFieldDifference> differences() const;

    // The meant unit with the groups taken replaced by what the unit read back.
    TrxUnit readBackUnit() const { return readBack; }

private:
    TrxUnit meant;
    TrxUnit readBack;
    int protocolVersion;
    QList<int> order;
    QHash<int, QVector<quint8>> replies;
};

// "Settings stored and verified." when nothing differs; otherwise "Settings
// NOT stored as meant: " and each field: Device Name reads back "A" (meant "B").
QString storeVerdictText(const QList<StoreFieldDifference> &differences);
