// The unit inventory in the window: its tab, the file it records in, and
// whether it records. Recording runs on the recorder's thread.
#include "ui/inventorytab.h"

#include "device/inventoryrecorder.h"
#include "ui/inventorypanel.h"

#include <QSettings>
#include <QTabWidget>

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

} // namespace

InventoryTab::InventoryTab(Prompt *prompt, QTabWidget *tabs, QWidget *beforeTab, QObject *parent)
    : QObject(parent)
{
    inventoryPanel = new InventoryPanel(prompt, tabs);
    tabs->insertTab(tabs->indexOf(beforeTab), inventoryPanel, tr("Inventory"));
    connect(inventoryPanel, &InventoryPanel::fileChosen, this, [this](const QString &path) {
        keepSetting(FileKey, path);
        openInventory(path, true);
    });
    connect(inventoryPanel, &InventoryPanel::recordingSwitched, this, [this](bool on) {
        keepSetting(RecordKey, on);
        openInventory(inventoryRecorder ? inventoryRecorder->path() : inventoryFile(), on);
    });
}

QString InventoryTab::inventoryFile() const
{
    return setting(FileKey, InventoryDatabase::defaultPath()).toString();
}

void InventoryTab::start(bool allowed)
{
    inventoryAllowed = allowed;
    if (!allowed) {
        openInventory(QString(), false);
        return;
    }
    openInventory(inventoryFile(), setting(RecordKey, true).toBool());
}

void InventoryTab::openInventory(const QString &path, bool recording)
{
    inventoryPanel->setRecorder(nullptr, QString(), false);
    inventoryRecorder.reset();
    inventoryRecording = inventoryAllowed && recording;
    if (!inventoryAllowed || path.isEmpty())
        return;
    // Opened for reading even while recording is off, so the table shows.
    inventoryRecorder = std::make_unique<InventoryRecorder>(path);
    // Said once in the status box; recording never stops the window's work.
    connect(inventoryRecorder.get(), &InventoryRecorder::notice, this, &InventoryTab::statusMessage,
        Qt::QueuedConnection);
    inventoryPanel->setRecorder(inventoryRecorder.get(), path, inventoryRecording);
}

void InventoryTab::record(const InventoryEvent &event, const QString &packageFile)
{
    if (inventoryRecorder && inventoryRecording)
        inventoryRecorder->record(event, packageFile);
}

void InventoryTab::setConnectedSerial(const QString &serial)
{
    inventoryPanel->setConnectedSerial(serial);
}

InventoryTab::~InventoryTab() = default;
