#pragma once

#include "device/devicelogformat.h"
#include "device/trxunit.h"

#include <QList>

#include <QObject>
#include <QString>

class FrequencyMaskTable;
class Prompt;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The TRX data dump of what the window shows: "Save Debug Data", the device
// log a store writes, the log folder and "Open Folder...".
class DeviceLogPanel : public QObject
{
    Q_OBJECT

public:
    // The values the dump reads, as the window shows them, and the panel's own buttons.
    struct Widgets
    {
        QLabel *svnRevision;
        QLabel *trxModel;
        QLabel *trxSerial;
        QLabel *trxVersion;
        QLabel *trxMCU;
        QLabel *trxCode;
        QLabel *trxHWVersion;
        QLabel *trxBootloader;
        QLabel *dongleVersion;
        QLabel *dongleHWVersion;
        QLabel *dongleBootloaderVersion;
        QLabel *addonVersion;
        QLineEdit *deviceLabel;
        QLineEdit *radioID;
        QComboBox *direction;
        QComboBox *radioMode;
        QComboBox *adaptiveHopping;
        QComboBox *enableRDM;
        QComboBox *outputPower24;
        QComboBox *outputPower58;
        QPlainTextEdit *hopTable;
        QPushButton *saveDebugData;
        QPushButton *openSystemLogFilePath;
        QPlainTextEdit *logFilePath;
    };

    // window is the parent of the boxes the prompt shows.
    DeviceLogPanel(const Widgets &widgets, FrequencyMaskTable &mask24, FrequencyMaskTable &mask58,
        Prompt *prompt, QWidget *window);

    void setLogDirectory(const QString &directory);
    QString logDirectory() const { return directory; }

    // What the window shows about the unit, the dongle and the settings right now.
    DeviceLogData shownDeviceLogData();
    // The dump of what the window shows: 1 when written, 0 when the file could
    // not be opened (the user is told).
    int writeDeviceLog(const QString &fileName);
    int writeDeviceLogData(const QString &fileName, const DeviceLogData &data);
    // After a store's read-back: the log of the unit with serial serialText
    // records what the unit holds now in the groups read back.
    void logReadBack(
        const QString &serialText, const TrxUnit &readBack, const QList<int> &groups, int protocol);

signals:
    void statusMessage(const QString &message);

private:
    void saveDebugData();
    void openLogFolder();

    Widgets ui;
    FrequencyMaskTable &mask24;
    FrequencyMaskTable &mask58;
    Prompt *prompt;
    QWidget *window;
    QString directory;
};
