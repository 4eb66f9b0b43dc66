// Loading a unit: the query sequence run when a unit attaches, the unload
// when it goes, the protocol state and the live uptime.
#include "ui/configurator.h"

#include "device/trxcommand.h"
#include "device/trxdecode.h"
#include "device/trxdisplay.h"
#include "device/trxtables.h"
#include "ui/prompt.h"
#include "ui_configurator.h"
#include "usbd/usbd.h"

#include <QDebug>
#include <QScrollBar>

namespace {
// Width of the star lines that frame the protocol message in the debug log.
constexpr int BannerWidth = 55;
// Dongle firmware of major 1 and older cannot read the hop table.
constexpr int LastDongleMajorWithoutHopTable = 1;
// The adaptive mask belongs to the band of the repeater mode the unit runs.
constexpr int RadioModeIndexAdaptive24 = 4;
constexpr int RadioModeIndexAdaptive58 = 5;
// Only units of this protocol are sent the live-data start command, and only for them is the
// uptime control enabled.
constexpr int LiveDataProtocol = 2;
// Used here as the add-on text of a unit without an add-on board.
const char *const NoPowerEntry = "-";
} // namespace

// Runs the query sequence for a newly attached unit. Protocol 0 takes only the legacy frame. Other
// protocols run the steps in order, and the && chain stops at the first step that returns false,
// leaving the deploy buttons disabled and skipping finishLoad. The order matters: identity must
// exist before the add-on text is set, capabilities gate the label, mask and radio-id steps, and
// the decoded radio mode picks the band of the adaptive mask.
void Configurator::loadRavix()
{
    resetConfigGUI();
    ui->connect->setText(tr("Disconnect"));
    ui->connect->setEnabled(true);
    // Cleared before the load so that a cancel left over from an earlier unit cannot stop this one
    // in finishLoad.
    cancelRequested = 0;
    // Nothing of a previous unit may decide what this one is asked.
    trxUnit = TrxUnit();

    const QString stars(BannerWidth, QLatin1Char('*'));
    qDebug().noquote() << stars;
    qDebug() << "  Protocol version" << usbd->protocolVersion << "found";
    qDebug().noquote() << stars;

    // Protocol 0 still reaches finishLoad, where its hop table may be read with the legacy
    // command.
    if (usbd->protocolVersion == 0) {
        loadLegacyMask24();
    } else {
        const bool loaded = loadDeviceInfo() && loadCapabilities() && loadDeviceLabel()
            && loadMask24() && loadMask58() && loadRadioId() && loadSettings()
            && loadAdaptiveMask();
        if (!loaded)
            return;
        ui->deployDefaultFlexButton->setEnabled(true);
        ui->deployDefaultPin10->setEnabled(true);
        ui->saveDebugData->setEnabled(true);
    }
    finishLoad();
}

// A unit of the K7/K8 era sends its 2.4 GHz mask and power in the frame the
// link read when it attached; nothing is asked.
void Configurator::loadLegacyMask24()
{
    addStatusMessage(tr("Loading Device..."));
    // The unit reports no model: keep the era's name that the protocol state
    // showed before the reset blanked it.
    ui->trxModel->setText(tr("K7/K8"));
    trxUnit.mask24 = decodeMask(usbd->dmxInBuffer);
    trxUnit.settings.outputPower24 = decodeMaskPower(usbd->dmxInBuffer);
    mask24.loadAndShow(trxUnit.mask24);
    ui->outputPower24->clear();
    // The protocol-0 level list is used so that the stored power index maps to that era's levels.
    ui->outputPower24->addItems(powerLevels24(0));
    ui->outputPower24->setCurrentIndex(trxUnit.settings.outputPower24);
    enableMask24Controls();
}

// Returns false when the command fails, which ends the load. On success it stores and shows each
// identity field, then appends an update note to the status when newer firmware exists.
bool Configurator::loadDeviceInfo()
{
    addStatusMessage(tr("Getting Device Info..."));
    if (!runCommand(CmdGetDeviceInfo))
        return false;
    // The assignment stores the decoded identity in trxUnit and binds the reference to that stored
    // copy, so later steps read the same values.
    const TrxIdentity &identity = trxUnit.identity = decodeDeviceInfo(usbd->dmxInBuffer);
    ui->trxSerial->setText(serialNumberText(identity.serialNumber));
    ui->trxMCU->setText(hexWordText(identity.mcuSignature));
    ui->trxCode->setText(hexWordText(identity.codeId));
    ui->trxVersion->setText(versionText(identity.firmwareVersion));
    ui->trxBootloader->setText(bootloaderVersionText(identity.bootloaderVersion));
    ui->trxHWVersion->setText(QString::number(identity.hardwareVersion));
    ui->statusRavix->setText(identity.modelName);
    ui->trxModel->setText(identity.modelName);
    qDebug() << "Configurator: loadRavix: Model:" << identity.modelName;
    for (QWidget *value : { ui->trxBootloader, ui->trxCode, ui->trxMCU, ui->trxModel, ui->trxSerial,
             ui->trxVersion, ui->trxHWVersion })
        value->setEnabled(true);

    if (firmwareUpdateAvailable(identity.firmwareVersion))
        ui->statusRavix->setText(
            ui->statusRavix->text() + QLatin1Char(' ') + tr("Update available!"));
    return true;
}

// Must run after loadDeviceInfo: the add-on text reads the identity's board code, and every later
// step tests the flags decoded here.
bool Configurator::loadCapabilities()
{
    addStatusMessage(tr("Getting Device Capabilities...."));
    if (!runCommand(CmdGetCapabilities))
        return false;
    trxUnit.capabilities = decodeCapabilities(usbd->dmxInBuffer);
    ui->addonVersion->setText(trxUnit.capabilities.hasAddonBoard
            ? addonBoardText(trxUnit.identity.addonBoardCode)
            : QString::fromLatin1(NoPowerEntry));
    ui->addonVersion->setEnabled(true);
    return true;
}

// A unit without a label is skipped with success so the chain continues; each capability-gated
// step follows this pattern.
bool Configurator::loadDeviceLabel()
{
    if (!trxUnit.capabilities.hasDeviceLabel)
        return true;
    addStatusMessage(tr("Getting Device Label..."));
    if (!runCommand(CmdGetDeviceLabel))
        return false;
    qDebug() << "Configurator: loadRavix: Device label:" << decodeRawDeviceLabel(usbd->dmxInBuffer);
    trxUnit.settings.deviceLabel = decodeDeviceLabel(usbd->dmxInBuffer);
    ui->deviceLabel->setText(trxUnit.settings.deviceLabel);
    ui->deviceLabel->setEnabled(true);
    return true;
}

bool Configurator::loadMask24()
{
    if (!trxUnit.capabilities.has24GHz)
        return true;
    addStatusMessage(tr("Getting 2.4GHz Mask..."));
    if (!runCommand(CmdGetMask24))
        return false;
    trxUnit.mask24 = decodeMask(usbd->dmxInBuffer);
    trxUnit.settings.outputPower24 = decodeMaskPower(usbd->dmxInBuffer);
    mask24.loadAndShow(trxUnit.mask24);
    ui->outputPower24->clear();
    ui->outputPower24->addItems(powerLevels24(usbd->protocolVersion));
    ui->outputPower24->setCurrentIndex(trxUnit.settings.outputPower24);
    enableMask24Controls();
    return true;
}

// The power list is cleared before the capability test, so a unit without the band shows the
// no-power list instead of the levels of an earlier unit.
bool Configurator::loadMask58()
{
    ui->outputPower58->clear();
    if (!trxUnit.capabilities.has58GHz) {
        ui->outputPower58->addItems(noPowerLevels());
        return true;
    }
    addStatusMessage(tr("Getting 5.8GHz Mask..."));
    if (!runCommand(CmdGetMask58))
        return false;
    trxUnit.mask58 = decodeMask(usbd->dmxInBuffer);
    trxUnit.settings.outputPower58 = decodeMaskPower(usbd->dmxInBuffer);
    mask58.loadAndShow(trxUnit.mask58);
    ui->outputPower58->addItems(powerLevels58());
    ui->outputPower58->setCurrentIndex(trxUnit.settings.outputPower58);
    enableMask58Controls();
    return true;
}

bool Configurator::loadRadioId()
{
    if (!trxUnit.capabilities.hasRadioId)
        return true;
    addStatusMessage(tr("Getting Radio Id..."));
    if (!runCommand(CmdGetRadioId))
        return false;
    // Shown only: the radio id cannot be written.
    trxUnit.settings.radioId = decodeRadioId(usbd->dmxInBuffer);
    ui->radioID->setText(hexWordText(trxUnit.settings.radioId));
    return true;
}

// Decoding needs the protocol and the capabilities, so this step must follow loadCapabilities; the
// decoded values then select items in the combo boxes.
bool Configurator::loadSettings()
{
    addStatusMessage(tr("Getting Device Settings"));
    if (!runCommand(CmdGetSettings))
        return false;
    const TrxCapabilities &capabilities = trxUnit.capabilities;
    TrxSettings &settings = trxUnit.settings;
    decodeSettings(usbd->dmxInBuffer, usbd->protocolVersion, capabilities, settings);

    ui->radioMode->clear();
    if (capabilities.has24GHz) {
        ui->radioMode->addItems(radioModeList(capabilities, usbd->protocolVersion));
        // A mode byte outside the known modes shows no item.
        ui->radioMode->setCurrentIndex(settings.radioMode);
        ui->radioMode->setEnabled(true);
    }

    ui->direction->clear();
    ui->direction->addItems(directionList());
    // Protocols other than 1 and 2 give no direction in the reply.
    if (settings.direction >= 0)
        ui->direction->setCurrentIndex(settings.direction);
    ui->direction->setEnabled(true);

    // A negative value leaves the combo box with no current item, as QComboBox treats -1.
    ui->adaptiveHopping->setCurrentIndex(settings.adaptiveHopping);
    ui->adaptiveHopping->setEnabled(true);

    ui->enableRDM->setCurrentIndex(settings.downstreamRdm);
    // The RDM and 5.8 GHz selections are set even when the capability is missing, but those
    // controls then stay disabled.
    ui->enableRDM->setEnabled(capabilities.hasDownstreamRdm);
    ui->enable58->setCurrentIndex(settings.enable58GHz);
    ui->enable58->setEnabled(capabilities.hasEnable58Setting);
    return true;
}

// The reply carries one mask without naming its band, so the radio mode decides. Index 4 stores it
// as the 2.4 GHz adaptive mask, index 5 as the 5.8 GHz one, and any other mode drops it.
bool Configurator::loadAdaptiveMask()
{
    if (!trxUnit.capabilities.hasAdaptiveMask)
        return true;
    addStatusMessage(tr("Getting Adaptive Mask..."));
    if (!runCommand(CmdGetAdaptiveMask))
        return false;
    const QByteArray adaptiveMask = decodeMask(usbd->dmxInBuffer);
    if (trxUnit.settings.radioMode == RadioModeIndexAdaptive24) {
        trxUnit.adaptiveMask24 = adaptiveMask;
        adaptiveMask24.loadAndShow(adaptiveMask);
    } else if (trxUnit.settings.radioMode == RadioModeIndexAdaptive58) {
        trxUnit.adaptiveMask58 = adaptiveMask;
        adaptiveMask58.loadAndShow(adaptiveMask);
    }
    return true;
}

// Reads the hop table when the dongle can, then enables storing, clears the deploy list and starts
// live data. A dongle of major 1 or older skips the table with a note and the load still
// completes. A cancel or a failed table read stops before anything is enabled.
void Configurator::finishLoad()
{
    if (usbd->dongleVersionMajor <= LastDongleMajorWithoutHopTable) {
        ui->hopTable->setPlainText(tr("You need a newer dongle version."));
    } else {
        if (cancelRequested) {
            // On cancel the link is switched off and the load ends without reaching the Load
            // Complete state.
            usbd->dmxOff();
            return;
        }
        if (!loadHopTable())
            return;
    }

    ui->storeAndDisconnect->setEnabled(true);
    // The load's own control changes queued items; none of them is a user edit.
    deployListClear();
    addStatusMessage(tr("Load Complete!"));
    usbd->liveDataEnabled = 1;

    if (usbd->protocolVersion == LiveDataProtocol) {
        ui->uptime->setEnabled(true);
        usbd->runDmxCommand(CmdStartLiveData);
    }
}

// The two hop-table commands bypass runCommand, so their failures are
// reported here.
bool Configurator::loadHopTable()
{
    // Units of the K7/K8 era are not asked for capabilities: every one of them
    // is asked for its hop table with the older command.
    const bool legacy = usbd->protocolVersion == 0;
    // A modern unit without the capability is skipped and the load goes on; a protocol-0 unit is
    // always asked.
    if (!legacy && !trxUnit.capabilities.hasHopTable)
        return true;

    addStatusMessage(tr("Getting Hop Table..."));
    const int command = legacy ? CmdGetHopTableLegacy : CmdGetHopTable;
    // For the modern command, anything but its own echo, timeouts included, is reported as a
    // checksum mismatch; for the legacy command only 0 and NoReply count as failures.
    const int result = usbd->runDmxCommand(command);
    QString failure;
    if (legacy) {
        // An older unit need not echo the command, but a missing reply is a failure.
        if (result == 0)
            failure = tr("Unknown error!");
        else if (result == CommandPacket::NoReply)
            failure = tr("Timeout!\r\nMake sure all cables are connected!");
    } else if (result != CmdGetHopTable) {
        failure = tr("Checksum mismatch!");
    }
    // On failure the user is told, the controls are disabled and the link is switched off;
    // returning false makes finishLoad stop before the load completes.
    if (!failure.isEmpty()) {
        prompt->information(this, tr("Communication error!"), failure);
        disableConfigGUI();
        usbd->dmxOff();
        return false;
    }

    ui->hopTable->setEnabled(true);
    qDebug() << "Kestrel: Populating Hop Table";
    trxUnit.hopTable = decodeHopTable(usbd->dmxInBuffer);
    for (const QString &line : hopTableLines(trxUnit.hopTable))
        ui->hopTable->appendPlainText(line);
    // Scrolls back to the top after the lines are appended, so the table reads from its first
    // line.
    ui->hopTable->verticalScrollBar()->setValue(ui->hopTable->verticalScrollBar()->minimum());
    return true;
}

void Configurator::enableMask24Controls()
{
    const QList<QWidget *> controls { ui->outputPower24, ui->clear24, ui->maskEven24, ui->maskOdd24,
        ui->applyEU24, ui->applyFCC24, ui->mask24ch1, ui->mask24ch6, ui->mask24ch11 };
    for (QWidget *control : controls)
        control->setEnabled(true);
}

void Configurator::enableMask58Controls()
{
    const QList<QWidget *> controls { ui->outputPower58, ui->clear58, ui->maskEven58, ui->maskOdd58,
        ui->applyEU58, ui->applyFCC58 };
    for (QWidget *control : controls)
        control->setEnabled(true);
}

// Clears the pending deploy items before disabling the controls, so no edit queued for the removed
// unit remains, then shows the dongle version again.
void Configurator::unloadRavix()
{
    deployListClear();
    disableConfigGUI();
    showDongleVersion();
}

// A version of -1 means the unit is gone: the status resets and auto-reboot support is cleared.
// Version 0 shows the K7/K8 era with an update note and no reboot label; any higher version shows
// K8X and the auto-reboot note.
void Configurator::showProtocolVersion(int version)
{
    if (version == -1) {
        ui->statusRavix->setText(tr("Ravix: Disconnected"));
        ui->connect->setText(tr("Connect"));
        addStatusMessage(tr("Ravix Disconnected"));
        trxUnit.capabilities.supportsAutoReboot = false;
        ui->updaterAutorebootLabel->clear();
        return;
    }
    addStatusMessage(tr("Ravix Connected, v%1").arg(version));
    if (version == 0) {
        ui->statusRavix->setText(tr("Ravix: K7/K8 [Update available]"));
        ui->trxModel->setText(tr("K7/K8"));
        ui->updaterAutorebootLabel->clear();
    } else {
        ui->statusRavix->setText(tr("Ravix: %1").arg(QStringLiteral("K8X")));
        ui->updaterAutorebootLabel->setText(tr("Device supports automatic reboot."));
    }
}

// Decodes the uptime from the live-data frame in dmxInBuffer, stores it in trxUnit and shows it.
void Configurator::updateLiveData()
{
    trxUnit.uptimeSeconds = decodeUptime(usbd->dmxInBuffer);
    ui->uptime->setText(uptimeText(trxUnit.uptimeSeconds));
}

// The :: prefix calls the global function; without it the call would resolve to this member and
// recurse.
QString Configurator::getModelFromSignature(QString signature)
{
    return ::getModelFromSignature(signature);
}
