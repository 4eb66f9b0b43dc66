// The records of loads, stores, firmware updates and factory defaults the
// window hands to the inventory.
#include "ui/configurator.h"

#include "device/inventoryrecorder.h"
#include "firmware/packagereport.h"
#include "firmware/uploadedblock.h"
#include "firmware/uploadreport.h"
#include "ui/inventorytab.h"
#include "ui_configurator.h"
#include "usbd/usbd.h"

namespace {

// Names the window as the source of every event recorded in this file.
QString program()
{
    return QLatin1String(InventoryEvents::FromWindow);
}

} // namespace

void Configurator::recordStoreInInventory(
    const QString &failure, const TrxUnit *readBack, bool verified)
{
    InventoryStore store;
    // The unit as last loaded, kept next to what the controls show, so the record can compare both
    // with the read-back.
    store.before = connection->loadedUnit();
    store.meant = shownUnit();
    // An empty failure text means the store succeeded; any other text goes into the outcome.
    store.stored = failure.isEmpty();
    store.outcome = failure.isEmpty() ? tr("stored") : tr("not stored: %1").arg(failure);
    // Verification is set only when a read-back exists; without one it stays at its default and
    // readBackKnown is false.
    store.readBackKnown = readBack != nullptr;
    if (readBack) {
        store.readBack = *readBack;
        store.verification = verified ? InventoryStore::Verified : InventoryStore::Differs;
    }
    inventoryTab->record(InventoryEvents::store(store, usbd->protocolVersion, program()));
}

void Configurator::recordUploadInInventory(int result)
{
    // The update panel builds the record from the result code it is given.
    const InventoryFirmwareUpdate update = unitUpdate->inventoryRecord(result);
    // The package's digest is read on the recorder's thread.
    inventoryTab->record(
        InventoryEvents::firmwareUpdate(unitUpdate->unitSerial(), update, program()),
        update.packageFile);
}

void Configurator::recordFactoryDefaultsInInventory()
{
    // Records the unit as the controls show it now, not as it was last loaded.
    inventoryTab->record(
        InventoryEvents::factoryDefaults(shownUnit(), usbd->protocolVersion, program()));
}

void Configurator::startInventory(bool allowed)
{
    // The caller decides whether recording is allowed; the value is passed on unchanged.
    inventoryTab->start(allowed);
}
