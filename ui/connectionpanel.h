#pragma once

#include "device/inventoryevent.h"
#include "device/trxunit.h"
#include "ui/unitlink.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class Clock;
class FrequencyMaskTable;
class LinkThread;
class Prompt;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class Usbd;

// What the connection needs of the window around it: the unit settings'
// unstored edits and store lock, the mask editor's reset, the status box's
// wait for a unit and the unit update's view of a silent dongle.
class ConnectionHost
{
public:
    virtual ~ConnectionHost() = default;
    // Before a disconnect drops unstored edits: true when it may go on.
    virtual bool settleUnstoredEdits(const QString &action, bool storeDisconnects) = 0;
    // A load's own control changes are no edits.
    virtual void clearUnstoredEdits() = 0;
    // The unit went away: its unstored edits are lost, and said to be.
    virtual void dropEditsOfGoneUnit() = 0;
    // The unit controls are being locked: a running store's lock must not undo it.
    virtual void keepEditsLocked() = 0;
    virtual void resetMasks() = 0;
    // Connecting: the status box guides the user while waiting holds.
    virtual void watchForUnit(const std::function<bool()> &waiting) = 0;
    // True when a running upload takes the silent dongle as its own to report.
    virtual bool uploadNotesDongleSilent() = 0;
};

// Connection and load: the connect button, the dongle's and the unit's status
// lines, the load sequence and the live uptime, the unit controls' enabled
// state, and the link thread every exchange of the window runs on.
class ConnectionPanel : public QObject, public UnitLink
{
    Q_OBJECT

public:
    struct Masks
    {
        FrequencyMaskTable &mask24;
        FrequencyMaskTable &mask58;
        FrequencyMaskTable &adaptiveMask24;
        FrequencyMaskTable &adaptiveMask58;
    };

    struct Widgets
    {
        QPushButton *connect;
        QLabel *statusDongle, *statusRavix, *svnRevision;
        QLabel *dongleVersion, *dongleHWVersion, *dongleBootloaderVersion;
        // The unit as loaded.
        QLabel *trxSerial, *trxMCU, *trxCode, *trxBootloader, *trxModel, *trxVersion, *trxHWVersion,
            *uptime, *addonVersion;
        QLineEdit *deviceLabel, *radioID;
        QPlainTextEdit *hopTable;
        QComboBox *direction, *radioMode, *adaptiveHopping, *enableRDM, *enable58;
        QComboBox *outputPower24, *outputPower58;
        QPushButton *clear24, *maskEven24, *maskOdd24, *applyEU24, *applyFCC24, *mask24ch1,
            *mask24ch6, *mask24ch11;
        QPushButton *clear58, *maskEven58, *maskOdd58, *applyEU58, *applyFCC58;
        QPushButton *storeAndDisconnect, *saveDebugData, *deployDefaultFlexButton,
            *deployDefaultPin10;
        // The firmware updates' buttons follow the dongle.
        QPushButton *updaterStart, *startDongleBootloader, *openDongleHexFile;
        QLabel *updaterStatus, *updaterAutorebootLabel;
    };

    // window is the parent of the boxes the prompt shows.
    ConnectionPanel(const Widgets &widgets, const Masks &masks, Usbd *usbd, Prompt *prompt,
        Clock *clock, ConnectionHost *host, QWidget *window);
    ~ConnectionPanel() override;

    // ---- Connection control (ui/connectionpanel.cpp) ----
    void connectClicked();
    void initGUI();
    void disableConfigGUI() override;
    void resetConfigGUI();
    void showDongleVersion();
    // 1 when the unit answered the command; otherwise the failure is reported,
    // the unit controls are locked and DMX output is off, and it returns 0.
    int runCommand(int command);
    void cancelCommand() override;
    void switchDmxOff();
    void letUnitGo() override;

    // ---- The dongle answering or not ----
    // The open dongle has answered nothing for about a second: a running load
    // or store ends at its next step with the message to unplug and replug
    // it; an upload is told so when the worker has ended; otherwise the
    // message list says so.
    void dongleStoppedAnswering();
    // The dongle's status line drops its "[Not answering!]".
    void dongleAnswersAgain();
    bool checkDongleAnswers() override;
    void reportDongleSilent();

    // ---- The link thread ----
    // Runs one of the link's own discovery or supervision passes there.
    void runLinkPass(const std::function<void()> &pass);
    int onLinkThread(const std::function<int()> &exchange) override;
    bool linkBusy() const override;
    // An exchange of the window is in hand on the link thread.
    bool exchangeInHand() const;
    bool disconnectRequested() const override { return cancelRequested != 0; }
    void beginSequence() override;
    void endSequence() override;
    // The running sequence is a store or a factory reset, which write the unit.
    bool isWritingUnit() const { return sequenceDepth > 0 && !loadRunning; }

    // ---- Load (ui/connectionpanel_load.cpp) ----
    void loadRavix();
    void unloadRavix();
    void showProtocolVersion(int version);
    void updateLiveData();
    const TrxUnit &loadedUnit() const override { return trxUnit; }
    // The loaded unit's serial number; empty when none is loaded or it has none.
    QByteArray loadedUnitSerial() const;

signals:
    void statusMessage(const QString &message);
    // The unit as loaded, or as gone, for the inventory.
    void inventoryEvent(const InventoryEvent &event);
    void connectedSerialChanged(const QString &serial);
    // The link thread has ended its exchange.
    void linkIdle();
    // A load, store or factory reset has ended.
    void sequenceEnded();

private:
    // The link thread, started on first use; it also runs the link's own
    // discovery and supervision passes while the window exists.
    LinkThread &link();
    void reportCommandFailure(const QString &text);
    // "Dongle: v3.4", with what is wrong with it in brackets.
    QString dongleStatusText() const;
    void showDongleHardwareVersion();

    void startLoad();
    // The connect button offers to connect, or to disconnect (also while
    // connecting).
    void offerDisconnect(bool disconnect);
    // Shows nothing of a unit that went away, or is out of reach with its
    // dongle, and drops its edits; after a running load or store.
    void forgetUnitWhenIdle();
    // The load's steps run in their own class; they show what the unit
    // answered in this panel's widgets and end through its failure paths.
    friend class LoadSequence;

    Widgets ui;
    Masks masks;
    Usbd *usbd;
    Prompt *prompt;
    Clock *clock;
    ConnectionHost *host;
    QWidget *window;

    std::unique_ptr<LinkThread> linkThread;
    int sequenceDepth = 0;
    bool loadPending = false;
    bool offersDisconnect = false;
    // The unit went away during a load or store, which still read the controls.
    bool forgetPending = false;
    // The running sequence is a load (it writes nothing).
    bool loadRunning = false;
    // Set by the connect button to stop a connection or a load; runCommand
    // gives up while it is set.
    int cancelRequested = 0;
    // DMX output has been switched off since the connect button asked for the
    // disconnect; a sequence that ends without doing so does it at its end.
    bool disconnectDone = true;
    // The attached unit as last loaded, settings bytes as last read.
    TrxUnit trxUnit;
};
