// The TRX data dump: "Save Debug Data", the device log on store, "Open Folder...".
#include "ui/configurator.h"
#include "ui/maskpanel.h"

#include "app/openfolder.h"
#include "device/savefile.h"
#include "ui/prompt.h"
#include "ui_configurator.h"

#include <QDateTime>

// What the window shows about the unit, the dongle and the settings right now.
DeviceLogData Configurator::shownDeviceLogData()
{
    DeviceLogData data;
    data.timestamp = QDateTime::currentDateTime();
    data.revisionText = ui->svnRevision->text();
    data.trxModel = ui->trxModel->text();
    data.trxSerial = ui->trxSerial->text();
    data.trxVersion = ui->trxVersion->text();
    data.trxMCU = ui->trxMCU->text();
    data.trxCode = ui->trxCode->text();
    data.trxHWVersion = ui->trxHWVersion->text();
    data.trxBootloader = ui->trxBootloader->text();
    data.dongleVersion = ui->dongleVersion->text();
    data.dongleHWVersion = ui->dongleHWVersion->text();
    data.dongleBootloaderVersion = ui->dongleBootloaderVersion->text();
    data.addonVersion = ui->addonVersion->text();
    data.deviceLabel = ui->deviceLabel->text();
    data.radioID = ui->radioID->text();
    data.direction = ui->direction->currentText();
    data.radioMode = ui->radioMode->currentText();
    data.adaptiveHopping = ui->adaptiveHopping->currentText();
    data.enableRDM = ui->enableRDM->currentText();
    data.outputPower24 = ui->outputPower24->currentText();
    masks->mask24().packMask();
    data.mask24 = masks->mask24().maskBytes();
    data.outputPower58 = ui->outputPower58->currentText();
    masks->mask58().packMask();
    data.mask58 = masks->mask58().maskBytes();
    data.hopTable = ui->hopTable->toPlainText();
    return data;
}

int Configurator::writeDeviceLog(QString fileName)
{
    return writeDeviceLogData(fileName, shownDeviceLogData());
}

int Configurator::writeDeviceLogData(const QString &fileName, const DeviceLogData &data)
{
    // A failed write (full disk, no permission) leaves an older dump as it was.
    const QString reason = saveFileContents(fileName, formatDeviceLog(data));
    if (!reason.isEmpty()) {
        prompt->information(this, tr("Log file error!"),
            tr("Couldn't open ") + fileName + tr(" for log output!") + QLatin1Char('\n') + reason);
        return 0;
    }
    return 1;
}

void Configurator::on_saveDebugData_clicked()
{
    // Proposed in the log folder, where the device logs of the store go too.
    const QString proposed = logDirectory + deviceLogFileName(ui->trxSerial->text());
    const QString fileName
        = prompt->saveFileName(nullptr, tr("Enter a filename"), proposed, tr("Text files (*.txt)"));
    if (!fileName.isEmpty())
        writeDeviceLog(fileName);
}

void Configurator::on_openSystemLogFilePath_clicked()
{
    if (!openFolderInFileManager(logDirectory))
        addStatusMessage(
            tr("No file manager could be opened. The log folder is %1").arg(logDirectory));
}
