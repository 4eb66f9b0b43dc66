// The end of a store: the written groups read back from the unit, compared
// with what was meant, the verdict shown and the device log written from
// what the unit reported.
#include "ui/configurator.h"
#include "ui/devicelogpanel.h"

#include "device/devicelogreadback.h"
#include "device/storeverify.h"
#include "device/unitwriter.h"
#include "ui/prompt.h"
#include "ui_configurator.h"
#include "usbd/commandpacket.h"
#include "usbd/usbd.h"

#include <QDebug>

bool Configurator::verifyStore(const QList<int> &items, const TrxUnit &meant)
{
    const int protocol = usbd->protocolVersion;
    const QList<int> groups = readBackItems(items, protocol);
    StoreVerification verification(meant, protocol);
    // The unit has stored: a Disconnect now only stops the read-back.
    const auto cancelReadBack = [this] {
        addStatusMessage(tr("The unit stored the settings; Disconnect stopped reading them "
                            "back: they are not verified."));
        recordStoreInInventory(QString());
        connection->cancelCommand();
        return false;
    };
    for (int item : groups) {
        if (connection->disconnectRequested())
            return cancelReadBack();
        // The query and the taking of its answer are one exchange: nothing
        // else reads into the link's input frame in between.
        const int result = connection->onLinkThread([this, item, &verification] {
            return UnitWriter(usbd, clock).readBack(item, verification);
        });
        if (connection->disconnectRequested())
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
        addStatusMessage(notVerified);
        recordStoreInInventory(QString());
        if (!usbd->isDongleAnswering())
            connection->disableConfigGUI();
        prompt->warning(this, tr("Settings NOT verified!"),
            notVerified + QLatin1String("\r\n") + reason + QLatin1String("\r\n")
                + tr("Your changes are kept: press Store and Disconnect to try again."));
        return false;
    }

    // The log records what the unit holds now, whatever the verdict.
    if (ui->logDevices->isChecked()) {
        DeviceLogData data = deviceLog->shownDeviceLogData();
        putReadBackIntoDeviceLog(data, verification.readBackUnit(), groups, protocol);
        deviceLog->writeDeviceLogData(
            deviceLog->logDirectory() + deviceLogFileName(ui->trxSerial->text()), data);
    }

    const QList<StoreFieldDifference> differences = verification.differences();
    const TrxUnit readBack = verification.readBackUnit();
    recordStoreInInventory(QString(), &readBack, differences.isEmpty());
    const QString verdict = storeVerdictText(differences);
    addStatusMessage(verdict);
    if (differences.isEmpty())
        return true;
    for (const StoreFieldDifference &difference : differences)
        qDebug() << "Configurator: verifyStore:" << difference.key << "meant" << difference.meant
                 << "read back" << difference.readBack;
    // The edits stay queued: the same Store writes every group again.
    prompt->warning(this, tr("Settings NOT stored as meant!"),
        verdict + QLatin1String("\r\n")
            + tr("Your changes are kept: press Store and Disconnect to try again."));
    return false;
}
