// Edits the unit has not stored yet: shown in the title and the status box,
// and never dropped without asking (Disconnect, Quit or closing the window,
// a unit or dongle firmware update).
#include "ui/configurator.h"
#include "ui/prompt.h"
#include "ui_configurator.h"
#include "usbd/usbd.h"

#include <QDebug>

namespace {
const char *const unstoredTitleMark = " *";

enum EditsAnswer { StoreEdits, DiscardEdits, CancelAction };
} // namespace

bool Configurator::hasUnstoredEdits() const
{
    // The load's own control changes are cleared when it completes, which is
    // also when "Store and Disconnect" becomes available.
    // A running store locks its button; its edits are not stored until it ends.
    return !deployList.isEmpty() && (ui->storeAndDisconnect->isEnabled() || storeLock);
}

void Configurator::showUnstoredEdits()
{
    const bool unstored = hasUnstoredEdits();
    if (unstored == unstoredEditsShown)
        return;
    unstoredEditsShown = unstored;
    QString title = windowTitle();
    if (title.endsWith(QLatin1String(unstoredTitleMark)))
        title.chop(int(qstrlen(unstoredTitleMark)));
    setWindowTitle(unstored ? title + QLatin1String(unstoredTitleMark) : title);
    if (unstored)
        addStatusMessage(tr("Edits not stored yet: \"Store and Disconnect\" keeps them in the "
                            "unit."));
}

bool Configurator::settleUnstoredEdits(const QString &action, bool storeDisconnects)
{
    return settleEdits(action, storeDisconnects, StoreEnd::Disconnect);
}

bool Configurator::settleUnstoredEditsKeepingUnit(const QString &action)
{
    return settleEdits(action, false, StoreEnd::StayConnected);
}

bool Configurator::settleEdits(const QString &action, bool storeDisconnects, StoreEnd storeEnd)
{
    if (!hasUnstoredEdits())
        return true;
    const int answer = prompt->question(this, tr("Unstored edits"),
        tr("The unit's settings were changed and not stored yet. Store them before %1?")
            .arg(action),
        { tr("Store"), tr("Discard"), tr("Cancel") });
    qDebug() << "Configurator: settleUnstoredEdits:" << action << answer;
    switch (answer) {
    case StoreEdits: {
        // The action goes on only after a verified store; a failed one has
        // said what was not stored and keeps the edits.
        // A unit the update reboots by command must still be there to hear it.
        const bool rebootsUnit = connection->loadedUnit().capabilities.supportsAutoReboot;
        if (!storeSettings(storeEnd))
            return false;
        if (storeEnd == StoreEnd::StayConnected && rebootsUnit && !usbd->isUnitAttached()) {
            addStatusMessage(tr("The unit does not answer after the store: the firmware update "
                                "was not started."));
            return false;
        }
        return !storeDisconnects;
    }
    case DiscardEdits:
        deployListClear();
        addStatusMessage(tr("Edits discarded."));
        return true;
    default:
        return false;
    }
}
