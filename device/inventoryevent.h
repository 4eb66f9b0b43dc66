#pragma once

#include "device/trxunit.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// One thing that happened to a unit, as the inventory keeps it: when, which
// program, what kind, and the kind's details as JSON.
struct InventoryEvent
{
    // The kind names as stored ("load", "store", "firmware", "factory-defaults").
    static const char *const Load;
    static const char *const Store;
    static const char *const FirmwareUpdate;
    static const char *const FactoryDefaults;

    QDateTime time; // UTC
    QString serial; // ten lower-case hex digits
    QString kind;
    QString program; // "window" or "ravix-cli"
    QJsonObject details;
};

// The dongle a unit was reached through.
struct InventoryDongle
{
    int generation = 0; // DongleType
    QString version; // "3.4.1", or "Unknown"
};

// What a store came to. The read-back is known only where the store path
// reads the unit again after storing; otherwise it stays "not known".
struct InventoryStore
{
    enum Verification { NotKnown, Verified, Differs };

    TrxUnit before; // the unit as loaded before the edits
    TrxUnit meant; // what was written
    bool stored = false; // the unit confirmed the store command
    bool readBackKnown = false;
    TrxUnit readBack;
    Verification verification = NotKnown;
    QString outcome; // what the store path reported, as shown to the user
};

// A firmware update as the inventory keeps it.
struct InventoryFirmwareUpdate
{
    QString packageFile; // the file name, without folder
    QString packageDigest; // SHA-256 of the file, hex; empty when not read (yet)
    QString blockVersion; // "major.minor.revision" of the block uploaded; empty when not known
    int result = -1; // the upload's outcome code
    QString outcome; // its text
    int frames = 0; // records of the block uploaded
    int bytesAcknowledged = 0;
    int bytesTotal = 0;
};

// Builds the events the window and ravix-cli record, from what each knows.
// A unit without a serial number (the K7/K8 era) cannot be told apart from
// another: its events have an empty serial and are not recorded.
namespace InventoryEvents {

// Where the event comes from; set once at start-up.
extern const char *const FromWindow;
extern const char *const FromTool;

InventoryEvent load(const TrxUnit &unit, int protocolVersion, const InventoryDongle &dongle,
    const QString &program);
InventoryEvent store(const InventoryStore &store, int protocolVersion, const QString &program);
InventoryEvent firmwareUpdate(
    const QByteArray &unitSerial, const InventoryFirmwareUpdate &update, const QString &program);
InventoryEvent factoryDefaults(const TrxUnit &sent, int protocolVersion, const QString &program);

// SHA-256 of a file in hex; empty when it cannot be read.
QString fileDigest(const QString &fileName);

} // namespace InventoryEvents
