// The dongle's own firmware update: checks the HEX file against the open
// dongle and finds avrdude before the dongle is touched, asks, switches the
// dongle into its bootloader and runs avrdude on it while the window goes on
// answering, with avrdude's output and progress on the Firmware Update tab.
#include "ui/dongleupdatepanel.h"
#include "firmware/avrdudeadvice.h"
#include "firmware/avrdudecommand.h"
#include "firmware/avrduderunner.h"
#include "firmware/donglefilecheck.h"
#include "firmware/linkhold.h"
#include "ui/enabledwatch.h"
#include "ui/messagepane.h"
#include "ui/panelhost.h"
#include "ui/prompt.h"
#include "usbd/clock.h"
#include "usbd/usbd.h"

#include <QDebug>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {
// The dongle restarts into its bootloader and its port becomes free.
constexpr int BootloaderStartMs = 2000;
// How long the update waits for a dongle exchange still under way to end
// before it takes the link; the wait runs off the window's thread.
constexpr int LinkTakeMs = 5000;
// The pane keeps about as many lines as the programmer's run keeps.
constexpr int OutputPaneLines = AvrdudeRunner::KeptLines;
} // namespace

DongleUpdatePanel::DongleUpdatePanel(const Widgets &widgets, Usbd *usbd, Prompt *prompt,
    Clock *clock, PanelHost *host, QWidget *window)
    : QObject(window),
      ui(widgets),
      usbd(usbd),
      prompt(prompt),
      clock(clock),
      host(host),
      window(window)
{
    connect(ui.openDongleHexFile, &QPushButton::clicked, this, &DongleUpdatePanel::chooseHexFile);
    connect(ui.enterBootloader, &QPushButton::clicked, this, &DongleUpdatePanel::enterBootloader);
    dongleProgrammer = new AvrdudeRunner(AvrdudeRunner::DefaultTimeLimitMs, this);
    dongleLinkHold = std::make_unique<LinkHold>(usbd->usbLock);
    ui.dongleUpdateOutput->setMaximumBlockCount(OutputPaneLines);
    outputPane = new MessagePane(ui.dongleUpdateOutput);
    startVeto = new EnableVeto(ui.startDongleBootloader);
    ui.dongleUpdateProgress->setValue(0);
    connect(dongleProgrammer, &AvrdudeRunner::outputLines, this, [this](const QStringList &lines) {
        for (const QString &line : lines)
            outputPane->append(line);
    });
    connect(dongleProgrammer, &AvrdudeRunner::progress, this,
        [this](const QString &phase, int percent) {
            ui.dongleUpdateProgress->setFormat(phase + QStringLiteral(" %p%"));
            ui.dongleUpdateProgress->setValue(percent);
        });
    connect(
        dongleProgrammer, &AvrdudeRunner::finished, this, &DongleUpdatePanel::finishDongleUpdate);
    connect(ui.dongleHexFile, &QLineEdit::textChanged, this, [this] { checkChosenFile(true); });
    connect(usbd, &Usbd::showDongleVersion, this, &DongleUpdatePanel::dongleChanged);
    showStartButton(false);
    checkChosenFile(true);
    // The dongle may have been found before the window opened; said once
    // the window is wired up.
    clock->singleShot(0, this, [this] { adviseOnBootloader(); });
}

void DongleUpdatePanel::checkChosenFile(bool newFile)
{
    // While avrdude runs the button is Cancel, and the pane is its output.
    if (dongleUpdate.running)
        return;
    if (newFile) {
        ui.dongleUpdateOutput->clear();
        ui.dongleUpdateProgress->setFormat(QStringLiteral("%p%"));
        ui.dongleUpdateProgress->setValue(0);
        shownFault.clear();
    }
    const DongleFileCheck check = checkDongleFile(ui.dongleHexFile->text(), usbd->usbDongleType);
    const QString fault = check.faultText();
    ui.startDongleBootloader->setToolTip(fault);
    startVeto->setVetoed(!check.ok());
    // No file yet is no fault to show, only the reason the button waits.
    if (check.fault != DongleFileCheck::NoFileChosen && !fault.isEmpty() && fault != shownFault)
        outputPane->append(fault);
    shownFault = fault;
}

void DongleUpdatePanel::dongleChanged()
{
    checkChosenFile(false);
    adviseOnBootloader();
    const int type = usbd->usbDongleType;
    if (!awaitingUpdatedVersion || (type != DongleV2 && type != DongleV3)
        || usbd->dongleVersionMajor < 0)
        return;
    awaitingUpdatedVersion = false;
    updateFailed = false;
    // The version as the window shows it.
    emit statusMessage(
        tr("Dongle updated to %1.%2").arg(usbd->dongleVersionMajor).arg(usbd->dongleVersionMinor));
}

void DongleUpdatePanel::adviseOnBootloader()
{
    if (usbd->usbDongleType != DongleV3Boot) {
        bootloaderAdvised = false;
        // Running its firmware, the dongle has left a failed update behind.
        if (usbd->usbDongleType != DongleNone)
            updateFailed = false;
        return;
    }
    if (dongleUpdate.running || bootloaderAdvised)
        return;
    bootloaderAdvised = true;
    // The dongle leaves its bootloader when it restarts, and a serial dongle
    // keeps its port meanwhile: only a replug shows its firmware again.
    if (awaitingUpdatedVersion)
        emit statusMessage(tr("The dongle is still in its bootloader: unplug it and plug it in "
                              "again to start its new firmware."));
    else if (updateFailed)
        emit statusMessage(tr("The dongle stays in its bootloader until its firmware is written: "
                              "press \"Update Dongle\" to try again."));
    else
        emit statusMessage(tr("The dongle is in its bootloader, not running its firmware: unplug "
                              "it and plug it in again, or write its firmware with \"Update "
                              "Dongle\" on the Firmware Update tab."));
}

void DongleUpdatePanel::chooseHexFile()
{
    const QString fileName = prompt->openFileName(window, tr("Open USB Dongle Firmware File"),
        ui.dongleHexFile->text(), tr("Hex Files (*.hex);;All Files (*.*)"));
    if (!fileName.isEmpty()) {
        ui.dongleHexFile->setText(fileName);
        // The same file chosen again leaves the text as it was.
        checkChosenFile(true);
    }
    qDebug() << "Updater: on_openDongleHexFile_clicked:" << fileName;
}

void DongleUpdatePanel::enterBootloader()
{
    if (host->linkBusy())
        return;
    // A late answer must not hold up the window.
    host->onLinkThread([this] {
        usbd->enterDongleBootloader();
        return 0;
    });
}

void DongleUpdatePanel::startOrCancel()
{
    qDebug() << "Configurator: on_startDongleBootloader_clicked";
    if (dongleUpdate.running) {
        cancelDongleUpdate();
        return;
    }
    const int dongleType = usbd->usbDongleType;
    // Not while a load or store of the window is using the dongle.
    if (dongleType == DongleNone || host->linkBusy())
        return;

    const QString path = ui.dongleHexFile->text();
    // Checked again: the file may have changed since it was chosen.
    if (!dongleHexFileAccepted(checkDongleFile(path, dongleType)))
        return;
    // Found before the dongle is touched: without avrdude it stays as it is.
    const QString toolDirectory = avrdudeToolDirectory(workingDirectory);
    const QString program = avrdudeProgram(toolDirectory);
    if (program.isEmpty()) {
        emit statusMessage(tr("AVRDUDE not found!"));
        qDebug() << "AVRDUDE not found!";
        prompt->critical(window, tr("Error!"),
            tr("Couldn't find avrdude, neither in the folder 'avrdude' of the start directory "
               "(%1) nor on the PATH. Install the Debian package \"avrdude\".")
                .arg(toolDirectory));
        return;
    }
    if (!host->settleUnstoredEdits(tr("updating the dongle's firmware")))
        return;
    const int answer = prompt->question(window, tr("Update Dongle"),
        tr("Write %1 into the dongle?\n\nThe dongle must stay plugged in until the update has "
           "finished.")
            .arg(QFileInfo(path).fileName()),
        { tr("Update Dongle"), tr("Cancel") });
    if (answer != 0)
        return;

    emit statusMessage(tr("Starting Dongle Bootloader..."));
    // Taken while the dongle is still open; the port keeps its name while the
    // dongle runs its bootloader.
    const QString serialPort = avrdudeSerialPort(usbd->serialPortPath(), usbd->comPortNumber);
    // The link is taken first, then the dongle switched into its bootloader
    // by the thread that holds it: a dongle that is busy is left as it is,
    // never in its bootloader without the update that should follow. From
    // here until avrdude has ended the link's supervision keeps off the dongle.
    const bool enterBootloader = dongleType != DongleV3Boot;
    // Running from here on: Quit waits for it.
    dongleUpdate.running = true;
    const int taken = host->onLinkThread([this, enterBootloader] {
        return dongleLinkHold->take(LinkTakeMs, [this, enterBootloader] {
            if (enterBootloader)
                usbd->enterDongleBootloader();
        });
    });
    if (!taken) {
        dongleUpdate.running = false;
        emit statusMessage(tr("The dongle is busy; try the update again in a moment."));
        host->quitIfPending();
        return;
    }
    usbd->closeUSBDevice();
    host->initGUI();

    // The programmer runs in the tool folder; a relative name means the file
    // that was checked above, in the program's current directory.
    const QString hexPath
        = QFileInfo(path).isRelative() ? QFileInfo(path).absoluteFilePath() : path;
    dongleUpdate = DongleUpdate();
    dongleUpdate.running = true;
    awaitingUpdatedVersion = false;
    dongleUpdate.dongleType = dongleType;
    // avrdude runs in the tool folder when there is one, else where the program started.
    const QString runDirectory
        = QFileInfo(toolDirectory).isDir() ? toolDirectory : workingDirectory;
    dongleUpdate.command = AvrdudeCommand { program,
        avrdudeArguments(dongleType, hexPath, serialPort), runDirectory };
    dongleUpdate.commandLine = avrdudeCommandLine(dongleType, hexPath, serialPort);
    showDongleUpdateRunning(true);
    ui.dongleUpdateOutput->clear();
    ui.dongleUpdateProgress->setFormat(QStringLiteral("%p%"));
    ui.dongleUpdateProgress->setValue(0);
    clock->singleShot(BootloaderStartMs, this, [this] { runDongleProgrammer(); });
}

bool DongleUpdatePanel::dongleHexFileAccepted(const DongleFileCheck &check)
{
    if (check.ok())
        return true;
    switch (check.fault) {
    case DongleFileCheck::NoFileChosen:
    case DongleFileCheck::NotFound:
    case DongleFileCheck::NotAFile:
    case DongleFileCheck::CannotRead:
        emit statusMessage(tr("File not found!"));
        break;
    case DongleFileCheck::WrongGeneration:
        emit statusMessage(tr("File doesn't match dongle!"));
        break;
    default:
        emit statusMessage(tr("Invalid file!"));
        break;
    }
    prompt->critical(window, tr("Error!"), check.faultText());
    return false;
}

void DongleUpdatePanel::runDongleProgrammer()
{
    if (!dongleUpdate.running)
        return;
    if (dongleUpdate.cancelled) {
        AvrdudeOutcome outcome;
        outcome.status = AvrdudeOutcome::Cancelled;
        finishDongleUpdate(outcome);
        return;
    }
    emit statusMessage(
        dongleUpdate.dongleType == DongleV2 ? tr("Dongle version 2") : tr("Dongle version 3"));
    qDebug() << dongleUpdate.commandLine;
    emit statusMessage(tr("updating firmware"));
    if (!dongleProgrammer->start(dongleUpdate.command)) {
        AvrdudeOutcome outcome;
        outcome.status = AvrdudeOutcome::NotFound;
        finishDongleUpdate(outcome);
    }
}

void DongleUpdatePanel::cancelDongleUpdate()
{
    dongleUpdate.cancelled = true;
    ui.startDongleBootloader->setEnabled(false);
    dongleProgrammer->cancel();
}

void DongleUpdatePanel::finishDongleUpdate(const AvrdudeOutcome &outcome)
{
    if (!dongleUpdate.running)
        return;
    dongleUpdate.running = false;
    emit statusMessage(avrdudeResultMessage(outcome));
    const QString advice = avrdudeAdvice(outcome);
    if (!advice.isEmpty())
        emit statusMessage(advice);
    const bool written = outcome.status == AvrdudeOutcome::Finished && outcome.exitCode == 0;
    if (written)
        ui.dongleUpdateProgress->setValue(ui.dongleUpdateProgress->maximum());
    awaitingUpdatedVersion = written;
    updateFailed = !written;
    bootloaderAdvised = false;
    showDongleUpdateRunning(false);

    dongleLinkHold->release();
    // Finds the dongle again once it has left its bootloader, or still in it
    // after a failed run, ready for another try.
    usbd->scanUSB();
    host->quitIfPending();
}

void DongleUpdatePanel::showDongleUpdateRunning(bool running)
{
    showStartButton(running);
    ui.startDongleBootloader->setEnabled(running);
    ui.openDongleHexFile->setEnabled(!running);
    // The veto holds for the file, never for Cancel.
    if (running)
        startVeto->setVetoed(false);
    else
        checkChosenFile(false);
}

void DongleUpdatePanel::showStartButton(bool cancel)
{
    ui.startDongleBootloader->setText(cancel ? tr("C&ancel") : tr("U&pdate Dongle"));
}

DongleUpdatePanel::~DongleUpdatePanel() = default;
