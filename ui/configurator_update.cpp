// The window's side of a unit firmware update: the package dialog, Start and
// Cancel, the progress bar and the report when the upload worker has ended.
#include "device/deployitem.h"
#include "firmware/packagereport.h"
#include "firmware/uploadreport.h"
#include "ui/configurator.h"
#include "ui/linkthread.h"
#include "ui/packagesummaryview.h"
#include "ui/prompt.h"
#include "ui_configurator.h"
#include "usbd/usbd.h"

#include <QDebug>

void Configurator::attachUploadThread()
{
    if (usbd)
        serialThread.setUsbd(usbd);
    // The worker runs on its own thread: its texts arrive queued, in order.
    connect(
        &serialThread, &SerialThread::updaterStatusChanged, ui->updaterStatus, &QLabel::setText);
    connect(&serialThread, &SerialThread::updaterStartTextChanged, ui->updaterStart,
        &QPushButton::setText);
}

void Configurator::connectUploadThread()
{
    // Unique, so a second call never reports one end twice.
    const auto type = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
    connect(this, &Configurator::startSync, &serialThread, &SerialThread::startSync, type);
    connect(&serialThread, &QThread::finished, this, &Configurator::serialThreadTerminated, type);
    connect(&serialThread, &SerialThread::initUpdaterProgressBar, this,
        &Configurator::initUpdaterProgressBar, type);
    connect(&serialThread, &SerialThread::setUpdaterProgressBar, this,
        &Configurator::setUpdaterProgressBar, type);
}

void Configurator::stopUploadThread()
{
    if (!serialThread.isRunning())
        return;
    serialThread.stopProcess();
    // The worker holds usbLock; it must let go before the link can be destroyed.
    serialThread.wait();
}

void Configurator::on_updaterOpen_clicked()
{
    const QString fileName = prompt->openFileName(this, tr("Open Firmware File"),
        ui->updaterFile->text(), tr("Ravix Firmware Package (*.rfp);;All Files (*.*)"));
    if (!fileName.isEmpty())
        ui->updaterFile->setText(fileName);
}

void Configurator::on_updaterStart_clicked()
{
    if (ui->updaterStart->text() == tr("Cancel"))
        cancelUpload();
    else if (settleUnstoredEditsKeepingUnit(tr("updating the unit's firmware")))
        startUpload();
}

void Configurator::startUpload()
{
    // The previous run has not been reported yet: a new start would reload the
    // package under the worker and meet that run's end.
    if (uploadRunning) {
        qDebug() << "Configurator: on_updaterStart_clicked: previous upload still ending";
        return;
    }
    // A load or store is using the dongle; and no upload starts without one.
    if (linkBusy() || !checkDongleAnswers())
        return;
    // Refused before the unit is rebooted into a bootloader nothing would reach.
    if (!SerialThread::dongleCarriesUpload(usbd->usbDongleType)) {
        const QString reason = SerialThread::dongleCannotCarryUploadText();
        addStatusMessage(reason);
        ui->updaterStatus->setText(tr("Not started."));
        prompt->critical(this, tr("Error!"), reason);
        return;
    }
    uploadUnitSerial = loadedUnitSerial();

    // The package is read and checked before the unit is touched: a mistyped
    // path or a broken package leaves a working unit running.
    if (!firmwarePackageAccepted())
        return;

    // From the reboot on the update is running: Quit waits for it.
    uploadRunning = true;
    // A unit rebooted here answers the handshake within moments; one the
    // user powers on by hand is waited for until Cancel.
    const bool rebooted = trxUnit.capabilities.supportsAutoReboot;
    if (rebooted) {
        const QString rebooting = tr("Trying to reboot Ravix...");
        ui->updaterStatus->setText(rebooting);
        addStatusMessage(rebooting);
        deploy(DeployReboot);
    }
    serialThread.setHandshakeLimitMs(rebooted ? SerialThread::RebootedUnitHandshakeMs : 0);

    addStatusMessage(tr("Firmware upgrade..."));
    disableConfigGUI();
    ui->startDongleBootloader->setEnabled(false);
    ui->openDongleHexFile->setEnabled(false);
    onLinkThread([this] { return usbd->enterUpdaterMode(); });
    ui->updaterStart->setText(tr("Cancel"));
    ui->updaterProgressBar->reset();
    dongleSilentDuringUpload = false;
    serialThread.startProcess();
}

bool Configurator::firmwarePackageAccepted()
{
    const int loaded = serialThread.package()->loadRFP(ui->updaterFile->text());
    const PackageReport *report = packageLoadFailureReport(loaded);
    if (!report)
        return true;
    addStatusMessage(tr(report->status));
    ui->updaterStatus->setText(tr(report->status));
    prompt->critical(this, tr("Error!"), tr(report->boxText));
    return false;
}

void Configurator::cancelUpload()
{
    // A run that has already ended keeps its own outcome.
    if (serialThread.isRunning()) {
        serialThread.setResult(BootloaderUpload::Canceled);
        serialThread.stopProcess();
    }
    ui->updaterStart->setText(tr("Start"));
    ui->startDongleBootloader->setEnabled(true);
    ui->openDongleHexFile->setEnabled(true);
    // Waits for usbLock, so for the worker's current pass to end.
    switchDmxOff();
    initGUI();
    // Until serialThreadTerminated has reported the end, no new start.
    if (uploadRunning)
        ui->updaterStart->setEnabled(false);
}

void Configurator::initUpdaterProgressBar(int range)
{
    ui->updaterProgressBar->setRange(0, range);
    ui->updaterProgressBar->reset();
}

void Configurator::setUpdaterProgressBar(int value)
{
    ui->updaterProgressBar->setValue(value);
}

void Configurator::serialThreadTerminated()
{
    // An exchange of the window is waiting for the dongle the worker let go
    // of (Cancel's DMX off): restart supervision once that exchange is done,
    // or its pass would find usbLock taken and stop.
    if (linkThread && linkThread->isBusy()) {
        uploadEndPending = true;
        return;
    }
    qDebug() << "Updater: serialThreadTerminated: Re-enabling USB device check.";
    uploadRunning = false;
    packageSummary->uploadEnded(uploadUnitSerial, serialThread.handshakeMcuId());
    const bool dongleSilent = dongleSilentDuringUpload;
    dongleSilentDuringUpload = false;

    const int result = serialThread.result();
    recordUploadInInventory(result);
    if (const char *endText = uploadEndText(result)) {
        const QString text = tr(endText);
        ui->updaterStatus->setText(text);
        addStatusMessage(text);
        // Supervision stopped rescheduling itself while the worker held usbLock.
        usbd->checkUSBDevice();
        switchDmxOff();
    } else {
        // The next attempt starts from a freshly opened dongle.
        usbd->closeUSBDevice();
        usbd->scanUSB();
        if (dongleSilent)
            reportDongleSilent();
        else
            reportUploadFailure(result);
    }

    if (usbd->usbDongleType == DongleV3) {
        onLinkThread([this] {
            usbd->rebootDongle();
            return 0;
        });
    }
    initGUI();
    quitIfPending();
}

void Configurator::reportUploadFailure(int result)
{
    if (const UploadReport *report = uploadFailureReport(result)) {
        ui->updaterStatus->setText(tr(report->status));
        addStatusMessage(tr(report->message));
        prompt->information(this, tr(report->boxTitle), tr(report->boxText));
    }
}
