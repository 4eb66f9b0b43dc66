// A store that the unit did not confirm: the store command's own outcome, and
// telling the user plainly which settings were not stored.
#include "ui/settingspanel.h"

#include "device/trxcommand.h"
#include "device/unitwriter.h"
#include "ui/prompt.h"
#include "ui/unitlink.h"
#include "usbd/commandpacket.h"
#include "usbd/usbd.h"

#include <QDebug>
#include <QStringList>

QString SettingsPanel::storeCommandFailure()
{
    if (!link->disconnectRequested()) {
        // The window's event loop runs while the command waits for its reply,
        // so a click on the connect button may set cancelRequested meanwhile.
        const int result = link->onLinkThread([this] { return usbd->runDmxCommand(CmdStore); });
        // A confirmed store stands, even when Disconnect was clicked meanwhile.
        if (result == CmdStore)
            return QString();
        if (!link->disconnectRequested()) {
            if (!usbd->isDongleAnswering())
                return UnitLink::dongleSilentText();
            qDebug() << "Configurator: storeAndDisconnect: store command answered" << result;
            if (result == CommandPacket::ChecksumFailed)
                return tr("The unit's answer was garbled (checksum mismatch).");
            if (result == CommandPacket::NoReply)
                return tr("The unit did not answer: check the cables and the dongle.");
            return tr("The unit gave a wrong answer, or the dongle is gone.");
        }
    }
    return tr("Cancelled.");
}

QStringList SettingsPanel::deployItemNames(const QList<int> &items)
{
    QStringList names;
    for (int item : items)
        names.append(tr(deployItemName(item)));
    return names;
}

void SettingsPanel::reportStoreFailure(const QList<int> &items, const QString &reason)
{
    QStringList names = deployItemNames(items);
    if (names.isEmpty())
        names.append(tr("the settings sent since the unit was loaded"));
    const QString notStored
        = tr("Settings were NOT stored: %1").arg(names.join(QLatin1String(", ")));
    emit statusMessage(notStored);
    recordStore(reason);
    // A silent dongle counts as gone: nothing can be stored until a unit is
    // loaded again, as after an unplug.
    if (!usbd->isDongleAnswering())
        link->disableConfigGUI();
    // A disconnect asked for by the user needs no box; the connect button has
    // already locked the window.
    if (link->disconnectRequested())
        return;
    prompt->warning(window, tr("Settings NOT stored!"),
        notStored + QLatin1String("\r\n") + reason + QLatin1String("\r\n")
            + tr("Your changes are kept: press Store and Disconnect to try again."));
}
