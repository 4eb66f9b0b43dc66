// The window's side of a unit firmware update: the package dialog, Start and
// Cancel, the progress bar and the report when the upload worker has ended.
#include "ui/unitupdatepanel.h"
#include "firmware/bootloaderupload.h"
#include "firmware/packagereport.h"
#include "firmware/uploadreport.h"

#include "device/inventoryevent.h"
#include "firmware/uploadedblock.h"
#include "ui/panelhost.h"
#include "ui/prompt.h"
#include "usbd/usbd.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

UnitUpdatePanel::UnitUpdatePanel(const Widgets &widgets, Usbd *usbd, Prompt *prompt, Clock &clock,
    PanelHost *host, UnitUpdateHost *unitHost, QWidget *window)
    : QObject(window),
      serialThread(clock),
      ui(widgets),
      usbd(usbd),
      prompt(prompt),
      host(host),
      unitHost(unitHost),
      window(window)
{
    connect(ui.updaterOpen, &QPushButton::clicked, this, &UnitUpdatePanel::choosePackage);
    if (usbd)
        serialThread.setUsbd(usbd);
    // The worker runs on its own thread: its texts arrive queued, in order.
    connect(&serialThread, &SerialThread::updaterStatusChanged, this,
        &UnitUpdatePanel::showWorkerStatus);
    // The worker only ever gives the button back as Start.
    connect(&serialThread, &SerialThread::updaterStartTextChanged, this,
        [this] { showStartButton(false); });
    // A new file starts a new update: the last one's outcome no longer applies.
    connect(ui.updaterFile, &QLineEdit::textChanged, this, &UnitUpdatePanel::clearFinishedUpload);
    showStartButton(false);
}

void UnitUpdatePanel::showStartButton(bool cancel)
{
    cancelOffered = cancel;
    ui.updaterStart->setText(cancel ? tr("C&ancel") : tr("Sta&rt"));
}

void UnitUpdatePanel::showWorkerStatus(const QString &text)
{
    // A unit that was not rebooted starts its bootloader only when switched on.
    if (!powerOnPrompt.isEmpty() && text == BootloaderUpload::syncStatusText())
        ui.updaterStatus->setText(text + QLatin1Char(' ') + powerOnPrompt);
    else
        ui.updaterStatus->setText(text);
}

void UnitUpdatePanel::clearFinishedUpload()
{
    if (!uploadEndShown || uploadRunning)
        return;
    uploadEndShown = false;
    ui.updaterStatus->clear();
    ui.updaterProgressBar->reset();
}

void UnitUpdatePanel::connectUploadThread()
{
    // Unique, so a second call never reports one end twice.
    const auto type = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
    connect(
        &serialThread, &QThread::finished, this, &UnitUpdatePanel::serialThreadTerminated, type);
    connect(&serialThread, &SerialThread::initUpdaterProgressBar, this,
        &UnitUpdatePanel::initUpdaterProgressBar, type);
    connect(&serialThread, &SerialThread::setUpdaterProgressBar, this,
        &UnitUpdatePanel::setUpdaterProgressBar, type);
}

void UnitUpdatePanel::stopUploadThread()
{
    if (!serialThread.isRunning())
        return;
    serialThread.stopProcess();
    // The worker holds usbLock; it must let go before the link can be destroyed.
    serialThread.wait();
}

void UnitUpdatePanel::choosePackage()
{
    const QString fileName = prompt->openFileName(window, tr("Open Firmware File"),
        ui.updaterFile->text(), tr("Ravix Firmware Package (*.rfp);;All Files (*.*)"));
    if (fileName.isEmpty())
        return;
    ui.updaterFile->setText(fileName);
    // The same file chosen again leaves the text as it was.
    clearFinishedUpload();
}

void UnitUpdatePanel::startOrCancel()
{
    if (cancelOffered)
        cancelUpload();
    else if (host->settleUnstoredEditsKeepingUnit(tr("updating the unit's firmware")))
        startUpload();
}

void UnitUpdatePanel::startUpload()
{
    // The previous run has not been reported yet: a new start would reload the
    // package under the worker and meet that run's end.
    if (uploadRunning) {
        qDebug() << "Configurator: on_updaterStart_clicked: previous upload still ending";
        return;
    }
    // A load or store is using the dongle; and no upload starts without one.
    if (host->linkBusy() || !unitHost->checkDongleAnswers())
        return;
    // Refused before the unit is rebooted into a bootloader nothing would reach.
    if (!SerialThread::dongleCarriesUpload(usbd->usbDongleType)) {
        const QString reason = SerialThread::dongleCannotCarryUploadText();
        emit statusMessage(reason);
        ui.updaterStatus->setText(tr("Not started."));
        prompt->critical(window, tr("Error!"), reason);
        return;
    }
    uploadUnitSerial = unitHost->loadedUnitSerial();

    // The package is read and checked before the unit is touched: a mistyped
    // path or a broken package leaves a working unit running.
    if (!firmwarePackageAccepted())
        return;

    // From the reboot on the update is running: Quit waits for it.
    uploadRunning = true;
    // A unit rebooted here answers the handshake within moments; one the
    // user powers on by hand is waited for until Cancel.
    const bool rebooted = unitHost->unitRebootsByCommand();
    if (rebooted) {
        const QString rebooting = tr("Trying to reboot Ravix...");
        ui.updaterStatus->setText(rebooting);
        emit statusMessage(rebooting);
        unitHost->rebootUnit();
    }
    serialThread.setHandshakeLimitMs(rebooted ? SerialThread::RebootedUnitHandshakeMs : 0);
    powerOnPrompt = rebooted ? QString() : tr(powerOnText(ui.unitLoaded->isEnabled()));

    emit statusMessage(tr("Firmware upgrade..."));
    unitHost->disableConfigGUI();
    ui.startDongleBootloader->setEnabled(false);
    ui.openDongleHexFile->setEnabled(false);
    host->onLinkThread([this] { return usbd->enterUpdaterMode(); });
    showStartButton(true);
    uploadEndShown = false;
    ui.updaterProgressBar->reset();
    dongleSilentDuringUpload = false;
    serialThread.startProcess();
}

bool UnitUpdatePanel::firmwarePackageAccepted()
{
    const int loaded = serialThread.package()->loadRFP(ui.updaterFile->text());
    const PackageReport *report = packageLoadFailureReport(loaded);
    if (!report)
        return true;
    emit statusMessage(tr(report->status));
    ui.updaterStatus->setText(tr(report->status));
    prompt->critical(window, tr("Error!"), tr(report->boxText));
    return false;
}

void UnitUpdatePanel::cancelUpload()
{
    // A run that has already ended keeps its own outcome.
    if (serialThread.isRunning()) {
        serialThread.setResult(BootloaderUpload::Canceled);
        serialThread.stopProcess();
    }
    showStartButton(false);
    ui.startDongleBootloader->setEnabled(true);
    ui.openDongleHexFile->setEnabled(true);
    // Waits for usbLock, so for the worker's current pass to end.
    unitHost->switchDmxOff();
    host->initGUI();
    // Until serialThreadTerminated has reported the end, no new start.
    if (uploadRunning)
        ui.updaterStart->setEnabled(false);
}

void UnitUpdatePanel::initUpdaterProgressBar(int range)
{
    ui.updaterProgressBar->setRange(0, range);
    ui.updaterProgressBar->reset();
}

void UnitUpdatePanel::setUpdaterProgressBar(int value)
{
    ui.updaterProgressBar->setValue(value);
}

void UnitUpdatePanel::serialThreadTerminated()
{
    // An exchange of the window is waiting for the dongle the worker let go
    // of (Cancel's DMX off): restart supervision once that exchange is done,
    // or its pass would find usbLock taken and stop.
    if (unitHost->exchangeInHand()) {
        uploadEndPending = true;
        return;
    }
    qDebug() << "Updater: serialThreadTerminated: Re-enabling USB device check.";
    uploadRunning = false;
    uploadEndShown = true;
    powerOnPrompt.clear();
    showStartButton(false);
    const bool dongleSilent = dongleSilentDuringUpload;
    dongleSilentDuringUpload = false;

    const int result = serialThread.result();
    emit uploadEnded(result);
    if (const char *endText = uploadEndText(result)) {
        const QString text = tr(endText);
        ui.updaterStatus->setText(text);
        emit statusMessage(text);
        // Supervision stopped rescheduling itself while the worker held usbLock.
        usbd->checkUSBDevice();
        unitHost->switchDmxOff();
    } else {
        // The next attempt starts from a freshly opened dongle.
        usbd->closeUSBDevice();
        usbd->scanUSB();
        if (dongleSilent)
            unitHost->reportDongleSilent();
        else
            reportUploadFailure(result);
    }

    if (usbd->usbDongleType == DongleV3) {
        host->onLinkThread([this] {
            usbd->rebootDongle();
            return 0;
        });
    }
    host->initGUI();
    host->quitIfPending();
}

void UnitUpdatePanel::reportUploadFailure(int result)
{
    if (const UploadReport *report = uploadFailureReport(result)) {
        ui.updaterStatus->setText(tr(report->status));
        emit statusMessage(tr(report->message));
        prompt->information(window, tr(report->boxTitle), tr(report->boxText));
    }
}

bool UnitUpdatePanel::noteDongleSilent()
{
    if (!uploadRunning)
        return false;
    dongleSilentDuringUpload = true;
    return true;
}

void UnitUpdatePanel::linkIdle()
{
    if (!uploadEndPending)
        return;
    uploadEndPending = false;
    QMetaObject::invokeMethod(this, &UnitUpdatePanel::serialThreadTerminated, Qt::QueuedConnection);
}

InventoryFirmwareUpdate UnitUpdatePanel::inventoryRecord(int result)
{
    const UploadedBlock block
        = uploadedBlock(*serialThread.package(), serialThread.handshakeMcuId());
    InventoryFirmwareUpdate update;
    update.packageFile = ui.updaterFile->text();
    update.blockVersion = block.version;
    update.frames = block.frames;
    update.result = result;
    if (const char *endText = uploadEndText(result))
        update.outcome = QLatin1String(endText);
    else if (const UploadReport *report = uploadFailureReport(result))
        update.outcome = QLatin1String(report->status);
    update.bytesAcknowledged
        = ui.updaterProgressBar->value() < 0 ? 0 : ui.updaterProgressBar->value();
    update.bytesTotal = ui.updaterProgressBar->maximum();
    return update;
}
