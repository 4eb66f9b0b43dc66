#pragma once

#include "ui/connectionpanel.h"
#include "ui/panelhost.h"
#include "ui/unitupdatepanel.h"

#include <functional>

class MaskPanel;
class SettingsPanel;
class StatusBox;

// The window's side of what its panels ask of it: each call is handed to the
// panel that owns the concern (the link and the loaded unit to the
// connection, unstored edits to the settings, a silent dongle during an
// upload to the unit update), so no panel knows another.
class WindowHost : public PanelHost, public UnitUpdateHost, public ConnectionHost
{
public:
    // Filled in by the window as it creates the panels, before any is used.
    ConnectionPanel *connection = nullptr;
    SettingsPanel *settings = nullptr;
    UnitUpdatePanel *unitUpdate = nullptr;
    MaskPanel *masks = nullptr;
    StatusBox *statusBox = nullptr;
    // A device write has ended: the window's waiting quit goes on.
    std::function<void()> writeEnded;

    // ---- PanelHost ----
    bool linkBusy() const override;
    int onLinkThread(const std::function<int()> &exchange) override;
    bool settleUnstoredEdits(const QString &action, bool storeDisconnects = false) override;
    bool settleUnstoredEditsKeepingUnit(const QString &action) override;
    void initGUI() override;
    void quitIfPending() override;

    // ---- UnitUpdateHost ----
    bool checkDongleAnswers() override;
    void reportDongleSilent() override;
    void disableConfigGUI() override;
    void switchDmxOff() override;
    bool unitRebootsByCommand() const override;
    void rebootUnit() override;
    QByteArray loadedUnitSerial() const override;
    bool exchangeInHand() const override;

    // ---- ConnectionHost ----
    void clearUnstoredEdits() override;
    void dropEditsOfGoneUnit() override;
    void keepEditsLocked() override;
    void resetMasks() override;
    void watchForUnit(const std::function<bool()> &waiting) override;
    bool uploadNotesDongleSilent() override;
};
