#pragma once

#include "ui/windowhost.h"

#include <QByteArray>
#include <QEvent>
#include <QIcon>
#include <QMainWindow>
#include <QString>
#include <memory>

class Clock;
class DebugPanel;
class DeviceLogPanel;
class DongleUpdatePanel;
class InventoryTab;
class PackageSummaryView;
class ProfilePanel;
class Prompt;
class QCloseEvent;
class Usbd;

namespace Ui {
class configuratorClass;
}

// The program's one window. It builds the form, creates a panel object per
// concern (status box, connection and load, unit settings, masks, debug and
// batch, device log, dongle update, unit update, package summary, profiles,
// inventory), hands each its widgets and seams and connects them. What the
// panels ask of the window goes to the panel that owns it through
// WindowHost. Quitting while a device is written is the window's own.
class Configurator : public QMainWindow
{
    Q_OBJECT

public:
    // usbd is the one dongle link, not owned. A null prompt shows real dialogs,
    // a null clock waits in real time.
    Configurator(QWidget *parent, Usbd *usbd, int debugMode, Prompt *prompt = nullptr,
        Clock *clock = nullptr);
    ~Configurator() override;

    // Start-up hands over its folders and the "log" flag.
    void setLogDirectory(const QString &directory);
    void setLogToFile(int enabled);
    void setWorkingDirectory(const QString &directory);
    // Start-up opens the inventory file the window's settings name (or the
    // default one); false (--no-inventory) keeps it off for the run.
    void startInventory(bool allowed);
    // Start-up ties the upload worker to the window: startSync() to the worker,
    // its end and progress back (queued: the worker has its own thread).
    void connectUploadThread();

    // The window watches its own events and lets every one through.
    bool eventFilter(QObject *watched, QEvent *event) override;

    // True when edits are queued that the unit has not stored yet.
    bool hasUnstoredEdits() const;
    // From the confirmation until avrdude's end has been reported.
    bool isDongleUpdateRunning() const;

    // ---- Quitting while a device is written (ui/configurator_quit.cpp) ----
    // What is being written to a device right now ("the firmware update of
    // unit 001a2b3c4d"), empty when nothing is.
    QString deviceWriteInProgress() const;
    // The program quits once the running write has ended.
    bool isQuitPending() const { return quitPending; }

protected:
    // Quit and the window's close button: during a firmware update they ask
    // whether to quit when it has finished; a store is finished first; and
    // unstored edits are never dropped without asking.
    void closeEvent(QCloseEvent *event) override;

signals:
    void shutdownApplication();
    void serialData(int length, char *data);
    void sendFirmware(QByteArray *buffer);
    void startSync();

public slots:
    // Appends one line to the status box, the user's message list.
    void addStatusMessage(QString message);
    // Taskbar overlay and progress hooks of the Windows shell; nothing to do here.
    void SetOverlayIcon(QIcon icon, QString description);
    void updateProgressBarState(int state);
    void updateProgressBarValue(int value);
    void updateOverlayIcon(int index);
    void handleFocus(QEvent event);
    // A plugged-in dongle that cannot be opened (Usbd::accessDenied).
    void showAccessDenied(QString device, int dongleType, int error);

    // ---- Forwarded to their panels (ui/configurator_forwards.cpp) ----
    // MCU model name for an eight-digit signature text, "Unknown" for any other.
    QString getModelFromSignature(QString signature);
    void showDongleVersion();
    void showProtocolVersion(int version);
    void loadRavix();
    void unloadRavix();
    void updateLiveData();
    void on_connect_clicked();
    // The open dongle stops answering (Usbd::dongleNotAnswering), and answers
    // again (Usbd::dongleAnswersAgain).
    void dongleStoppedAnswering();
    void dongleAnswersAgain();
    void deployListAppend(int mode);
    int deploy(int mode);
    void on_updaterStart_clicked();
    void on_startDongleBootloader_clicked();
    void batchModeSave(int index, int value);
    int batchModeLoad(int index);

    // A request to end the program from outside (SIGTERM, SIGHUP, SIGINT): as
    // Quit, but taken as "quit when finished" without asking while a device
    // is written; a second one while the quit waits asks.
    void quitWhenFinished();

private:
    void createPanels(int debugMode);

    // Asks whether to quit when the write has finished; true when the quit waits.
    bool askToQuitWhenFinished(const QString &writing);
    void announceQuitWhenFinished(const QString &writing);
    // Called where a write ends, once its result has been shown.
    void quitIfPending();
    bool quitPending = false;

    Usbd *usbd;
    int logToFile = 0;
    std::unique_ptr<Ui::configuratorClass> ui;

    // ---- Seams: every dialog and every wait of the window goes through these ----
    std::unique_ptr<Prompt> ownedPrompt;
    Prompt *prompt;
    Clock *clock;

    // Belongs to the taskbar overlay hooks; never shown.
    std::unique_ptr<QWidget> overlay;

    // ---- Panels, children of the window; panels also answers what they ask ----
    WindowHost panels;
    DebugPanel *debugPanel = nullptr;
    DeviceLogPanel *deviceLog = nullptr;
    DongleUpdatePanel *dongleUpdate = nullptr;
    PackageSummaryView *packageSummary = nullptr;
    ProfilePanel *profiles = nullptr;
    InventoryTab *inventoryTab = nullptr;
};
