// Loading a unit: the query sequence run when a unit attaches, each reply
// shown in the unit's controls, and the load's record for the inventory.
#include "ui/loadsequence.h"

#include "device/inventoryrecorder.h"
#include "device/trxcommand.h"
#include "device/trxdecode.h"
#include "device/trxdisplay.h"
#include "device/trxtables.h"
#include "ui/frequencymasktable.h"
#include "ui/prompt.h"
#include "usbd/usbd.h"

#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>

namespace {
constexpr int BannerWidth = 55;
constexpr int LiveDataProtocol = 2;
const char *const NoPowerEntry = "-";
} // namespace

LoadSequence::LoadSequence(ConnectionPanel &panel)
    : panel(panel), ui(panel.ui), masks(panel.masks), usbd(panel.usbd), trxUnit(panel.trxUnit)
{ }

// One step's status line and query, as every query of the window runs, and
// the shared decoding of its reply into the unit.
bool LoadSequence::runLoadStep(LoadStep step)
{
    emit panel.statusMessage(ConnectionPanel::tr(loadStepStatusText(step)));
    if (!panel.runCommand(loadStepCommand(step)))
        return false;
    decodeLoadReply(step, usbd->dmxInBuffer, usbd->protocolVersion, trxUnit);
    return true;
}

void LoadSequence::run()
{
    const QString stars(BannerWidth, QLatin1Char('*'));
    qDebug().noquote() << stars;
    qDebug() << "  Protocol version" << usbd->protocolVersion << "found";
    qDebug().noquote() << stars;

    if (usbd->protocolVersion == 0) {
        loadLegacyMask24();
    } else {
        // The query order is the one the command-line tool's load follows too.
        // The window's part of each step of the load order the command-line
        // tool follows too.
        const auto loadStep = [this](LoadStep step) {
            switch (step) {
            case LoadStep::DeviceInfo:
                return loadDeviceInfo();
            case LoadStep::Capabilities:
                return loadCapabilities();
            case LoadStep::DeviceLabel:
                return loadDeviceLabel();
            case LoadStep::Mask24:
                return loadMask24();
            case LoadStep::Mask58:
                return loadMask58();
            case LoadStep::RadioId:
                return loadRadioId();
            case LoadStep::Settings:
                return loadSettings();
            case LoadStep::AdaptiveMask:
                break;
            }
            return loadAdaptiveMask();
        };
        for (LoadStep step : loadSequence()) {
            if (!loadStep(step))
                return;
        }
        ui.deployDefaultFlexButton->setEnabled(true);
        ui.deployDefaultPin10->setEnabled(true);
        ui.saveDebugData->setEnabled(true);
    }
    finishLoad();
}

// A unit of the K7/K8 era sends its 2.4 GHz mask and power in the frame the
// link read when it attached; nothing is asked.
void LoadSequence::loadLegacyMask24()
{
    emit panel.statusMessage(ConnectionPanel::tr("Loading Device..."));
    // The unit reports no model: keep the era's name that the protocol state
    // showed before the reset blanked it.
    ui.trxModel->setText(ConnectionPanel::tr("K7/K8"));
    decodeLegacyAttachFrame(usbd->dmxInBuffer, trxUnit);
    masks.mask24.loadAndShow(trxUnit.mask24);
    ui.outputPower24->clear();
    ui.outputPower24->addItems(powerLevels24(0));
    ui.outputPower24->setCurrentIndex(trxUnit.settings.outputPower24);
    enableMask24Controls();
}

bool LoadSequence::loadDeviceInfo()
{
    if (!runLoadStep(LoadStep::DeviceInfo))
        return false;
    const TrxIdentity &identity = trxUnit.identity;
    ui.trxSerial->setText(serialNumberText(identity.serialNumber));
    ui.trxMCU->setText(hexWordText(identity.mcuSignature));
    ui.trxCode->setText(hexWordText(identity.codeId));
    ui.trxVersion->setText(versionText(identity.firmwareVersion));
    ui.trxBootloader->setText(bootloaderVersionText(identity.bootloaderVersion));
    ui.trxHWVersion->setText(QString::number(identity.hardwareVersion));
    ui.statusRavix->setText(identity.modelName);
    ui.trxModel->setText(identity.modelName);
    qDebug() << "Configurator: loadRavix: Model:" << identity.modelName;
    for (QWidget *value : { ui.trxBootloader, ui.trxCode, ui.trxMCU, ui.trxModel, ui.trxSerial,
             ui.trxVersion, ui.trxHWVersion })
        value->setEnabled(true);

    if (firmwareUpdateAvailable(identity.firmwareVersion))
        ui.statusRavix->setText(
            ui.statusRavix->text() + QLatin1Char(' ') + ConnectionPanel::tr("Update available!"));
    return true;
}

bool LoadSequence::loadCapabilities()
{
    if (!runLoadStep(LoadStep::Capabilities))
        return false;
    ui.addonVersion->setText(trxUnit.capabilities.hasAddonBoard
            ? addonBoardText(trxUnit.identity.addonBoardCode)
            : QString::fromLatin1(NoPowerEntry));
    ui.addonVersion->setEnabled(true);
    return true;
}

bool LoadSequence::loadDeviceLabel()
{
    if (!loadStepApplies(LoadStep::DeviceLabel, trxUnit.capabilities))
        return true;
    if (!runLoadStep(LoadStep::DeviceLabel))
        return false;
    qDebug() << "Configurator: loadRavix: Device label:" << decodeRawDeviceLabel(usbd->dmxInBuffer);
    ui.deviceLabel->setText(trxUnit.settings.deviceLabel);
    ui.deviceLabel->setEnabled(true);
    return true;
}

bool LoadSequence::loadMask24()
{
    if (!loadStepApplies(LoadStep::Mask24, trxUnit.capabilities))
        return true;
    if (!runLoadStep(LoadStep::Mask24))
        return false;
    masks.mask24.loadAndShow(trxUnit.mask24);
    ui.outputPower24->clear();
    ui.outputPower24->addItems(powerLevels24(usbd->protocolVersion));
    ui.outputPower24->setCurrentIndex(trxUnit.settings.outputPower24);
    enableMask24Controls();
    return true;
}

bool LoadSequence::loadMask58()
{
    ui.outputPower58->clear();
    if (!loadStepApplies(LoadStep::Mask58, trxUnit.capabilities)) {
        ui.outputPower58->addItems(noPowerLevels());
        return true;
    }
    if (!runLoadStep(LoadStep::Mask58))
        return false;
    masks.mask58.loadAndShow(trxUnit.mask58);
    ui.outputPower58->addItems(powerLevels58());
    ui.outputPower58->setCurrentIndex(trxUnit.settings.outputPower58);
    enableMask58Controls();
    return true;
}

bool LoadSequence::loadRadioId()
{
    if (!loadStepApplies(LoadStep::RadioId, trxUnit.capabilities))
        return true;
    if (!runLoadStep(LoadStep::RadioId))
        return false;
    // Shown only: the radio id cannot be written.
    ui.radioID->setText(hexWordText(trxUnit.settings.radioId));
    return true;
}

bool LoadSequence::loadSettings()
{
    if (!runLoadStep(LoadStep::Settings))
        return false;
    const TrxCapabilities &capabilities = trxUnit.capabilities;
    const TrxSettings &settings = trxUnit.settings;

    ui.radioMode->clear();
    if (capabilities.has24GHz) {
        ui.radioMode->addItems(radioModeList(capabilities, usbd->protocolVersion));
        // A mode byte outside the known modes shows no item.
        ui.radioMode->setCurrentIndex(settings.radioMode);
        ui.radioMode->setEnabled(true);
    }

    ui.direction->clear();
    ui.direction->addItems(directionList());
    // Protocols other than 1 and 2 give no direction in the reply.
    if (settings.direction >= 0)
        ui.direction->setCurrentIndex(settings.direction);
    ui.direction->setEnabled(true);

    ui.adaptiveHopping->setCurrentIndex(settings.adaptiveHopping);
    ui.adaptiveHopping->setEnabled(true);

    ui.enableRDM->setCurrentIndex(settings.downstreamRdm);
    ui.enableRDM->setEnabled(capabilities.hasDownstreamRdm);
    ui.enable58->setCurrentIndex(settings.enable58GHz);
    ui.enable58->setEnabled(capabilities.hasEnable58Setting);
    return true;
}

bool LoadSequence::loadAdaptiveMask()
{
    if (!loadStepApplies(LoadStep::AdaptiveMask, trxUnit.capabilities))
        return true;
    // Decoding keeps the mask only for the band whose repeater mode runs.
    trxUnit.adaptiveMask24.clear();
    trxUnit.adaptiveMask58.clear();
    if (!runLoadStep(LoadStep::AdaptiveMask))
        return false;
    if (!trxUnit.adaptiveMask24.isEmpty())
        masks.adaptiveMask24.loadAndShow(trxUnit.adaptiveMask24);
    else if (!trxUnit.adaptiveMask58.isEmpty())
        masks.adaptiveMask58.loadAndShow(trxUnit.adaptiveMask58);
    return true;
}

void LoadSequence::finishLoad()
{
    if (!dongleReadsHopTable(usbd->dongleVersionMajor)) {
        ui.hopTable->setPlainText(ConnectionPanel::tr("You need a newer dongle version."));
    } else {
        if (panel.disconnectRequested()) {
            panel.cancelCommand();
            return;
        }
        if (!loadHopTable())
            return;
    }

    ui.storeAndDisconnect->setEnabled(true);
    // The load's own control changes queued items; none of them is a user edit.
    panel.host->clearUnstoredEdits();
    emit panel.statusMessage(ConnectionPanel::tr("Load Complete!"));
    usbd->liveDataEnabled = 1;
    recordLoad();

    if (usbd->protocolVersion == LiveDataProtocol) {
        ui.uptime->setEnabled(true);
        panel.onLinkThread([this] { return usbd->runDmxCommand(CmdStartLiveData); });
    }
}

// The two hop-table commands bypass runCommand, so their failures are
// reported here.
bool LoadSequence::loadHopTable()
{
    // Units of the K7/K8 era are not asked for capabilities: every one of them
    // is asked for its hop table with the older command.
    const int protocol = usbd->protocolVersion;
    if (!loadReadsHopTable(protocol, trxUnit.capabilities))
        return true;

    emit panel.statusMessage(ConnectionPanel::tr("Getting Hop Table..."));
    QString failure;
    const int reply = panel.onLinkThread(
        [this, protocol] { return usbd->runDmxCommand(hopTableCommand(protocol)); });
    // A click on the connect button while the table was read ends the load too.
    if (panel.disconnectRequested()) {
        panel.cancelCommand();
        return false;
    }
    if (!usbd->isDongleAnswering()) {
        panel.reportCommandFailure(UnitLink::dongleSilentText());
        return false;
    }
    switch (hopTableOutcome(protocol, reply)) {
    case HopTableOutcome::UnknownError:
        failure = ConnectionPanel::tr("Unknown error!");
        break;
    case HopTableOutcome::Timeout:
        failure = ConnectionPanel::tr("Timeout!\r\nMake sure all cables are connected!");
        break;
    case HopTableOutcome::ChecksumMismatch:
        failure = ConnectionPanel::tr("Checksum mismatch!");
        break;
    case HopTableOutcome::Read:
        break;
    }
    if (!failure.isEmpty()) {
        panel.prompt->information(
            panel.window, ConnectionPanel::tr("Communication error!"), failure);
        panel.disableConfigGUI();
        panel.switchDmxOff();
        return false;
    }

    ui.hopTable->setEnabled(true);
    qDebug() << "Kestrel: Populating Hop Table";
    trxUnit.hopTable = decodeHopTable(usbd->dmxInBuffer);
    for (const QString &line : hopTableLines(trxUnit.hopTable))
        ui.hopTable->appendPlainText(line);
    // The view scrolls to its cursor when its tab is shown: put the cursor on
    // the first entry too, not only the scroll bar, which a hidden view ignores.
    ui.hopTable->moveCursor(QTextCursor::Start);
    ui.hopTable->verticalScrollBar()->setValue(ui.hopTable->verticalScrollBar()->minimum());
    return true;
}

void LoadSequence::enableMask24Controls()
{
    const QList<QWidget *> controls { ui.outputPower24, ui.clear24, ui.maskEven24, ui.maskOdd24,
        ui.applyEU24, ui.applyFCC24, ui.mask24ch1, ui.mask24ch6, ui.mask24ch11 };
    for (QWidget *control : controls)
        control->setEnabled(true);
}

void LoadSequence::enableMask58Controls()
{
    const QList<QWidget *> controls { ui.outputPower58, ui.clear58, ui.maskEven58, ui.maskOdd58,
        ui.applyEU58, ui.applyFCC58 };
    for (QWidget *control : controls)
        control->setEnabled(true);
}

void LoadSequence::recordLoad()
{
    const QString serial
        = usbd->protocolVersion >= 1 ? serialNumberText(trxUnit.identity.serialNumber) : QString();
    emit panel.connectedSerialChanged(serial);
    const QString dongleVersion = usbd->dongleVersionMajor < 0 ? QStringLiteral("Unknown")
                                                               : QStringLiteral("%1.%2.%3")
                                                                     .arg(usbd->dongleVersionMajor)
                                                                     .arg(usbd->dongleVersionMinor)
                                                                     .arg(usbd->dongleVersionBuild);
    emit panel.inventoryEvent(InventoryEvents::load(trxUnit, usbd->protocolVersion,
        { usbd->usbDongleType, dongleVersion }, QLatin1String(InventoryEvents::FromWindow)));
}
