// The unit behind the dongle: the load when it attaches, the unload when it
// goes, the protocol state and the live uptime.
#include "ui/connectionpanel.h"

#include "device/trxdecode.h"
#include "device/trxdisplay.h"
#include "ui/loadsequence.h"
#include "usbd/clock.h"
#include "usbd/usbd.h"

#include <QDebug>
#include <QLabel>
#include <QPushButton>

void ConnectionPanel::loadRavix()
{
    // Announced from within the link's supervision pass, which holds usbLock
    // until it ends; the load's exchanges run on the link thread, so the load
    // starts once that pass is over.
    clock->singleShot(0, this, [this] { startLoad(); });
}

void ConnectionPanel::startLoad()
{
    if (sequenceDepth > 0) {
        // A store or another load is running: this unit is loaded after it.
        loadPending = true;
        return;
    }
    if (!usbd->isUnitAttached()) {
        qDebug() << "Configurator: loadRavix: the unit left before its load began";
        return;
    }
    SequenceScope sequence(*this);
    loadRunning = true;
    resetConfigGUI();
    offerDisconnect(true);
    ui.connect->setEnabled(true);
    cancelRequested = 0;
    // Nothing of a previous unit may decide what this one is asked.
    trxUnit = TrxUnit();

    LoadSequence(*this).run();
}

void ConnectionPanel::unloadRavix()
{
    emit connectedSerialChanged(QString());
    forgetUnitWhenIdle();
    showDongleVersion();
}

void ConnectionPanel::forgetUnitWhenIdle()
{
    // A running load or store still reads the controls: they are cleared
    // once it has ended.
    if (sequenceDepth > 0) {
        forgetPending = true;
        disableConfigGUI();
        return;
    }
    forgetPending = false;
    host->dropEditsOfGoneUnit();
    disableConfigGUI();
    // The values shown were the gone unit's, or edits never stored.
    resetConfigGUI();
    host->clearUnstoredEdits();
}

void ConnectionPanel::showProtocolVersion(int version)
{
    if (version == -1) {
        ui.statusRavix->setText(tr("Ravix: Disconnected"));
        offerDisconnect(false);
        emit statusMessage(tr("Ravix Disconnected"));
        trxUnit.capabilities.supportsAutoReboot = false;
        ui.updaterAutorebootLabel->clear();
        return;
    }
    emit statusMessage(tr("Ravix Connected, v%1").arg(version));
    if (version == 0) {
        ui.statusRavix->setText(tr("Ravix: K7/K8 [Update available]"));
        ui.trxModel->setText(tr("K7/K8"));
        ui.updaterAutorebootLabel->clear();
    } else {
        ui.statusRavix->setText(tr("Ravix: %1").arg(QStringLiteral("K8X")));
        ui.updaterAutorebootLabel->setText(tr("Device supports automatic reboot."));
    }
}

void ConnectionPanel::updateLiveData()
{
    // The link hands over whatever frame it read last: during a load or a
    // store that is a query's reply. Keep the last good uptime then.
    if (!isLiveDataFrame(usbd->dmxInBuffer))
        return;
    trxUnit.uptimeSeconds = decodeUptime(usbd->dmxInBuffer);
    ui.uptime->setText(uptimeText(trxUnit.uptimeSeconds));
}

QByteArray ConnectionPanel::loadedUnitSerial() const
{
    if (!ui.storeAndDisconnect->isEnabled())
        return QByteArray();
    const QByteArray &serial = trxUnit.identity.serialNumber;
    // Five 0xFF bytes: the unit has no serial number of its own to tell it by.
    if (serial.isEmpty() || serial == QByteArray(serial.size(), char(0xFF)))
        return QByteArray();
    return serial;
}
