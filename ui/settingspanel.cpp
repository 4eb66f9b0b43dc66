// Writing settings to the unit: the edit controls, deploy, Store and
// Disconnect, factory defaults.
#include "ui/settingspanel.h"

#include "device/deployitem.h"
#include "device/inventoryrecorder.h"
#include "device/trxcommand.h"
#include "device/unitwriter.h"
#include "ui/controllock.h"
#include "ui/frequencymasktable.h"
#include "ui/prompt.h"
#include "ui/unitlink.h"
#include "usbd/clock.h"
#include "usbd/usbd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The unit needs time to take each set-command before the next one.
constexpr int pauseBetweenItemsMs = UnitWriter::PauseBetweenItemsMs;

// Factory defaults: the second-highest power, K8 compatibility, adaptive
// hopping and downstream RDM on, the label "Ravix".
constexpr int defaultPowerIndex = 1;
constexpr int defaultRadioModeIndex = 1;
constexpr int defaultOnIndex = 1;
const char *const defaultDeviceLabel = "Ravix";

constexpr int directionTransmitter = 0;
constexpr int directionSetByPin10 = 2;

} // namespace

SettingsPanel::SettingsPanel(const Widgets &widgets, FrequencyMaskTable &mask24,
    FrequencyMaskTable &mask58, Usbd *usbd, Prompt *prompt, Clock *clock, UnitLink *link,
    QWidget *window)
    : QObject(window),
      ui(widgets),
      mask24(mask24),
      mask58(mask58),
      usbd(usbd),
      prompt(prompt),
      clock(clock),
      link(link),
      window(window)
{
    connectEditControls();
}

SettingsPanel::~SettingsPanel() = default;

void SettingsPanel::connectEditControls()
{
    // Each settings control queues the group it belongs to.
    const auto queues = [this](QComboBox *control, int item) {
        connect(control, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this, item] { deployListAppend(item); });
    };
    for (QComboBox *control :
        { ui.direction, ui.radioMode, ui.adaptiveHopping, ui.enableRDM, ui.enable58 })
        queues(control, DeploySettings);
    connect(ui.deviceLabel, &QLineEdit::textChanged, this,
        [this] { deployListAppend(DeployDeviceLabel); });
    queues(ui.outputPower24, DeployMask24);
    queues(ui.outputPower58, DeployMask58);

    connect(ui.storeAndDisconnect, &QPushButton::clicked, this,
        [this] { storeSettings(StoreEnd::Disconnect); });
    connect(ui.deployDefaultFlexButton, &QPushButton::clicked, this,
        [this] { deployDefaults(directionTransmitter); });
    connect(ui.deployDefaultPin10, &QPushButton::clicked, this,
        [this] { deployDefaults(directionSetByPin10); });
}

// The settings as the controls show them, over the bytes last read from the unit.
TrxSettings SettingsPanel::settingsToDeploy() const
{
    TrxSettings settings = link->loadedUnit().settings;
    settings.direction = ui.direction->currentIndex();
    settings.radioMode = ui.radioMode->currentIndex();
    settings.adaptiveHopping = ui.adaptiveHopping->currentIndex();
    settings.downstreamRdm = ui.enableRDM->currentIndex();
    settings.enable58GHz = ui.enable58->currentIndex();
    return settings;
}

int SettingsPanel::deploy(int mode)
{
    qDebug() << "Configurator: deploy command" << mode;

    // The values the controls show, laid by the same packet builder the
    // command-line tool uses.
    TrxUnit values = link->loadedUnit();
    values.settings = settingsToDeploy();
    switch (mode) {
    case DeployMask24:
        mask24.packMask();
        values.mask24 = mask24.maskBytes();
        values.settings.outputPower24 = ui.outputPower24->currentIndex();
        break;
    case DeployMask58:
        mask58.packMask();
        values.mask58 = mask58.maskBytes();
        values.settings.outputPower58 = ui.outputPower58->currentIndex();
        break;
    case DeployDeviceLabel:
        values.settings.deviceLabel = ui.deviceLabel->text();
        break;
    default:
        break;
    }
    if (!layDeployItem(usbd->packetBuffer, mode, values, usbd->protocolVersion)) {
        // No other group has a packet; nothing is sent.
        qDebug() << "Configurator: deploy: no such item" << mode;
        return 0;
    }

    // Units below protocol 1 take packets without checksum, one at a time.
    const bool legacy = usbd->protocolVersion < 1;
    if (!legacy)
        emit statusMessage(tr(deployItemName(mode)) + tr(" sent to device."));
    link->onLinkThread([this] {
        sendDeployedPacket(usbd);
        return 0;
    });
    if (!legacy)
        return 0;
    prompt->information(window, tr("Configuration deployed"),
        tr("<h2>Configuration deployed</h2>")
            + tr("The configuration has now been transferred to the Ravix unit."));
    return 0;
}

bool SettingsPanel::storeSettings(StoreEnd end)
{
    if (link->linkBusy() || !link->checkDongleAnswers())
        return false;
    SequenceScope sequence(*link);
    // An edit made while the store runs would be neither written nor kept:
    // nothing can be edited until the store has ended.
    storeLock = std::make_unique<ControlLock>(ui.editControls);
    struct Unlock
    {
        std::unique_ptr<ControlLock> &lock;
        ~Unlock() { lock.reset(); }
    } unlock { storeLock };

    emit statusMessage(tr("Storing settings..."));
    qDebug() << "--- Deploying: ---";
    const QList<int> items = deployList;
    // What the unit is to hold afterwards: the controls, which stay as they are.
    const TrxUnit meant = shownUnit();
    for (int item : items) {
        // The user disconnected during the store: nothing more is written.
        if (link->disconnectRequested()) {
            deployListClear();
            link->cancelCommand();
            return false;
        }
        // The edits stay queued, so the store can be tried again.
        if (!usbd->isDongleAnswering()) {
            reportStoreFailure(items, UnitLink::dongleSilentText());
            return false;
        }
        qDebug() << item;
        deploy(item);
        link->onLinkThread([this] {
            clock->sleepMs(pauseBetweenItemsMs);
            return 0;
        });
    }

    if (usbd->protocolVersion >= 1) {
        // Nothing is stored until the unit confirms command 40. The edits and
        // the list stay, so the user can store again.
        const QString failure = storeCommandFailure();
        if (!failure.isEmpty()) {
            reportStoreFailure(items, failure);
            return false;
        }
        if (!verifyStore(items, meant))
            return false;
    } else {
        if (!items.isEmpty())
            emit statusMessage(tr("Units of the K7/K8 era cannot be read back: the settings sent "
                                  "are not verified."));
        recordStore(QString());
    }
    deployListClear();
    if (end == StoreEnd::StayConnected)
        return true;
    // The unit goes: its controls stay locked until the next load.
    storeLock->keepLocked();
    link->letUnitGo();
    return true;
}

void SettingsPanel::keepEditsLocked()
{
    if (storeLock)
        storeLock->keepLocked();
}

void SettingsPanel::deployDefaults(int direction)
{
    if (link->linkBusy())
        return;
    ui.direction->setCurrentIndex(direction);
    restoreFactoryDefaults();
}

void SettingsPanel::restoreFactoryDefaults()
{
    if (link->linkBusy())
        return;
    SequenceScope sequence(*link);
    emit statusMessage(tr("Restoring Factory Settings..."));

    // A disconnect asked for meanwhile ends the sequence between two packets;
    // the sequence's end lets the unit go.
    ui.clear24->click();
    ui.applyEU24->click();
    ui.outputPower24->setCurrentIndex(defaultPowerIndex);
    deploy(DeployMask24);

    if (link->loadedUnit().capabilities.has58GHz && !link->disconnectRequested()) {
        ui.clear58->click();
        ui.applyEU58->click();
        ui.outputPower58->setCurrentIndex(defaultPowerIndex);
        deploy(DeployMask58);
    }
    if (link->disconnectRequested())
        return;

    // The direction is the one the calling button chose; enable58 stays.
    ui.radioMode->setCurrentIndex(defaultRadioModeIndex);
    ui.adaptiveHopping->setCurrentIndex(defaultOnIndex);
    ui.enableRDM->setCurrentIndex(defaultOnIndex);
    deploy(DeploySettings);
    if (link->disconnectRequested())
        return;

    ui.deviceLabel->setText(QLatin1String(defaultDeviceLabel));
    deploy(DeployDeviceLabel);
    if (link->disconnectRequested())
        return;

    emit statusMessage(
        tr("Factory Settings Restored. Click [Store and Disconnect] to save permanently!"));
    emit inventoryEvent(InventoryEvents::factoryDefaults(
        shownUnit(), usbd->protocolVersion, QLatin1String(InventoryEvents::FromWindow)));
}

void SettingsPanel::recordStore(const QString &failure, const TrxUnit *readBack, bool verified)
{
    InventoryStore store;
    store.before = link->loadedUnit();
    store.meant = shownUnit();
    store.stored = failure.isEmpty();
    store.outcome = failure.isEmpty() ? tr("stored") : tr("not stored: %1").arg(failure);
    store.readBackKnown = readBack != nullptr;
    if (readBack) {
        store.readBack = *readBack;
        store.verification = verified ? InventoryStore::Verified : InventoryStore::Differs;
    }
    emit inventoryEvent(InventoryEvents::store(
        store, usbd->protocolVersion, QLatin1String(InventoryEvents::FromWindow)));
}
