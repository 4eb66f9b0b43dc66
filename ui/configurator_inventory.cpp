// The unit inventory in the window: its tab, the file it records in, and the
// records of loads, stores, firmware updates and factory defaults. Recording
// runs on the recorder's thread: the window only hands events over.
#include "ui/configurator.h"

#include "device/inventoryrecorder.h"
#include "device/trxdisplay.h"
#include "firmware/packagereport.h"
#include "firmware/uploadedblock.h"
#include "firmware/uploadreport.h"
#include "ui/inventorypanel.h"
#include "ui_configurator.h"
#include "usbd/usbd.h"

#include <QSettings>

namespace {

const char *const FileKey = "inventory/file";
const char *const RecordKey = "inventory/record";

// The window's own settings: where the inventory is and whether to record.
QVariant setting(const char *key, const QVariant &fallback)
{
    return QSettings(QStringLiteral("ravix"), QStringLiteral("ravix-configurator"))
        .value(QLatin1String(key), fallback);
}

void keepSetting(const char *key, const QVariant &value)
{
    QSettings(QStringLiteral("ravix"), QStringLiteral("ravix-configurator"))
        .setValue(QLatin1String(key), value);
}

QString program()
{
    return QLatin1String(InventoryEvents::FromWindow);
}

} // namespace

void Configurator::setUpInventory()
{
    inventoryPanel = new InventoryPanel(prompt, this);
    // Before "About", after the tabs that work on the unit.
    ui->tabWidget->insertTab(ui->tabWidget->indexOf(ui->tabAbout), inventoryPanel, tr("Inventory"));
    connect(inventoryPanel, &InventoryPanel::fileChosen, this, [this](const QString &path) {
        keepSetting(FileKey, path);
        openInventory(path, true);
    });
    connect(inventoryPanel, &InventoryPanel::recordingSwitched, this, [this](bool on) {
        keepSetting(RecordKey, on);
        openInventory(inventoryRecorder ? inventoryRecorder->path() : inventoryFile(), on);
    });
}

QString Configurator::inventoryFile() const
{
    return setting(FileKey, InventoryDatabase::defaultPath()).toString();
}

void Configurator::startInventory(bool allowed)
{
    inventoryAllowed = allowed;
    if (!allowed) {
        openInventory(QString(), false);
        return;
    }
    openInventory(inventoryFile(), setting(RecordKey, true).toBool());
}

void Configurator::openInventory(const QString &path, bool recording)
{
    inventoryPanel->setRecorder(nullptr, QString(), false);
    inventoryRecorder.reset();
    inventoryRecording = inventoryAllowed && recording;
    if (!inventoryAllowed || path.isEmpty())
        return;
    // Opened for reading even while recording is off, so the table shows.
    inventoryRecorder = std::make_unique<InventoryRecorder>(path);
    // Said once in the status box; recording never stops the window's work.
    connect(inventoryRecorder.get(), &InventoryRecorder::notice, this,
        &Configurator::addStatusMessage, Qt::QueuedConnection);
    inventoryPanel->setRecorder(inventoryRecorder.get(), path, inventoryRecording);
}

void Configurator::recordInInventory(const InventoryEvent &event)
{
    if (inventoryRecorder && inventoryRecording)
        inventoryRecorder->record(event);
}

void Configurator::recordLoadInInventory()
{
    const QString serial
        = usbd->protocolVersion >= 1 ? serialNumberText(trxUnit.identity.serialNumber) : QString();
    inventoryPanel->setConnectedSerial(serial);
    const QString dongleVersion = usbd->dongleVersionMajor < 0 ? QStringLiteral("Unknown")
                                                               : QStringLiteral("%1.%2.%3")
                                                                     .arg(usbd->dongleVersionMajor)
                                                                     .arg(usbd->dongleVersionMinor)
                                                                     .arg(usbd->dongleVersionBuild);
    recordInInventory(InventoryEvents::load(
        trxUnit, usbd->protocolVersion, { usbd->usbDongleType, dongleVersion }, program()));
}

void Configurator::recordStoreInInventory(
    const QString &failure, const TrxUnit *readBack, bool verified)
{
    InventoryStore store;
    store.before = trxUnit;
    store.meant = shownUnit();
    store.stored = failure.isEmpty();
    store.outcome = failure.isEmpty() ? tr("stored") : tr("not stored: %1").arg(failure);
    store.readBackKnown = readBack != nullptr;
    if (readBack) {
        store.readBack = *readBack;
        store.verification = verified ? InventoryStore::Verified : InventoryStore::Differs;
    }
    recordInInventory(InventoryEvents::store(store, usbd->protocolVersion, program()));
}

void Configurator::recordUploadInInventory(int result)
{
    const UploadedBlock block
        = uploadedBlock(*serialThread.package(), serialThread.handshakeMcuId());
    InventoryFirmwareUpdate update;
    update.packageFile = ui->updaterFile->text();
    update.blockVersion = block.version;
    update.frames = block.frames;
    update.result = result;
    if (const char *endText = uploadEndText(result))
        update.outcome = QLatin1String(endText);
    else if (const UploadReport *report = uploadFailureReport(result))
        update.outcome = QLatin1String(report->status);
    update.bytesAcknowledged
        = ui->updaterProgressBar->value() < 0 ? 0 : ui->updaterProgressBar->value();
    update.bytesTotal = ui->updaterProgressBar->maximum();
    // The package's digest is read on the recorder's thread.
    if (inventoryRecorder && inventoryRecording)
        inventoryRecorder->record(
            InventoryEvents::firmwareUpdate(uploadUnitSerial, update, program()),
            update.packageFile);
}

void Configurator::recordFactoryDefaultsInInventory()
{
    recordInInventory(
        InventoryEvents::factoryDefaults(shownUnit(), usbd->protocolVersion, program()));
}
