// The end of a store: the written groups read back from the unit, compared
// with what was meant, the verdict shown, and what the unit reported handed
// on for the device log.
#include "ui/settingspanel.h"

#include "device/storeverify.h"
#include "device/unitwriter.h"
#include "ui/prompt.h"
#include "ui/unitlink.h"
#include "usbd/commandpacket.h"
#include "usbd/usbd.h"

#include <QCheckBox>
#include <QDebug>
#include <QLabel>

bool SettingsPanel::verifyStore(const QList<int> &items, const TrxUnit &meant)
{
    const int protocol = usbd->protocolVersion;
    const QList<int> groups = readBackItems(items, protocol);
    StoreVerification verification(meant, protocol);
    // The unit has stored: a Disconnect now only stops the read-back.
    const auto cancelReadBack = [this] {
        emit statusMessage(tr("The unit stored the settings; Disconnect stopped reading them "
                              "back: they are not verified."));
        recordStore(QString());
        link->cancelCommand();
        return false;
    };
    for (int item : groups) {
        if (link->disconnectRequested())
            return cancelReadBack();
        // The query and the taking of its answer are one exchange: nothing
        // else reads into the link's input frame in between.
        const int result = link->onLinkThread([this, item, &verification] {
            return UnitWriter(usbd, clock).readBack(item, verification);
        });
        if (link->disconnectRequested())
            return cancelReadBack();
        if (result == readBackCommand(item))
            continue;
        qDebug() << "Configurator: verifyStore: read-back of item" << item << "answered" << result;
        QString reason;
        if (!usbd->isDongleAnswering())
            reason = UnitLink::dongleSilentText();
        else if (result == CommandPacket::ChecksumFailed)
            reason = tr("The unit's answer was garbled (checksum mismatch).");
        else if (result == CommandPacket::NoReply)
            reason = tr("The unit did not answer: check the cables and the dongle.");
        else
            reason = tr("The unit gave a wrong answer, or the dongle is gone.");
        const QString notVerified
            = tr("The unit confirmed the store, but reading back %1 failed: the settings are NOT "
                 "verified.")
                  .arg(tr(deployItemName(item)));
        emit statusMessage(notVerified);
        recordStore(QString());
        if (!usbd->isDongleAnswering())
            link->disableConfigGUI();
        prompt->warning(window, tr("Settings NOT verified!"),
            notVerified + QLatin1String("\r\n") + reason + QLatin1String("\r\n")
                + tr("Your changes are kept: press Store and Disconnect to try again."));
        return false;
    }

    // The log records what the unit holds now, whatever the verdict.
    if (ui.logDevices->isChecked())
        emit readBackForDeviceLog(
            ui.trxSerial->text(), verification.readBackUnit(), groups, protocol);

    const QList<StoreFieldDifference> differences = verification.differences();
    const TrxUnit readBack = verification.readBackUnit();
    recordStore(QString(), &readBack, differences.isEmpty());
    const QString verdict = storeVerdictText(differences);
    emit statusMessage(verdict);
    if (differences.isEmpty())
        return true;
    for (const StoreFieldDifference &difference : differences)
        qDebug() << "Configurator: verifyStore:" << difference.key << "meant" << difference.meant
                 << "read back" << difference.readBack;
    // The edits stay queued: the same Store writes every group again.
    prompt->warning(window, tr("Settings NOT stored as meant!"),
        verdict + QLatin1String("\r\n")
            + tr("Your changes are kept: press Store and Disconnect to try again."));
    return false;
}
