#pragma once

#include "device/inventoryevent.h"
#include "firmware/serialthread.h"

#include <QByteArray>
#include <QObject>

class Clock;
class PanelHost;
class Prompt;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;
class Usbd;

// What the unit firmware update needs of the unit and the connection around it.
class UnitUpdateHost
{
public:
    virtual ~UnitUpdateHost() = default;
    // No upload starts without an open, answering dongle: false after telling the user so.
    virtual bool checkDongleAnswers() = 0;
    virtual void reportDongleSilent() = 0;
    // Locks the unit controls for the upload.
    virtual void disableConfigGUI() = 0;
    virtual void switchDmxOff() = 0;
    // The loaded unit reboots into its bootloader by command; rebootUnit sends it.
    virtual bool unitRebootsByCommand() const = 0;
    virtual void rebootUnit() = 0;
    // The loaded unit's serial number; empty when none is loaded or it has none.
    virtual QByteArray loadedUnitSerial() const = 0;
    // An exchange of the window is in hand on the link thread.
    virtual bool exchangeInHand() const = 0;
};

// The unit firmware update: the package dialog, Start and Cancel, the upload
// worker's wiring and progress, and the report when the worker has ended.
class UnitUpdatePanel : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QLineEdit *updaterFile;
        QPushButton *updaterOpen;
        QPushButton *updaterStart;
        QLabel *updaterStatus;
        QProgressBar *updaterProgressBar;
        // The dongle update's buttons, locked while an upload runs.
        QPushButton *startDongleBootloader;
        QPushButton *openDongleHexFile;
        // Enabled while a unit is loaded (and so running).
        QWidget *unitLoaded;
    };

    UnitUpdatePanel(const Widgets &widgets, Usbd *usbd, Prompt *prompt, Clock &clock,
        PanelHost *host, UnitUpdateHost *unitHost, QWidget *window);

    // The upload worker.
    SerialThread &worker() { return serialThread; }
    // Ties the worker's end and progress to the panel (queued, since the
    // worker emits them from its own thread).
    void connectUploadThread();
    // Asks a running upload to stop and waits until it has released the dongle.
    void stopUploadThread();
    // Start, or Cancel while the button offers it.
    void startOrCancel();
    void startUpload();

    // From a start of the worker until its end has been reported.
    bool isRunning() const { return uploadRunning; }
    // The unit an upload was started for.
    QByteArray unitSerial() const { return uploadUnitSerial; }
    int handshakeMcuId() const { return serialThread.handshakeMcuId(); }
    // The dongle fell silent: true when an upload runs, which reports it at its end.
    bool noteDongleSilent();
    // The link thread has no exchange in hand: an upload end that waited for that is reported.
    void linkIdle();
    // The finished upload as the inventory records it.
    InventoryFirmwareUpdate inventoryRecord(int result);

public slots:
    void initUpdaterProgressBar(int range);
    void setUpdaterProgressBar(int value);
    // Reports how the upload ended and gives the dongle back to supervision.
    void serialThreadTerminated();

signals:
    // The worker has ended with result, before its end is reported.
    void uploadEnded(int result);
    void statusMessage(const QString &message);

private:
    void choosePackage();
    // Start, or Cancel while an upload runs.
    void showStartButton(bool cancel);
    // The worker's status, with what the user must do while it waits for the unit.
    void showWorkerStatus(const QString &text);
    // Clears the last upload's outcome and full bar when a new file is chosen.
    void clearFinishedUpload();
    // Loads the package named in updaterFile; false (the user told) when it cannot be used.
    bool firmwarePackageAccepted();
    void cancelUpload();
    void reportUploadFailure(int result);

    // Declared first, so it is constructed before and destroyed after the rest of the panel.
    SerialThread serialThread;
    Widgets ui;
    Usbd *usbd;
    Prompt *prompt;
    PanelHost *host;
    UnitUpdateHost *unitHost;
    QWidget *window;
    bool uploadRunning = false;
    QByteArray uploadUnitSerial;
    // The upload ended while an exchange was in hand; reported once it is done.
    bool uploadEndPending = false;
    // The dongle fell silent during the running upload.
    bool dongleSilentDuringUpload = false;
    // The button offers Cancel.
    bool cancelOffered = false;
    // The status and bar show how the last upload ended.
    bool uploadEndShown = false;
    // What the user must do for the handshake of the running upload; empty
    // when the unit was rebooted by command.
    QString powerOnPrompt;
};
