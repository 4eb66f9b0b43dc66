/*
 * Builds the inventory's events for loads, stores, firmware updates and factory defaults. Each one
 * stamps the current UTC time, the unit's serial text and the program, then fills details with
 * JSON: the unit's identity, its settings in the profile format and, for stores, what was meant,
 * what was read back and what changed. A unit with no usable serial number gets an empty serial,
 * and such events are not recorded. fileDigest hashes a package file for the firmware event.
 */
#include "device/inventoryevent.h"

#include "device/profile.h"
#include "device/trxdisplay.h"
#include "device/trxtables.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

const char *const InventoryEvent::Load = "load";
const char *const InventoryEvent::Store = "store";
const char *const InventoryEvent::FirmwareUpdate = "firmware";
const char *const InventoryEvent::FactoryDefaults = "factory-defaults";

namespace InventoryEvents {

const char *const FromWindow = "window";
const char *const FromTool = "ravix-cli";

namespace {

// The serial number as shown; empty for a unit that has none.
QString unitSerial(const QByteArray &serialNumber)
{
    // Anything but five bytes, or five 0xFF bytes, counts as no serial.
    if (serialNumber.size() != 5 || serialNumber == QByteArray(5, char(0xFF)))
        return QString();
    return serialNumberText(serialNumber);
}

InventoryEvent event(const QString &kind, const QByteArray &serialNumber, const QString &program)
{
    InventoryEvent result;
    result.time = QDateTime::currentDateTimeUtc();
    result.serial = unitSerial(serialNumber);
    result.kind = kind;
    result.program = program;
    return result;
}

// The settings in the profile format; K7/K8 units have none to speak of.
QJsonObject settingsOf(const TrxUnit &unit, int protocolVersion)
{
    // Protocol 0 gives an empty object, so such events and store comparisons carry no settings.
    return protocolVersion >= 1 ? Profile::fromUnit(unit, protocolVersion) : QJsonObject();
}

// Every setting whose value differs, as { field, old, new }; a setting on
// one side only counts as changed from or to null.
QJsonArray changedSettings(const QJsonObject &before, const QJsonObject &after)
{
    QJsonArray changes;
    // Fields are walked in settingFields' order, so the changes list comes out in the same order
    // each time.
    for (const QString &field : Profile::settingFields()) {
        if (!before.contains(field) && !after.contains(field))
            continue;
        const QJsonValue old = before.value(field);
        const QJsonValue now = after.value(field);
        if (old != now)
            changes.append(QJsonObject { { "field", field }, { "old", old }, { "new", now } });
    }
    return changes;
}

} // namespace

InventoryEvent load(
    const TrxUnit &unit, int protocolVersion, const InventoryDongle &dongle, const QString &program)
{
    InventoryEvent result
        = event(QLatin1String(InventoryEvent::Load), unit.identity.serialNumber, program);
    const TrxIdentity &identity = unit.identity;
    const bool modern = protocolVersion >= 1;
    const QString mcu = hexWordText(identity.mcuSignature);
    // Protocol 0 units record only serial, protocol and a fixed model name; the identity fields
    // are added from protocol 1 on.
    QJsonObject unitJson { { "serial", result.serial }, { "protocol", protocolVersion },
        { "model", modern ? identity.modelName : QStringLiteral("K7/K8") } };
    if (modern) {
        unitJson.insert("mcu", mcu);
        unitJson.insert("mcuModel", getModelFromSignature(mcu));
        unitJson.insert("codeId", hexWordText(identity.codeId));
        unitJson.insert("firmware", versionText(identity.firmwareVersion));
        unitJson.insert("hardware", identity.hardwareVersion);
        unitJson.insert("bootloader", bootloaderVersionText(identity.bootloaderVersion));
        if (unit.capabilities.hasAddonBoard)
            unitJson.insert("addonBoard", addonBoardText(identity.addonBoardCode));
    }
    result.details = QJsonObject {
        { "dongle",
            QJsonObject { { "generation", dongle.generation }, { "version", dongle.version } } },
        { "unit", unitJson }, { "settings", settingsOf(unit, protocolVersion) }
    };
    return result;
}

InventoryEvent store(const InventoryStore &store, int protocolVersion, const QString &program)
{
    InventoryEvent result
        = event(QLatin1String(InventoryEvent::Store), store.meant.identity.serialNumber, program);
    const QJsonObject meant = settingsOf(store.meant, protocolVersion);
    // Null when not known, true or false otherwise; the listing reads this field to choose its
    // text.
    QJsonValue verified = QJsonValue::Null;
    if (store.verification != InventoryStore::NotKnown)
        verified = store.verification == InventoryStore::Verified;
    // changes compares the unit as loaded with what was written, not with the read-back.
    result.details = QJsonObject { { "stored", store.stored }, { "outcome", store.outcome },
        { "meant", meant },
        { "readBack",
            store.readBackKnown ? QJsonValue(settingsOf(store.readBack, protocolVersion))
                                : QJsonValue(QJsonValue::Null) },
        { "verified", verified },
        { "changes", changedSettings(settingsOf(store.before, protocolVersion), meant) } };
    return result;
}

InventoryEvent firmwareUpdate(
    const QByteArray &unitSerial, const InventoryFirmwareUpdate &update, const QString &program)
{
    InventoryEvent result
        = event(QLatin1String(InventoryEvent::FirmwareUpdate), unitSerial, program);
    // Only the file name is kept, without its folder.
    result.details = QJsonObject { { "package", QFileInfo(update.packageFile).fileName() },
        { "digest", update.packageDigest },
        { "blockVersion",
            update.blockVersion.isEmpty() ? QJsonValue(QJsonValue::Null)
                                          : QJsonValue(update.blockVersion) },
        { "result", update.result }, { "outcome", update.outcome }, { "frames", update.frames },
        { "bytesAcknowledged", update.bytesAcknowledged }, { "bytesTotal", update.bytesTotal } };
    return result;
}

InventoryEvent factoryDefaults(const TrxUnit &sent, int protocolVersion, const QString &program)
{
    InventoryEvent result = event(
        QLatin1String(InventoryEvent::FactoryDefaults), sent.identity.serialNumber, program);
    result.details = QJsonObject { { "sent", settingsOf(sent, protocolVersion) } };
    return result;
}

QString fileDigest(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the whole file; a read error also gives an empty digest.
    if (!hash.addData(&file))
        return QString();
    // Lower-case hex, 64 digits for SHA-256.
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace InventoryEvents
