// The dongle's own firmware update: checks the HEX file against the open
// dongle and finds avrdude before the dongle is touched, asks, switches the
// dongle into its bootloader and runs avrdude on it while the window goes on
// answering, with avrdude's output and progress on the Firmware Update tab.
#include "ui/dongleupdatepanel.h"
#include "firmware/avrdudeadvice.h"
#include "firmware/avrdudecommand.h"
#include "firmware/avrduderunner.h"
#include "firmware/linkhold.h"
#include "ui/panelhost.h"
#include "ui/prompt.h"
#include "usbd/clock.h"
#include "usbd/usbd.h"

#include <QDebug>
#include <QFile>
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
    ui.dongleUpdateProgress->setValue(0);
    connect(dongleProgrammer, &AvrdudeRunner::outputLines, this, [this](const QStringList &lines) {
        for (const QString &line : lines)
            ui.dongleUpdateOutput->appendPlainText(line);
    });
    connect(dongleProgrammer, &AvrdudeRunner::progress, this,
        [this](const QString &phase, int percent) {
            ui.dongleUpdateProgress->setFormat(phase + QStringLiteral(" %p%"));
            ui.dongleUpdateProgress->setValue(percent);
        });
    connect(
        dongleProgrammer, &AvrdudeRunner::finished, this, &DongleUpdatePanel::finishDongleUpdate);
}

void DongleUpdatePanel::chooseHexFile()
{
    const QString fileName = prompt->openFileName(window, tr("Open USB Dongle Firmware File"),
        ui.dongleHexFile->text(), tr("Hex Files (*.hex);;All Files (*.*)"));
    if (!fileName.isEmpty())
        ui.dongleHexFile->setText(fileName);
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
    if (!dongleHexFileAccepted(path, dongleType))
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

bool DongleUpdatePanel::dongleHexFileAccepted(const QString &path, int dongleType)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        emit statusMessage(tr("File not found!"));
        prompt->critical(window, tr("Error!"), tr("Couldn't find the specified file!"));
        return false;
    }
    file.close();

    const int fileGeneration = hexFileGeneration(path);
    if (fileGeneration < 0) {
        emit statusMessage(tr("Invalid file!"));
        prompt->critical(window, tr("Error!"),
            tr("Invalid file selected!\n\nDongle firmware files are named ravix_dongle_2...hex "
               "(second-generation dongle) or ravix_dongle_3...hex (third generation), in small "
               "letters."));
        return false;
    }
    if (fileGeneration != dongleGeneration(dongleType)) {
        emit statusMessage(tr("File doesn't match dongle!"));
        prompt->critical(window, tr("Error!"),
            tr("The selected file doesn't match the connected dongle!\n\nThe connected dongle "
               "takes ravix_dongle_%1...hex.")
                .arg(dongleGeneration(dongleType)));
        return false;
    }
    return true;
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
    if (outcome.status == AvrdudeOutcome::Finished && outcome.exitCode == 0)
        ui.dongleUpdateProgress->setValue(ui.dongleUpdateProgress->maximum());
    showDongleUpdateRunning(false);

    dongleLinkHold->release();
    // Finds the dongle again once it has left its bootloader, or still in it
    // after a failed run, ready for another try.
    usbd->scanUSB();
    host->quitIfPending();
}

void DongleUpdatePanel::showDongleUpdateRunning(bool running)
{
    ui.startDongleBootloader->setText(running ? tr("Cancel") : tr("Update Dongle"));
    ui.startDongleBootloader->setEnabled(running);
    ui.openDongleHexFile->setEnabled(!running);
}

DongleUpdatePanel::~DongleUpdatePanel() = default;
