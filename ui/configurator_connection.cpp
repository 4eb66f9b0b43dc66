// Connection control: the connect button, the command wrapper with its
// failure boxes, locking and blanking the unit controls, and the dongle status.
#include "ui/configurator.h"

#include "app/programversion.h"
#include "ui/prompt.h"
#include "ui_configurator.h"
#include "usbd/dongleversion.h"
#include "usbd/usbd.h"

#include <QDebug>

namespace {
// A dongle version major of -1 is read as "no dongle": showDongleVersion then shows the dongle as
// disconnected.
constexpr int Unknown = -1;
// The text every version and unit label shows while its value is unknown.
const char *const NoValue = "-";
} // namespace

// The click has three outcomes: with a unit attached it disconnects; with the dongle open and the
// button reading "Connect" it starts connecting; otherwise, while still connecting, it stops. With
// no unit and no open dongle it does nothing.
void Configurator::on_connect_clicked()
{
    if (usbd->isUnitAttached()) {
        // When the unstored edits are not settled, the unit stays connected and nothing else
        // changes.
        if (!settleUnstoredEdits(tr("disconnecting"), true))
            return;
        usbd->dmxOff();
        ui->connect->setText(tr("Connect"));
        disableConfigGUI();
        addStatusMessage(tr("Disconnecting..."));
        // Set after the link is switched off, so a runCommand still waiting on its reply sees it
        // on return and cancels.
        cancelRequested = 1;
        return;
    }
    if (!usbd->isDongleOpen())
        return;
    // The button text carries the state: "Connect" means idle, any other text means connecting has
    // begun but no unit has answered.
    if (ui->connect->text() == tr("Connect")) {
        // Cleared first, so a cancel left from the last disconnect does not stop the first command
        // of this connection.
        cancelRequested = 0;
        usbd->initDongleDMX();
        ui->connect->setText(tr("Disconnect"));
        addStatusMessage(tr("Connecting..."));
        watchForUnit();
        return;
    }
    // Still connecting: no unit has answered yet, so there is nothing to lock.
    usbd->dmxOff();
    ui->connect->setText(tr("Connect"));
    addStatusMessage(tr("Disconnected"));
    cancelRequested = 1;
}

// Returns 1 only when the reply echoes the command; 0 after a cancel or any failure, each failure
// showing a box and switching the link off.
int Configurator::runCommand(int command)
{
    if (cancelRequested) {
        cancelCommand();
        return 0;
    }
    // The link lets pending events run once it has the reply, so a click on
    // the connect button may set cancelRequested during this call.
    const int result = usbd->runDmxCommand(command);
    // A cancel during the exchange throws the result away, even a correct reply.
    if (cancelRequested) {
        cancelCommand();
        return 0;
    }

    if (result == CommandPacket::ChecksumFailed) {
        reportCommandFailure(tr("Checksum mismatch!\r\nPlease try again!"));
    } else if (result == CommandPacket::NoReply) {
        reportCommandFailure(tr("Timeout!\r\nMake sure all cables are connected!"));
    } else if (result == command) {
        return 1;
    } else {
        qDebug() << "Configurator: runCommand: unexpected reply" << result << "to command"
                 << command;
        reportCommandFailure(tr("USB error!\r\nPlease unplug and replug the dongle!"));
    }
    return 0;
}

void Configurator::cancelCommand()
{
    usbd->dmxOff();
    disableConfigGUI();
    addStatusMessage(tr("Cancelled. Disconnecting..."));
}

void Configurator::reportCommandFailure(const QString &text)
{
    prompt->information(this, tr("Communication error!"), text);
    disableConfigGUI();
    usbd->dmxOff();
}

void Configurator::disableConfigGUI()
{
    qDebug() << "Configurator: disableConfigGUI";
    // The connect button is in the list, so after this it stays disabled until something enables
    // it again, such as showDongleVersion with a known dongle that needs no update.
    const QList<QWidget *> unitControls { ui->hopTable, ui->outputPower24, ui->clear24,
        ui->maskEven24, ui->maskOdd24, ui->applyEU24, ui->applyFCC24, ui->mask24ch1, ui->mask24ch6,
        ui->mask24ch11, ui->outputPower58, ui->clear58, ui->maskEven58, ui->maskOdd58,
        ui->applyEU58, ui->applyFCC58, ui->radioID, ui->direction, ui->radioMode, ui->enableRDM,
        ui->enable58, ui->trxBootloader, ui->trxCode, ui->trxMCU, ui->trxModel, ui->trxSerial,
        ui->trxVersion, ui->trxHWVersion, ui->uptime, ui->addonVersion, ui->deviceLabel,
        ui->adaptiveHopping, ui->storeAndDisconnect, ui->saveDebugData, ui->connect,
        ui->deployDefaultFlexButton, ui->deployDefaultPin10 };
    for (QWidget *control : unitControls)
        control->setEnabled(false);
}

void Configurator::resetConfigGUI()
{
    qDebug() << "Configurator: resetConfigGUI";
    for (QLabel *value : { ui->trxSerial, ui->trxMCU, ui->trxCode, ui->trxBootloader, ui->trxModel,
             ui->trxVersion, ui->trxHWVersion, ui->uptime })
        value->setText(QString::fromLatin1(NoValue));
    ui->deviceLabel->clear();
    ui->hopTable->clear();
    ui->radioID->clear();
    initMaskTables();
    // Index -1 leaves each combo box with no item chosen until a unit's values are shown.
    ui->direction->setCurrentIndex(-1);
    ui->radioMode->setCurrentIndex(-1);
    ui->adaptiveHopping->setCurrentIndex(-1);
    ui->storeAndDisconnect->setEnabled(false);
    ui->connect->setEnabled(false);
}

// The order matters: queued edits are dropped, the unit fields blanked and locked, and only then
// does the dongle state enable whatever it allows.
void Configurator::initGUI()
{
    qDebug() << "Configurator: initGUI";
    ui->svnRevision->setText(tr("Revision %1").arg(ProgramVersion::revision));
    deployListClear();
    resetConfigGUI();
    disableConfigGUI();
    showDongleVersion();
}

void Configurator::showDongleVersion()
{
    ui->updaterStart->setText(tr("Start"));
    const int major = usbd->dongleVersionMajor;
    const int minor = usbd->dongleVersionMinor;
    const int build = usbd->dongleVersionBuild;
    const bool updateRequired = dongleNeedsUpdate(major, minor);
    // The misspelt name is the log line technicians and support know.
    qDebug() << "Configurator: showDowngleVersion" << major << minor << updateRequired;

    // No dongle: every dongle version label shows "-" and the dongle and unit controls are
    // disabled.
    if (major == Unknown) {
        for (QLabel *value :
            { ui->dongleVersion, ui->dongleBootloaderVersion, ui->dongleHWVersion })
            value->setText(QString::fromLatin1(NoValue));
        ui->statusDongle->setText(tr("Dongle: Disconnected"));
        // Without a dongle nothing reaches the unit: no store until a unit is loaded again.
        disableConfigGUI();
        ui->updaterStart->setEnabled(false);
        ui->startDongleBootloader->setEnabled(false);
        ui->connect->setEnabled(false);
    } else {
        QString suffix;
        // A dongle needing an update keeps Connect and the updater's Start disabled; opening a hex
        // file and the bootloader stay available.
        if (updateRequired) {
            ui->updaterStart->setEnabled(false);
            ui->updaterStatus->setText(tr("Dongle Upgrade Required!"));
            ui->connect->setEnabled(false);
            suffix = tr(" [Update Required!]");
        } else {
            ui->updaterStart->setEnabled(true);
            ui->connect->setEnabled(true);
        }
        ui->openDongleHexFile->setEnabled(true);
        ui->statusDongle->setText(tr("Dongle: v%1.%2%3").arg(major).arg(minor).arg(suffix));
        ui->dongleVersion->setText(QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(build));
        showDongleHardwareVersion();
        ui->dongleBootloaderVersion->setText(QStringLiteral("%1.%2.%3")
                                                 .arg(usbd->bootloaderVersionMajor)
                                                 .arg(usbd->bootloaderVersionMinor)
                                                 .arg(usbd->bootloaderVersionBuild));
        ui->startDongleBootloader->setEnabled(true);
    }
    // Set in both branches, so the next click of on_connect_clicked takes the connect path.
    ui->connect->setText(tr("Connect"));
}

void Configurator::showDongleHardwareVersion()
{
    ui->dongleHWVersion->setText(
        dongleHardwareText(usbd->usbDongleType, usbd->dongleHardwareVersion));
}

// The event is not looked at; the call only logs the numbers of the two focus event types.
void Configurator::handleFocus(QEvent event)
{
    Q_UNUSED(event)
    qDebug() << int(QEvent::FocusIn) << int(QEvent::FocusOut);
}
