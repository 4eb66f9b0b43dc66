// The TRX data dump: "Save Debug Data", the device log on store, "Open Folder...".
#include "ui/devicelogpanel.h"

#include "app/openfolder.h"
#include "device/devicelogreadback.h"
#include "device/savefile.h"
#include "ui/frequencymasktable.h"
#include "ui/prompt.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtMath>

DeviceLogPanel::DeviceLogPanel(const Widgets &widgets, FrequencyMaskTable &mask24,
    FrequencyMaskTable &mask58, Prompt *prompt, QWidget *window)
    : QObject(window), ui(widgets), mask24(mask24), mask58(mask58), prompt(prompt), window(window)
{
    connect(ui.saveDebugData, &QPushButton::clicked, this, &DeviceLogPanel::saveDebugData);
    connect(ui.openSystemLogFilePath, &QPushButton::clicked, this, &DeviceLogPanel::openLogFolder);
    // Three lines of the path's own font, at whatever screen setting: a long
    // path wraps within the box instead of being cut off.
    const int margins
        = 2 * (ui.logFilePath->frameWidth() + qCeil(ui.logFilePath->document()->documentMargin()));
    ui.logFilePath->setFixedHeight(3 * ui.logFilePath->fontMetrics().lineSpacing() + margins);
}

void DeviceLogPanel::setLogDirectory(const QString &logDirectory)
{
    directory = logDirectory;
    // The folder button is enabled here, once a folder to open is known.
    ui.openSystemLogFilePath->setEnabled(true);
    ui.logFilePath->setPlainText(logDirectory);
}

DeviceLogData DeviceLogPanel::shownDeviceLogData()
{
    DeviceLogData data;
    // The timestamp is taken when the data is gathered, not when it is written.
    data.timestamp = QDateTime::currentDateTime();
    data.revisionText = ui.svnRevision->text();
    data.trxModel = ui.trxModel->text();
    data.trxSerial = ui.trxSerial->text();
    data.trxVersion = ui.trxVersion->text();
    data.trxMCU = ui.trxMCU->text();
    data.trxCode = ui.trxCode->text();
    data.trxHWVersion = ui.trxHWVersion->text();
    data.trxBootloader = ui.trxBootloader->text();
    data.dongleVersion = ui.dongleVersion->text();
    data.dongleHWVersion = ui.dongleHWVersion->text();
    data.dongleBootloaderVersion = ui.dongleBootloaderVersion->text();
    data.addonVersion = ui.addonVersion->text();
    data.deviceLabel = ui.deviceLabel->text();
    data.radioID = ui.radioID->text();
    data.direction = ui.direction->currentText();
    data.radioMode = ui.radioMode->currentText();
    data.adaptiveHopping = ui.adaptiveHopping->currentText();
    data.enableRDM = ui.enableRDM->currentText();
    data.outputPower24 = ui.outputPower24->currentText();
    // packMask runs before maskBytes, so the bytes reflect the mask table as it is now; the same
    // happens for mask58 below.
    mask24.packMask();
    data.mask24 = mask24.maskBytes();
    data.outputPower58 = ui.outputPower58->currentText();
    mask58.packMask();
    data.mask58 = mask58.maskBytes();
    data.hopTable = ui.hopTable->toPlainText();
    return data;
}

int DeviceLogPanel::writeDeviceLog(const QString &fileName)
{
    // Gathers the shown values at call time and writes them in a single step.
    return writeDeviceLogData(fileName, shownDeviceLogData());
}

int DeviceLogPanel::writeDeviceLogData(const QString &fileName, const DeviceLogData &data)
{
    // A failed write (full disk, no permission) leaves an older dump as it was.
    const QString reason = saveFileContents(fileName, formatDeviceLog(data));
    // A non-empty reason means the write failed; the reason is added to the message the user sees.
    if (!reason.isEmpty()) {
        prompt->information(window, tr("Log file error!"),
            tr("Couldn't open ") + fileName + tr(" for log output!") + QLatin1Char('\n') + reason);
        return 0;
    }
    return 1;
}

void DeviceLogPanel::saveDebugData()
{
    // Proposed in the log folder, where the device logs of the store go too.
    const QString proposed = directory + deviceLogFileName(ui.trxSerial->text());
    const QString fileName
        = prompt->saveFileName(nullptr, tr("Enter a filename"), proposed, tr("Text files (*.txt)"));
    // An empty name writes nothing.
    if (!fileName.isEmpty())
        writeDeviceLog(fileName);
}

void DeviceLogPanel::openLogFolder()
{
    // If no file manager opens, the status line shows the folder path so the user can still find
    // it.
    if (!openFolderInFileManager(directory))
        emit statusMessage(
            tr("No file manager could be opened. The log folder is %1").arg(directory));
}

void DeviceLogPanel::logReadBack(
    const QString &serialText, const TrxUnit &readBack, const QList<int> &groups, int protocol)
{
    // Starts from what the window shows, so fields outside the groups read back keep their shown
    // values.
    DeviceLogData data = shownDeviceLogData();
    putReadBackIntoDeviceLog(data, readBack, groups, protocol);
    // The file is named after serialText, not the serial the window shows; if the write fails, the
    // user is told through writeDeviceLogData.
    writeDeviceLogData(logDirectory() + deviceLogFileName(serialText), data);
}
