// Quitting while a device is written: a unit firmware upload, the dongle's
// firmware update, a store or a factory reset is never cut short by the
// program. Quit, closing the window and the signals a desktop sends at logout
// wait for the write to end, then the program quits.
#include "device/trxdisplay.h"
#include "ui/configurator.h"
#include "ui/dongleupdatepanel.h"
#include "ui/prompt.h"
#include "ui/settingspanel.h"
#include "usbd/clock.h"

#include <QCloseEvent>
#include <QDebug>

namespace {
enum QuitAnswer { QuitWhenFinished, KeepWorking };
} // namespace

QString Configurator::deviceWriteInProgress() const
{
    const auto unitName = [](const QByteArray &serial) {
        return serial.isEmpty() ? tr("the unit") : tr("unit %1").arg(serialNumberText(serial));
    };
    if (panels.unitUpdate->isRunning())
        return tr("the firmware update of %1").arg(unitName(panels.unitUpdate->unitSerial()));
    if (dongleUpdate->isRunning())
        return tr("the dongle's firmware update");
    if (panels.connection->isWritingUnit())
        return tr("writing the settings of %1")
            .arg(unitName(panels.connection->loadedUnit().identity.serialNumber));
    return QString();
}

void Configurator::closeEvent(QCloseEvent *event)
{
    const QString writing = deviceWriteInProgress();
    if (!writing.isEmpty()) {
        event->ignore();
        // A store or factory reset takes moments: it is finished first.
        const bool update = panels.unitUpdate->isRunning() || dongleUpdate->isRunning();
        if (update)
            askToQuitWhenFinished(writing);
        else
            announceQuitWhenFinished(writing);
        return;
    }
    if (!panels.settings->settleUnstoredEdits(tr("quitting"))) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void Configurator::quitWhenFinished()
{
    const QString writing = deviceWriteInProgress();
    qDebug() << "Configurator: quitWhenFinished:" << writing << quitPending;
    if (writing.isEmpty()) {
        close();
        return;
    }
    // The second request asks, as Quit does.
    if (quitPending && (panels.unitUpdate->isRunning() || dongleUpdate->isRunning()))
        askToQuitWhenFinished(writing);
    else
        announceQuitWhenFinished(writing);
}

bool Configurator::askToQuitWhenFinished(const QString &writing)
{
    const QString text = quitPending
        ? tr("A firmware update is running. The program quits when it has finished.")
        : tr("A firmware update is running.");
    const int answer = prompt->question(this, tr("Quit"),
        text + QLatin1Char(' ')
            + tr("Ending it now would leave the device without working firmware."),
        { tr("Quit when it has finished"), tr("Keep working") });
    qDebug() << "Configurator: askToQuitWhenFinished:" << answer;
    // The write may have ended while the question was open.
    if (answer == QuitWhenFinished) {
        announceQuitWhenFinished(writing);
        // Ended meanwhile: quits now (not from within this close event).
        quitIfPending();
        return true;
    }
    if (quitPending)
        addStatusMessage(tr("The program keeps running after the update."));
    quitPending = false;
    return false;
}

void Configurator::announceQuitWhenFinished(const QString &writing)
{
    if (quitPending)
        return;
    quitPending = true;
    addStatusMessage(tr("Finishing %1 before quitting...").arg(writing));
}

void Configurator::quitIfPending()
{
    if (!quitPending || !deviceWriteInProgress().isEmpty())
        return;
    quitPending = false;
    qDebug() << "Configurator: quitIfPending: the write has ended, quitting";
    // Once the slot that ended the write has returned.
    clock->singleShot(0, this, [this] { close(); });
}
