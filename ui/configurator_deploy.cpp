// Writing settings to the unit: deploy, Store and Disconnect, factory defaults.
#include "ui/configurator.h"
#include "ui/maskpanel.h"

#include "device/deployitem.h"
#include "device/trxcommand.h"
#include "device/unitwriter.h"
#include "ui/controllock.h"
#include "ui/prompt.h"
#include "ui_configurator.h"
#include "usbd/clock.h"
#include "usbd/usbd.h"

#include <QDebug>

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

// The settings as the controls show them, over the bytes last read from the unit.
TrxSettings Configurator::settingsToDeploy() const
{
    TrxSettings settings = connection->loadedUnit().settings;
    settings.direction = ui->direction->currentIndex();
    settings.radioMode = ui->radioMode->currentIndex();
    settings.adaptiveHopping = ui->adaptiveHopping->currentIndex();
    settings.downstreamRdm = ui->enableRDM->currentIndex();
    settings.enable58GHz = ui->enable58->currentIndex();
    return settings;
}

int Configurator::deploy(int mode)
{
    qDebug() << "Configurator: deploy command" << mode;

    // The values the controls show, laid by the same packet builder the
    // command-line tool uses.
    TrxUnit values = connection->loadedUnit();
    values.settings = settingsToDeploy();
    switch (mode) {
    case DeployMask24:
        masks->mask24().packMask();
        values.mask24 = masks->mask24().maskBytes();
        values.settings.outputPower24 = ui->outputPower24->currentIndex();
        break;
    case DeployMask58:
        masks->mask58().packMask();
        values.mask58 = masks->mask58().maskBytes();
        values.settings.outputPower58 = ui->outputPower58->currentIndex();
        break;
    case DeployDeviceLabel:
        values.settings.deviceLabel = ui->deviceLabel->text();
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
        addStatusMessage(tr(deployItemName(mode)) + tr(" sent to device."));
    connection->onLinkThread([this] {
        sendDeployedPacket(usbd);
        return 0;
    });
    if (!legacy)
        return 0;
    prompt->information(this, tr("Configuration deployed"),
        tr("<h2>Configuration deployed</h2>")
            + tr("The configuration has now been transferred to the Ravix unit."));
    return 0;
}

void Configurator::on_storeAndDisconnect_clicked()
{
    storeSettings(StoreEnd::Disconnect);
}

QList<QWidget *> Configurator::unitEditControls() const
{
    return { ui->outputPower24, ui->clear24, ui->maskEven24, ui->maskOdd24, ui->applyEU24,
        ui->applyFCC24, ui->mask24ch1, ui->mask24ch6, ui->mask24ch11, ui->tableFreq24,
        ui->tableWifi24, ui->outputPower58, ui->clear58, ui->maskEven58, ui->maskOdd58,
        ui->applyEU58, ui->applyFCC58, ui->tableFreq58, ui->tableWifi58, ui->direction,
        ui->radioMode, ui->adaptiveHopping, ui->enableRDM, ui->enable58, ui->deviceLabel,
        ui->deployDefaultFlexButton, ui->deployDefaultPin10, ui->storeAndDisconnect,
        ui->applyProfile };
}

bool Configurator::storeSettings(StoreEnd end)
{
    if (connection->linkBusy() || !connection->checkDongleAnswers())
        return false;
    SequenceScope sequence(*connection);
    // An edit made while the store runs would be neither written nor kept:
    // nothing can be edited until the store has ended.
    storeLock = std::make_unique<ControlLock>(unitEditControls());
    struct Unlock
    {
        std::unique_ptr<ControlLock> &lock;
        ~Unlock() { lock.reset(); }
    } unlock { storeLock };

    addStatusMessage(tr("Storing settings..."));
    qDebug() << "--- Deploying: ---";
    const QList<int> items = deployList;
    // What the unit is to hold afterwards: the controls, which stay as they are.
    const TrxUnit meant = shownUnit();
    for (int item : items) {
        // The user disconnected during the store: nothing more is written.
        if (connection->disconnectRequested()) {
            deployListClear();
            connection->cancelCommand();
            return false;
        }
        // The edits stay queued, so the store can be tried again.
        if (!usbd->isDongleAnswering()) {
            reportStoreFailure(items, UnitLink::dongleSilentText());
            return false;
        }
        qDebug() << item;
        deploy(item);
        connection->onLinkThread([this] {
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
            addStatusMessage(tr("Units of the K7/K8 era cannot be read back: the settings sent "
                                "are not verified."));
        recordStoreInInventory(QString());
    }
    deployListClear();
    if (end == StoreEnd::StayConnected)
        return true;
    // The unit goes: its controls stay locked until the next load.
    storeLock->keepLocked();
    connection->letUnitGo();
    return true;
}

void Configurator::restoreFactoryDefaults()
{
    if (connection->linkBusy())
        return;
    SequenceScope sequence(*connection);
    addStatusMessage(tr("Restoring Factory Settings..."));

    // A disconnect asked for meanwhile ends the sequence between two packets;
    // the sequence's end lets the unit go.
    ui->clear24->click();
    ui->applyEU24->click();
    ui->outputPower24->setCurrentIndex(defaultPowerIndex);
    deploy(DeployMask24);

    if (connection->loadedUnit().capabilities.has58GHz && !connection->disconnectRequested()) {
        ui->clear58->click();
        ui->applyEU58->click();
        ui->outputPower58->setCurrentIndex(defaultPowerIndex);
        deploy(DeployMask58);
    }
    if (connection->disconnectRequested())
        return;

    // The direction is the one the calling button chose; enable58 stays.
    ui->radioMode->setCurrentIndex(defaultRadioModeIndex);
    ui->adaptiveHopping->setCurrentIndex(defaultOnIndex);
    ui->enableRDM->setCurrentIndex(defaultOnIndex);
    deploy(DeploySettings);
    if (connection->disconnectRequested())
        return;

    ui->deviceLabel->setText(QLatin1String(defaultDeviceLabel));
    deploy(DeployDeviceLabel);
    if (connection->disconnectRequested())
        return;

    addStatusMessage(
        tr("Factory Settings Restored. Click [Store and Disconnect] to save permanently!"));
    recordFactoryDefaultsInInventory();
}

void Configurator::on_deployDefaultFlexButton_clicked()
{
    if (connection->linkBusy())
        return;
    ui->direction->setCurrentIndex(directionTransmitter);
    restoreFactoryDefaults();
}

void Configurator::on_deployDefaultPin10_clicked()
{
    if (connection->linkBusy())
        return;
    ui->direction->setCurrentIndex(directionSetByPin10);
    restoreFactoryDefaults();
}

void Configurator::on_direction_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    deployListAppend(DeploySettings);
}

void Configurator::on_radioMode_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    deployListAppend(DeploySettings);
}

void Configurator::on_adaptiveHopping_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    deployListAppend(DeploySettings);
}

void Configurator::on_enableRDM_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    deployListAppend(DeploySettings);
}

void Configurator::on_enable58_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    deployListAppend(DeploySettings);
}

void Configurator::on_deviceLabel_textChanged(QString text)
{
    Q_UNUSED(text)
    deployListAppend(DeployDeviceLabel);
}

void Configurator::on_outputPower24_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    deployListAppend(DeployMask24);
}

void Configurator::on_outputPower58_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    deployListAppend(DeployMask58);
}
