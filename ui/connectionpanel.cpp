// Connection control: the connect button, the command wrapper with its
// failure boxes, locking and blanking the unit controls, the dongle status
// and the link thread.
#include "ui/connectionpanel.h"

#include "app/programversion.h"
#include "ui/frequencymasktable.h"
#include "ui/linkthread.h"
#include "ui/prompt.h"
#include "usbd/dongletype.h"
#include "usbd/dongleversion.h"
#include "usbd/usbd.h"

#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
constexpr int Unknown = -1;
const char *const NoValue = "-";
} // namespace

ConnectionPanel::ConnectionPanel(const Widgets &widgets, const Masks &masks, Usbd *usbd,
    Prompt *prompt, Clock *clock, ConnectionHost *host, QWidget *window)
    : QObject(window),
      ui(widgets),
      masks(masks),
      usbd(usbd),
      prompt(prompt),
      clock(clock),
      host(host),
      window(window)
{ }

ConnectionPanel::~ConnectionPanel() = default;

int ConnectionPanel::onLinkThread(const std::function<int()> &exchange)
{
    return link().run(exchange);
}

void ConnectionPanel::runLinkPass(const std::function<void()> &pass)
{
    link().runPass(pass);
}

LinkThread &ConnectionPanel::link()
{
    if (!linkThread) {
        linkThread = std::make_unique<LinkThread>(clock);
        // The end of an upload that came while an exchange was in hand.
        connect(linkThread.get(), &LinkThread::idle, this, &ConnectionPanel::linkIdle);
    }
    return *linkThread;
}

void ConnectionPanel::switchDmxOff()
{
    onLinkThread([this] {
        usbd->dmxOff();
        return 0;
    });
    if (cancelRequested)
        disconnectDone = true;
}

bool ConnectionPanel::linkBusy() const
{
    return sequenceDepth > 0 || (linkThread && linkThread->isBusy());
}

bool ConnectionPanel::exchangeInHand() const
{
    return linkThread && linkThread->isBusy();
}

void ConnectionPanel::beginSequence()
{
    ++sequenceDepth;
}

void ConnectionPanel::endSequence()
{
    if (--sequenceDepth > 0)
        return;
    // A disconnect asked for during the sequence's last exchange (the store
    // command, a factory-default packet, the live-data start) found no next
    // step to end it: the sequence is over now, so the unit is let go here.
    if (cancelRequested && !disconnectDone)
        cancelCommand();
    loadRunning = false;
    if (forgetPending && !(usbd->isDongleOpen() && usbd->isUnitAttached())) {
        forgetUnitWhenIdle();
        showDongleVersion();
    }
    forgetPending = false;
    emit sequenceEnded();
    if (!loadPending)
        return;
    loadPending = false;
    loadRavix();
}

bool ConnectionPanel::checkDongleAnswers()
{
    if (usbd->isDongleOpen() && usbd->isDongleAnswering())
        return true;
    reportDongleSilent();
    return false;
}

void ConnectionPanel::dongleStoppedAnswering()
{
    qDebug() << "Configurator: dongleStoppedAnswering";
    if (usbd->isDongleOpen() && usbd->dongleVersionMajor != Unknown)
        ui.statusDongle->setText(dongleStatusText());
    if (host->uploadNotesDongleSilent())
        return;
    // A running load or store reports it at its next step.
    if (!linkBusy())
        emit statusMessage(tr("The dongle does not answer!"));
}

void ConnectionPanel::dongleAnswersAgain()
{
    qDebug() << "Configurator: dongleAnswersAgain";
    if (usbd->isDongleOpen() && usbd->dongleVersionMajor != Unknown)
        ui.statusDongle->setText(dongleStatusText());
}

QString ConnectionPanel::dongleStatusText() const
{
    const int major = usbd->dongleVersionMajor;
    const int minor = usbd->dongleVersionMinor;
    // A dongle in its bootloader reports no firmware version to show.
    if (usbd->usbDongleType == DongleV3Boot)
        return tr("Dongle: bootloader [Update Required!]");
    QString text = tr("Dongle: v%1.%2").arg(major).arg(minor);
    if (dongleNeedsUpdate(major, minor))
        text += tr(" [Update Required!]");
    if (!usbd->isDongleAnswering())
        text += tr(" [Not answering!]");
    return text;
}

void ConnectionPanel::reportDongleSilent()
{
    emit statusMessage(tr("The dongle does not answer!"));
    prompt->information(window, tr("Communication error!"), dongleSilentText());
}

void ConnectionPanel::offerDisconnect(bool disconnect)
{
    offersDisconnect = disconnect;
    ui.connect->setText(disconnect ? tr("Dis&connect") : tr("&Connect"));
}

void ConnectionPanel::connectClicked()
{
    if (usbd->isUnitAttached()) {
        // During a store or factory reset the edits are what is being
        // written: nothing to ask, the sequence ends at its next safe point.
        if (sequenceDepth == 0 && !host->settleUnstoredEdits(tr("disconnecting"), true))
            return;
        cancelRequested = 1;
        disconnectDone = false;
        // A running load or store switches DMX output off at its next safe
        // point, at the latest when it ends.
        if (!linkBusy())
            switchDmxOff();
        offerDisconnect(false);
        disableConfigGUI();
        emit statusMessage(tr("Disconnecting..."));
        return;
    }
    if (!usbd->isDongleOpen() || linkBusy())
        return;
    if (!offersDisconnect) {
        // Waiting for a unit behind a dongle that answers nothing would only
        // end in the advice to check the cable.
        if (!checkDongleAnswers())
            return;
        cancelRequested = 0;
        onLinkThread([this] {
            usbd->initDongleDMX();
            return 0;
        });
        offerDisconnect(true);
        emit statusMessage(tr("Connecting..."));
        host->watchForUnit([this] { return offersDisconnect; });
        return;
    }
    // Still connecting: no unit has answered yet, so there is nothing to lock.
    cancelRequested = 1;
    switchDmxOff();
    offerDisconnect(false);
    emit statusMessage(tr("Disconnected"));
}

int ConnectionPanel::runCommand(int command)
{
    if (cancelRequested) {
        cancelCommand();
        return 0;
    }
    // The window's event loop runs while the command waits for its reply, so
    // a click on the connect button may set cancelRequested during this call.
    const int result = onLinkThread([this, command] { return usbd->runDmxCommand(command); });
    if (cancelRequested) {
        cancelCommand();
        return 0;
    }
    // Whatever came back, a dongle that stopped answering ends the sequence.
    if (!usbd->isDongleAnswering()) {
        reportCommandFailure(dongleSilentText());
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

void ConnectionPanel::cancelCommand()
{
    switchDmxOff();
    disableConfigGUI();
    emit statusMessage(tr("Cancelled. Disconnecting..."));
}

void ConnectionPanel::reportCommandFailure(const QString &text)
{
    prompt->information(window, tr("Communication error!"), text);
    disableConfigGUI();
    switchDmxOff();
}

void ConnectionPanel::letUnitGo()
{
    switchDmxOff();
    ui.connect->setEnabled(false);
    emit statusMessage(tr("Disconnecting..."));
}

void ConnectionPanel::disableConfigGUI()
{
    qDebug() << "Configurator: disableConfigGUI";
    // Locked for a reason of its own: a running store must not unlock them.
    host->keepEditsLocked();
    const QList<QWidget *> unitControls { ui.hopTable, ui.outputPower24, ui.clear24, ui.maskEven24,
        ui.maskOdd24, ui.applyEU24, ui.applyFCC24, ui.mask24ch1, ui.mask24ch6, ui.mask24ch11,
        ui.outputPower58, ui.clear58, ui.maskEven58, ui.maskOdd58, ui.applyEU58, ui.applyFCC58,
        ui.direction, ui.radioMode, ui.enableRDM, ui.enable58, ui.trxBootloader, ui.trxCode,
        ui.trxMCU, ui.trxModel, ui.trxSerial, ui.trxVersion, ui.trxHWVersion, ui.uptime,
        ui.addonVersion, ui.deviceLabel, ui.adaptiveHopping, ui.storeAndDisconnect,
        ui.saveDebugData, ui.connect, ui.deployDefaultFlexButton, ui.deployDefaultPin10 };
    for (QWidget *control : unitControls)
        control->setEnabled(false);
}

void ConnectionPanel::resetConfigGUI()
{
    qDebug() << "Configurator: resetConfigGUI";
    for (QLabel *value : { ui.trxSerial, ui.trxMCU, ui.trxCode, ui.trxBootloader, ui.trxModel,
             ui.trxVersion, ui.trxHWVersion, ui.uptime, ui.addonVersion })
        value->setText(QString::fromLatin1(NoValue));
    ui.deviceLabel->clear();
    ui.hopTable->clear();
    ui.radioID->clear();
    host->resetMasks();
    for (QComboBox *setting : { ui.direction, ui.radioMode, ui.adaptiveHopping, ui.enableRDM,
             ui.enable58, ui.outputPower24, ui.outputPower58 })
        setting->setCurrentIndex(-1);
    ui.storeAndDisconnect->setEnabled(false);
    ui.connect->setEnabled(false);
}

void ConnectionPanel::initGUI()
{
    qDebug() << "Configurator: initGUI";
    ui.svnRevision->setText(tr("Revision %1").arg(ProgramVersion::revision));
    host->clearUnstoredEdits();
    resetConfigGUI();
    disableConfigGUI();
    showDongleVersion();
}

void ConnectionPanel::showDongleVersion()
{
    const int major = usbd->dongleVersionMajor;
    const int minor = usbd->dongleVersionMinor;
    const int build = usbd->dongleVersionBuild;
    const bool updateRequired = dongleNeedsUpdate(major, minor);
    // The misspelt name is the log line technicians and support know.
    qDebug() << "Configurator: showDowngleVersion" << major << minor << updateRequired;

    if (major == Unknown) {
        for (QLabel *value : { ui.dongleVersion, ui.dongleBootloaderVersion, ui.dongleHWVersion })
            value->setText(QString::fromLatin1(NoValue));
        ui.statusDongle->setText(tr("Dongle: Disconnected"));
        ui.statusRavix->setText(tr("Ravix: Disconnected"));
        // Without a dongle nothing reaches the unit: what it holds is not
        // known, and nothing is stored until a unit is loaded again.
        forgetUnitWhenIdle();
        ui.updaterStart->setEnabled(false);
        ui.startDongleBootloader->setEnabled(false);
        ui.connect->setEnabled(false);
    } else {
        if (updateRequired) {
            ui.updaterStart->setEnabled(false);
            ui.updaterStatus->setText(tr("Dongle Upgrade Required!"));
            ui.connect->setEnabled(false);
        } else {
            ui.updaterStart->setEnabled(true);
            ui.connect->setEnabled(true);
        }
        ui.openDongleHexFile->setEnabled(true);
        ui.statusDongle->setText(dongleStatusText());
        ui.dongleVersion->setText(QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(build));
        showDongleHardwareVersion();
        ui.dongleBootloaderVersion->setText(QStringLiteral("%1.%2.%3")
                                                .arg(usbd->bootloaderVersionMajor)
                                                .arg(usbd->bootloaderVersionMinor)
                                                .arg(usbd->bootloaderVersionBuild));
        ui.startDongleBootloader->setEnabled(true);
    }
    offerDisconnect(false);
}

void ConnectionPanel::showDongleHardwareVersion()
{
    ui.dongleHWVersion->setText(
        dongleHardwareText(usbd->usbDongleType, usbd->dongleHardwareVersion));
}
