#pragma once

#include "device/profile.h"
#include "device/trxunit.h"
#include "ui/connectionpanel.h"
#include "ui/panelhost.h"
#include "ui/unitupdatepanel.h"

#include <QEvent>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>

class Clock;
class ControlLock;
class DebugPanel;
class DeviceLogPanel;
class DongleUpdatePanel;
class InventoryTab;
class LinkThread;
class MaskPanel;
class PackageSummaryView;
class ProfilePanel;
class Prompt;
class QByteArray;
class QCloseEvent;
class QEvent;
class StatusBox;
class Usbd;

namespace Ui {
class configuratorClass;
}

// The program's one window. It builds the form, creates a panel object per
// concern (status box, masks, debug and batch, device log, dongle update,
// unit update, package summary, profiles, inventory), hands each its widgets
// and seams and connects them. Connection and load, the settings with store
// and unstored edits, and quitting are still its own; each group below names
// its file.
class Configurator : public QMainWindow,
                     private PanelHost,
                     private UnitUpdateHost,
                     private ConnectionHost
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

    // The window watches its own events and lets every one through.
    bool eventFilter(QObject *watched, QEvent *event) override;

    // ---- Unstored edits (ui/configurator_edits.cpp) ----
    // True when edits are queued that the unit has not stored yet.
    bool hasUnstoredEdits() const;
    // Before an action that would drop unstored edits: asks Store / Discard /
    // Cancel. True when the action may go on (stored, discarded or nothing to
    // ask); false when the user cancelled or the store already disconnected.
    bool settleUnstoredEdits(const QString &action, bool storeDisconnects = false) override;
    // The same for an action that needs the unit afterwards (the unit firmware
    // update reboots it): a chosen Store keeps the unit connected, and the
    // action goes on only once the store is verified and the unit answers.
    bool settleUnstoredEditsKeepingUnit(const QString &action) override;

    // ---- Dongle firmware update ----
    // From the confirmation until avrdude's end has been reported.
    bool isDongleUpdateRunning() const;

    // ---- Unit inventory ----
    // Start-up opens the inventory file the window's settings name (or the
    // default one); false (--no-inventory) keeps it off for the run.
    void startInventory(bool allowed);

    // ---- Firmware update wiring ----
    // Start-up ties the upload worker and the window together: startSync() to
    // the worker, the worker's end and progress to the window (queued, since
    // the worker emits them from its own thread).
    void connectUploadThread();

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
    // ---- Window plumbing (ui/configurator.cpp) ----
    // Appends one line to the status box, the user's message list.
    void addStatusMessage(QString message);
    // Taskbar overlay and progress hooks of the Windows shell; nothing to do here.
    void SetOverlayIcon(QIcon icon, QString description);
    void updateProgressBarState(int state);
    void updateProgressBarValue(int value);
    void updateOverlayIcon(int index);

    // ---- Connection and load, forwarded to their panel ----
    void handleFocus(QEvent event);
    // MCU model name for an eight-digit signature text, "Unknown" for any other.
    QString getModelFromSignature(QString signature);
    void showDongleVersion();
    void showProtocolVersion(int version);
    void loadRavix();
    void unloadRavix();
    void updateLiveData();
    void on_connect_clicked();

    // ---- Deploy list and store (configurator_deploylist.cpp, configurator_deploy.cpp) ----
    // Appends mode (a DeployItem) unless the list already holds it.
    void deployListAppend(int mode);
    void deployListClear();
    // Writes one setting group to the unit; set-commands get no answer. Always 0.
    int deploy(int mode);
    void on_storeAndDisconnect_clicked();
    void restoreFactoryDefaults();
    void on_deployDefaultFlexButton_clicked();
    void on_deployDefaultPin10_clicked();
    // Each settings control queues the group it belongs to.
    void on_direction_currentIndexChanged(int index);
    void on_radioMode_currentIndexChanged(int index);
    void on_adaptiveHopping_currentIndexChanged(int index);
    void on_enableRDM_currentIndexChanged(int index);
    void on_enable58_currentIndexChanged(int index);
    void on_deviceLabel_textChanged(QString text);
    void on_outputPower24_currentIndexChanged(int index);
    void on_outputPower58_currentIndexChanged(int index);

    // ---- Firmware update buttons, forwarded to their panels ----
    // Start, or Cancel while an upload runs (decided by the button's text).
    void on_updaterStart_clicked();
    // "Update Dongle", or Cancel while the dongle update runs.
    void on_startDongleBootloader_clicked();

    // ---- Batch mode: saved index/value pairs, the earliest for an index wins ----
    void batchModeSave(int index, int value);
    int batchModeLoad(int index);

    // A plugged-in dongle that cannot be opened (Usbd::accessDenied).
    void showAccessDenied(QString device, int dongleType, int error);

    // The open dongle stops answering (Usbd::dongleNotAnswering), and answers
    // again (Usbd::dongleAnswersAgain).
    void dongleStoppedAnswering();
    void dongleAnswersAgain();

    // ---- Quitting while a device is written (ui/configurator_quit.cpp) ----
    // A request to end the program from outside (SIGTERM, SIGHUP, SIGINT): as
    // Quit, but taken as "quit when finished" without asking while a device
    // is written; a second one while the quit waits asks.
    void quitWhenFinished();

private:
    // ---- What the unit update asks of the loaded unit (ui/configurator_package.cpp) ----
    bool unitRebootsByCommand() const override;
    void rebootUnit() override;
    bool exchangeInHand() const override;

    // ---- Panels, children of the window ----
    StatusBox *statusBox = nullptr;
    MaskPanel *masks = nullptr;
    DebugPanel *debugPanel = nullptr;
    DeviceLogPanel *deviceLog = nullptr;
    DongleUpdatePanel *dongleUpdate = nullptr;
    UnitUpdatePanel *unitUpdate = nullptr;
    PackageSummaryView *packageSummary = nullptr;
    ProfilePanel *profiles = nullptr;
    InventoryTab *inventoryTab = nullptr;

    void fitHelpTexts();

    // ---- Quitting while a device is written: private (ui/configurator_quit.cpp) ----
    // Asks whether to quit when the write has finished; true when the quit waits.
    bool askToQuitWhenFinished(const QString &writing);
    void announceQuitWhenFinished(const QString &writing);
    // Called where a write ends, once its result has been shown.
    void quitIfPending() override;
    bool quitPending = false;

    // "*" in the title and a line in the status box while edits are unstored.
    void showUnstoredEdits();
    bool unstoredEditsShown = false;
    void showProgramVersion();

    // ---- Start-up values ----
    Usbd *usbd;
    int logToFile = 0;

    // ---- Widgets ----
    std::unique_ptr<Ui::configuratorClass> ui;

    // ---- Seams: every dialog and every wait of the window goes through these ----
    std::unique_ptr<Prompt> ownedPrompt;
    Prompt *prompt;
    Clock *clock;

    // Belongs to the taskbar overlay hooks; never shown.
    std::unique_ptr<QWidget> overlay;

    // ---- What the panels ask of the window, handed to the panel that owns it ----
    int onLinkThread(const std::function<int()> &exchange) override;
    void switchDmxOff() override;
    bool linkBusy() const override;
    bool checkDongleAnswers() override;
    void reportDongleSilent() override;
    void initGUI() override;
    void disableConfigGUI() override;
    void clearUnstoredEdits() override;
    void keepEditsLocked() override;
    void resetMasks() override;
    void watchForUnit(const std::function<bool()> &waiting) override;
    bool uploadNotesDongleSilent() override;
    ConnectionPanel *connection = nullptr;

    // ---- Deploy list and store: private ----
    TrxSettings settingsToDeploy() const;
    // How a store ends once the unit has confirmed and read back its settings.
    enum class StoreEnd { Disconnect, StayConnected };
    // The store sequence (configurator_deploy.cpp): true when the unit
    // confirmed command 40 and read back every written group as meant (on
    // protocol 0, which has neither, when the items were sent).
    bool storeSettings(StoreEnd end);
    // (ui/configurator_storecheck.cpp) After command 40: reads back the
    // written groups, tells the user whether the unit holds what was meant
    // and writes the device log from what it read. True when verified.
    bool verifyStore(const QList<int> &items, const TrxUnit &meant);
    // The controls that edit the unit, "Apply Profile..." among them.
    QList<QWidget *> unitEditControls() const;
    // Locks unitEditControls() from the start of a store to its end.
    std::unique_ptr<ControlLock> storeLock;
    bool settleEdits(const QString &action, bool storeDisconnects, StoreEnd storeEnd);
    // (ui/configurator_storefailure.cpp) Sends command 40: an empty text when
    // the unit confirmed it, else why the settings were not stored.
    QString storeCommandFailure();
    // The status line and warning box naming the items not stored.
    void reportStoreFailure(const QList<int> &items, const QString &reason);

    // Setting groups to write on store, each at most once, in order of first change.
    QList<int> deployList;

    // ---- The loaded unit as shown, and profiles (ui/configurator_shown.cpp) ----
    // The loaded unit with the values its controls show.
    TrxUnit shownUnit();
    // A profile's values into the controls, queued for the next store.
    void applyProfileValues(const Profile::Plan &plan);

    // ---- The unit a firmware package is for (ui/configurator_package.cpp) ----
    // The loaded unit's serial number; empty when none is loaded or it has none.
    QByteArray loadedUnitSerial() const override;

    // ---- Unit inventory: private (ui/configurator_inventory.cpp) ----
    // failure is empty when the unit confirmed the store. A store that reads
    // the unit back hands what it read and whether it matched.
    void recordStoreInInventory(
        const QString &failure, const TrxUnit *readBack = nullptr, bool verified = false);
    void recordUploadInInventory(int result);
    void recordFactoryDefaultsInInventory();
};
