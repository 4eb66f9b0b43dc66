#pragma once

#include <QString>
#include <functional>

// What a panel may ask of the window around it, beyond its own widgets: the
// dongle exchanges that run off the window's thread, the unstored edits that
// an action must settle first, and the end of a device write that a waiting
// quit follows. The window's WindowHost implements it by handing each call to
// the panel that owns the concern.
class PanelHost
{
public:
    virtual ~PanelHost() = default;

    // An exchange or a load, store or factory reset is in progress.
    virtual bool linkBusy() const = 0;
    // Runs exchange on the link thread while the event loop goes on; its result.
    virtual int onLinkThread(const std::function<int()> &exchange) = 0;

    // Before an action that would drop unstored edits: true when it may go on.
    virtual bool settleUnstoredEdits(const QString &action, bool storeDisconnects = false) = 0;
    // The same for an action that needs the unit afterwards.
    virtual bool settleUnstoredEditsKeepingUnit(const QString &action) = 0;

    // The unit controls back to how they are without a loaded unit.
    virtual void initGUI() = 0;
    // A device write has ended: a quit that waited for it goes on.
    virtual void quitIfPending() = 0;
};
