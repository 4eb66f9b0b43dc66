// `inventory` and `history`: what the inventory file holds, without a dongle.
#include "cli/ravixcli.h"

#include "cli/unitreport.h"
#include "device/inventorydatabase.h"
#include "device/inventoryrecorder.h"
#include "device/inventoryreport.h"
#include "firmware/serialthread.h"
#include "firmware/uploadedblock.h"
#include "usbd/usbd.h"

namespace {

// Opens the file for reading; false (said on standard error) when it cannot be read.
bool openForReading(InventoryDatabase &db, QTextStream &err)
{
    // An empty text means the open succeeded; any other text is the reason, passed into the
    // message.
    const QString failure = db.open(InventoryDatabase::ExistingOnly);
    if (failure.isEmpty())
        return true;
    err << "ravix-cli: Cannot read the inventory " << db.path() << ": " << failure << '\n';
    return false;
}

} // namespace

int RavixCli::inventory(bool json, bool csv)
{
    // An empty path means the inventory was turned off, which is reported as a usage error rather
    // than a failure.
    if (inventoryPath.isEmpty()) {
        errorOut() << "The inventory is off (--no-inventory).\n";
        return ExitUsage;
    }
    InventoryDatabase db(inventoryPath);
    if (!openForReading(db, err))
        return ExitFailed;
    QString failure;
    // A failure is reported through the out parameter; with a non-empty text nothing is printed,
    // not even a partial list.
    const QVector<InventoryUnit> units = db.units(&failure);
    if (!failure.isEmpty()) {
        errorOut() << "Cannot read the inventory " << inventoryPath << ": " << failure << '\n';
        return ExitFailed;
    }
    // json is checked first, but the parser refuses both flags together, so at most one is set;
    // with neither, a table is printed.
    if (json)
        out << InventoryReport::json(units);
    else if (csv)
        out << InventoryReport::csv(units);
    else
        out << InventoryReport::table(units);
    out.flush();
    return ExitOk;
}

int RavixCli::history(const QString &serial, bool json)
{
    if (inventoryPath.isEmpty()) {
        errorOut() << "The inventory is off (--no-inventory).\n";
        return ExitUsage;
    }
    InventoryDatabase db(inventoryPath);
    if (!openForReading(db, err))
        return ExitFailed;
    QString failure;
    // The lookup and the report use the lowercased serial, while the message for an unknown unit
    // shows the serial as typed.
    const QString key = serial.toLower();
    const QVector<InventoryEvent> events = db.history(key, &failure);
    if (!failure.isEmpty()) {
        errorOut() << "Cannot read the inventory " << inventoryPath << ": " << failure << '\n';
        return ExitFailed;
    }
    // A serial with no events is treated as a unit the inventory does not hold, and the command
    // fails.
    if (events.isEmpty()) {
        errorOut() << "No unit " << serial << " in the inventory " << inventoryPath << ".\n";
        return ExitFailed;
    }
    out << (json ? InventoryReport::historyJson(key, events)
                 : InventoryReport::historyText(key, events));
    out.flush();
    return ExitOk;
}

// A null recorder means recording is off, and every event is then dropped without a message.
void RavixCli::recordInInventory(const InventoryEvent &event)
{
    if (recorder)
        recorder->record(event);
}

void RavixCli::recordLoad(const TrxUnit &unit)
{
    if (!recorder)
        return;
    // Each load records the dongle's type and version text together with the unit.
    const InventoryDongle dongle { usbd->usbDongleType, UnitReport::dongleVersionText(*usbd) };
    recordInInventory(InventoryEvents::load(
        unit, usbd->protocolVersion, dongle, QLatin1String(InventoryEvents::FromTool)));
}

void RavixCli::recordStoreOutcome(const TrxUnit &before, const TrxUnit &meant, bool stored,
    const TrxUnit *readBack, bool verified, bool differs, const QString &outcome)
{
    if (!recorder)
        return;
    InventoryStore store;
    store.before = before;
    store.meant = meant;
    store.stored = stored;
    // Without a read-back, readBackKnown is false and readBack keeps its default value.
    store.readBackKnown = readBack != nullptr;
    if (readBack)
        store.readBack = *readBack;
    // verified takes precedence over differs, and with neither the result is NotKnown: verified
    // false and differs true gives Differs.
    store.verification = verified ? InventoryStore::Verified
        : differs                 ? InventoryStore::Differs
                                  : InventoryStore::NotKnown;
    store.outcome = outcome;
    recordInInventory(InventoryEvents::store(
        store, usbd->protocolVersion, QLatin1String(InventoryEvents::FromTool)));
}

void RavixCli::recordUpload(const QByteArray &unitSerial, const QString &packageFile,
    SerialThread &worker, int bytesAcknowledged, int bytesTotal, const QString &outcome)
{
    if (!recorder)
        return;
    // The block's version and frames come from the worker's package and the MCU id seen in the
    // handshake, so this runs after the upload ended.
    const UploadedBlock block = uploadedBlock(*worker.package(), worker.handshakeMcuId());
    InventoryFirmwareUpdate update;
    update.packageFile = packageFile;
    update.blockVersion = block.version;
    update.frames = block.frames;
    update.result = worker.result();
    update.outcome = outcome;
    update.bytesAcknowledged = bytesAcknowledged;
    update.bytesTotal = bytesTotal;
    recorder->record(InventoryEvents::firmwareUpdate(
                         unitSerial, update, QLatin1String(InventoryEvents::FromTool)),
        packageFile);
}
