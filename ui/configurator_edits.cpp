// Edits the unit has not stored yet: shown in the title and the status box,
// and never dropped without asking (Disconnect, Quit or closing the window,
// a unit or dongle firmware update).
#include "ui/configurator.h"
#include "ui/prompt.h"
#include "ui_configurator.h"

#include <QDebug>

namespace {
const char *const unstoredTitleMark = " *";

enum EditsAnswer { StoreEdits, DiscardEdits, CancelAction };
} // namespace

bool Configurator::hasUnstoredEdits() const
{
    // The load's own control changes are cleared when it completes, which is
    // also when "Store and Disconnect" becomes available.
    return !deployList.isEmpty() && ui->storeAndDisconnect->isEnabled();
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
    if (!hasUnstoredEdits())
        return true;
    const int answer = prompt->question(this, tr("Unstored edits"),
        tr("The unit's settings were changed and not stored yet. Store them before %1?")
            .arg(action),
        { tr("Store"), tr("Discard"), tr("Cancel") });
    qDebug() << "Configurator: settleUnstoredEdits:" << action << answer;
    switch (answer) {
    case StoreEdits:
        on_storeAndDisconnect_clicked();
        return !storeDisconnects;
    case DiscardEdits:
        deployListClear();
        addStatusMessage(tr("Edits discarded."));
        return true;
    default:
        return false;
    }
}
