// Edits the unit has not stored yet: shown in the title and the status box,
// and never dropped without asking (Disconnect, Quit or closing the window,
// a unit or dongle firmware update).
#include "device/deployedits.h"
#include "ui/prompt.h"
#include "ui/settingspanel.h"
#include "ui/unitlink.h"
#include "usbd/usbd.h"

#include <QDebug>
#include <QPushButton>
#include <QStringList>

namespace {
const char *const unstoredTitleMark = " *";

enum EditsAnswer { StoreEdits, DiscardEdits, CancelAction };
} // namespace

bool SettingsPanel::hasUnstoredEdits() const
{
    // The load's own control changes are cleared when it completes, which is
    // also when "Store and Disconnect" becomes available.
    // A running store locks its button; its edits are not stored until it ends.
    return !deployList.isEmpty() && (ui.storeAndDisconnect->isEnabled() || storeLock);
}

void SettingsPanel::showUnstoredEdits()
{
    const bool unstored = hasUnstoredEdits();
    if (unstored == unstoredEditsShown)
        return;
    unstoredEditsShown = unstored;
    QString title = window->windowTitle();
    if (title.endsWith(QLatin1String(unstoredTitleMark)))
        title.chop(int(qstrlen(unstoredTitleMark)));
    window->setWindowTitle(unstored ? title + QLatin1String(unstoredTitleMark) : title);
    if (unstored)
        emit statusMessage(tr("Edits not stored yet: \"Store and Disconnect\" keeps them in the "
                              "unit."));
}

bool SettingsPanel::settleUnstoredEdits(const QString &action, bool storeDisconnects)
{
    return settleEdits(action, storeDisconnects, StoreEnd::Disconnect);
}

bool SettingsPanel::settleUnstoredEditsKeepingUnit(const QString &action)
{
    return settleEdits(action, false, StoreEnd::StayConnected);
}

bool SettingsPanel::settleEdits(const QString &action, bool storeDisconnects, StoreEnd storeEnd)
{
    if (!hasUnstoredEdits())
        return true;
    const int answer = prompt->question(window, tr("Unstored edits"),
        tr("The unit's settings were changed and not stored yet. Store them before %1?")
            .arg(action),
        { tr("Store"), tr("Discard"), tr("Cancel") });
    qDebug() << "Configurator: settleUnstoredEdits:" << action << answer;
    switch (answer) {
    case StoreEdits: {
        // The action goes on only after a verified store; a failed one has
        // said what was not stored and keeps the edits.
        // A unit the update reboots by command must still be there to hear it.
        const bool rebootsUnit = link->loadedUnit().capabilities.supportsAutoReboot;
        if (!storeSettings(storeEnd))
            return false;
        if (storeEnd == StoreEnd::StayConnected && rebootsUnit && !usbd->isUnitAttached()) {
            emit statusMessage(tr("The unit does not answer after the store: the firmware update "
                                  "was not started."));
            return false;
        }
        return !storeDisconnects;
    }
    case DiscardEdits:
        deployListClear();
        emit statusMessage(tr("Edits discarded."));
        return true;
    default:
        return false;
    }
}

void SettingsPanel::deployListAppend(int mode)
{
    // Once a unit is loaded, an edit taken back to what it holds, or a profile
    // that sets what it already has, would write nothing new: it is no edit.
    if (ui.storeAndDisconnect->isEnabled()
        && !deployItemChangesUnit(mode, link->loadedUnit(), shownUnit(), usbd->protocolVersion)) {
        if (deployList.removeAll(mode) > 0)
            showUnstoredEdits();
        return;
    }
    if (deployList.contains(mode))
        return;
    deployList.append(mode);

    QStringList values;
    for (int item : qAsConst(deployList))
        values.append(QString::number(item));
    qDebug().noquote() << QStringLiteral("(%1)").arg(values.join(QStringLiteral(", ")));
    showUnstoredEdits();
}

void SettingsPanel::deployListClear()
{
    deployList.clear();
    showUnstoredEdits();
}

void SettingsPanel::dropEditsOfGoneUnit()
{
    // The title's mark is what the user was told: a store running when the
    // unit went has already unlocked its controls by now.
    if (unstoredEditsShown && !deployList.isEmpty()) {
        emit statusMessage(tr("The unit went away before its edits were stored. Lost: %1.")
                               .arg(deployItemNames(deployList).join(QLatin1String(", "))));
    }
    deployListClear();
}
