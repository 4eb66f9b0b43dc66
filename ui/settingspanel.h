#pragma once

#include "device/inventoryevent.h"
#include "device/profile.h"
#include "device/trxunit.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class Clock;
class ControlLock;
class FrequencyMaskTable;
class Prompt;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class UnitLink;
class Usbd;

// The unit's settings: the controls that edit them, the deploy list of the
// groups the next store writes, unstored edits, the store with its
// verification and failures, factory defaults, and a profile's values put
// into the controls.
class SettingsPanel : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QComboBox *direction, *radioMode, *adaptiveHopping, *enableRDM, *enable58;
        QLineEdit *deviceLabel;
        QComboBox *outputPower24, *outputPower58;
        // Factory defaults press the masks' own buttons.
        QPushButton *clear24, *applyEU24, *clear58, *applyEU58;
        QPushButton *deployDefaultFlexButton, *deployDefaultPin10, *storeAndDisconnect;
        QLabel *trxSerial;
        QCheckBox *logDevices;
        // Every control that edits the unit, "Apply Profile..." among them:
        // locked from the start of a store to its end.
        QList<QWidget *> editControls;
    };

    // link is the connection to the loaded unit; window carries the title's
    // unstored mark and is the parent of the boxes the prompt shows.
    SettingsPanel(const Widgets &widgets, FrequencyMaskTable &mask24, FrequencyMaskTable &mask58,
        Usbd *usbd, Prompt *prompt, Clock *clock, UnitLink *link, QWidget *window);
    ~SettingsPanel() override;

    // ---- Deploy list and unstored edits (ui/settingspanel_edits.cpp) ----
    // Appends mode (a DeployItem) unless the list already holds it.
    void deployListAppend(int mode);
    void deployListClear();
    // The unit went away: says which unstored edits are lost, and drops them.
    void dropEditsOfGoneUnit();
    // True when edits are queued that the unit has not stored yet.
    bool hasUnstoredEdits() const;
    // Before an action that would drop unstored edits: asks Store / Discard /
    // Cancel. True when the action may go on (stored, discarded or nothing to
    // ask); false when the user cancelled or the store already disconnected.
    bool settleUnstoredEdits(const QString &action, bool storeDisconnects = false);
    // The same for an action that needs the unit afterwards (the unit firmware
    // update reboots it): a chosen Store keeps the unit connected, and the
    // action goes on only once the store is verified and the unit answers.
    bool settleUnstoredEditsKeepingUnit(const QString &action);

    // ---- Deploy and store (ui/settingspanel.cpp) ----
    // Writes one setting group to the unit; set-commands get no answer. Always 0.
    int deploy(int mode);
    void restoreFactoryDefaults();
    // The unit controls are being locked: a running store keeps them locked.
    void keepEditsLocked();

    // ---- The loaded unit as shown (ui/settingspanel_shown.cpp) ----
    // The loaded unit with the values its controls show.
    TrxUnit shownUnit();
    // A profile's values into the controls, queued for the next store.
    void applyProfileValues(const Profile::Plan &plan);

signals:
    void statusMessage(const QString &message);
    // A store or a factory reset for the inventory.
    void inventoryEvent(const InventoryEvent &event);
    // A store read the written groups back: the device log of the unit with
    // serial serialText records what the unit holds now.
    void readBackForDeviceLog(
        const QString &serialText, const TrxUnit &readBack, const QList<int> &groups, int protocol);

private:
    void connectEditControls();
    void showUnstoredEdits();
    TrxSettings settingsToDeploy() const;
    // Factory defaults with the direction the button chose.
    void deployDefaults(int direction);

    // How a store ends once the unit has confirmed and read back its settings.
    enum class StoreEnd { Disconnect, StayConnected };
    bool settleEdits(const QString &action, bool storeDisconnects, StoreEnd storeEnd);
    // The store sequence: true when the unit confirmed command 40 and read
    // back every written group as meant (on protocol 0, which has neither,
    // when the items were sent).
    bool storeSettings(StoreEnd end);
    // (ui/settingspanel_storecheck.cpp) After command 40: reads back the
    // written groups, tells the user whether the unit holds what was meant
    // and hands on what it read for the device log. True when verified.
    bool verifyStore(const QList<int> &items, const TrxUnit &meant);
    // (ui/settingspanel_storefailure.cpp) Sends command 40: an empty text when
    // the unit confirmed it, else why the settings were not stored.
    QString storeCommandFailure();
    // The status line and warning box naming the items not stored.
    void reportStoreFailure(const QList<int> &items, const QString &reason);
    // The groups' names as the user knows them, in their order.
    static QStringList deployItemNames(const QList<int> &items);
    // failure is empty when the unit confirmed the store. A store that reads
    // the unit back hands what it read and whether it matched.
    void recordStore(
        const QString &failure, const TrxUnit *readBack = nullptr, bool verified = false);

    Widgets ui;
    FrequencyMaskTable &mask24;
    FrequencyMaskTable &mask58;
    Usbd *usbd;
    Prompt *prompt;
    Clock *clock;
    UnitLink *link;
    QWidget *window;

    // Setting groups to write on store, each at most once, in order of first change.
    QList<int> deployList;
    bool unstoredEditsShown = false;
    // Locks the edit controls from the start of a store to its end.
    std::unique_ptr<ControlLock> storeLock;
};
