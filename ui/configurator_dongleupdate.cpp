// The dongle's own firmware update: checks the HEX file against the open
// dongle, switches the dongle into its bootloader and runs the avrdude
// programmer on it.
#include "firmware/avrdudeadvice.h"
#include "firmware/avrdudecommand.h"
#include "firmware/avrduderunner.h"
#include "ui/configurator.h"
#include "ui/prompt.h"
#include "ui_configurator.h"
#include "usbd/clock.h"
#include "usbd/usbd.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace {
// The dongle restarts into its bootloader and its port becomes free.
constexpr int BootloaderStartMs = 2000;
} // namespace

void Configurator::on_openDongleHexFile_clicked()
{
    const QString fileName = prompt->openFileName(this, tr("Open USB Dongle Firmware File"),
        ui->dongleHexFile->text(), tr("Hex Files (*.hex);;All Files (*.*)"));
    if (!fileName.isEmpty())
        ui->dongleHexFile->setText(fileName);
    qDebug() << "Updater: on_openDongleHexFile_clicked:" << fileName;
}

void Configurator::on_enterBootloader_clicked()
{
    if (linkBusy())
        return;
    usbd->enterDongleBootloader();
}

void Configurator::on_startDongleBootloader_clicked()
{
    qDebug() << "Configurator: on_startDongleBootloader_clicked";
    const int dongleType = usbd->usbDongleType;
    // Not while a load or store of the window is using the dongle.
    if (dongleType == DongleNone || linkBusy())
        return;

    const QString path = ui->dongleHexFile->text();
    if (!dongleHexFileAccepted(path, dongleType))
        return;

    addStatusMessage(tr("Starting Dongle Bootloader..."));
    // Taken while the dongle is still open; the port keeps its name while the
    // dongle runs its bootloader.
    const QString serialPort = avrdudeSerialPort(usbd->serialPortPath(), usbd->comPortNumber);
    if (dongleType != DongleV3Boot)
        usbd->enterDongleBootloader();
    programDongle(path, dongleType, serialPort);
}

bool Configurator::dongleHexFileAccepted(const QString &path, int dongleType)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        addStatusMessage(tr("File not found!"));
        prompt->critical(this, tr("Error!"), tr("Couldn't find the specified file!"));
        return false;
    }
    file.close();

    const int fileGeneration = hexFileGeneration(path);
    if (fileGeneration < 0) {
        addStatusMessage(tr("Invalid file!"));
        prompt->critical(this, tr("Error!"), tr("Invalid file selected!"));
        return false;
    }
    if (fileGeneration != dongleGeneration(dongleType)) {
        addStatusMessage(tr("File doesn't match dongle!"));
        prompt->critical(
            this, tr("Error!"), tr("The selected file doesn't match the connected dongle!"));
        return false;
    }
    return true;
}

// Runs on the GUI thread without returning to the event loop: usbLock is held
// from closing the dongle until the programmer has ended, so supervision and
// every other dongle request keep off the port meanwhile. The programmer's
// own time limit bounds the wait.
void Configurator::programDongle(const QString &path, int dongleType, const QString &serialPort)
{
    usbd->usbLock->lock();
    usbd->closeUSBDevice();
    initGUI();
    clock->sleepMs(BootloaderStartMs);

    const QString toolDirectory = avrdudeToolDirectory(workingDirectory);
    if (!QFileInfo(toolDirectory).isDir()) {
        usbd->usbLock->unlock();
        prompt->critical(this, tr("Error!"), tr("Couldn't find directory 'avrdude'"));
        addStatusMessage(tr("AVRDUDE not found!"));
        qDebug() << "AVRDUDE not found!";
        usbd->scanUSB();
        return;
    }

    addStatusMessage(dongleType == DongleV2 ? tr("Dongle version 2") : tr("Dongle version 3"));
    // The programmer runs in the tool folder; a relative name means the file
    // that was checked above, in the program's current directory.
    const QString hexPath
        = QFileInfo(path).isRelative() ? QFileInfo(path).absoluteFilePath() : path;
    qDebug() << avrdudeCommandLine(dongleType, hexPath, serialPort);
    addStatusMessage(tr("updating firmware"));

    const AvrdudeCommand command { avrdudeProgram(toolDirectory),
        avrdudeArguments(dongleType, hexPath, serialPort), toolDirectory };
    const AvrdudeOutcome outcome = AvrdudeRunner().run(command);
    addStatusMessage(avrdudeResultMessage(outcome));
    const QString advice = avrdudeAdvice(outcome);
    if (!advice.isEmpty())
        addStatusMessage(advice);

    usbd->usbLock->unlock();
    // Finds the dongle again once it has left its bootloader.
    usbd->scanUSB();
}
