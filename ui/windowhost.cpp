/*
 * Forwards the window host's calls to the panel that owns each concern. Link and loaded-unit
 * questions go to the connection panel, edit settling, deploys and reboots to the settings panel,
 * and masks, unit watching and upload silence to their own panels. Every member dereferences its
 * panel pointer without a check, so each pointer must be set before the first call arrives.
 */
#include "ui/windowhost.h"

#include "device/deployitem.h"
#include "ui/maskpanel.h"
#include "ui/settingspanel.h"
#include "ui/statusbox.h"

bool WindowHost::linkBusy() const
{
    return connection->linkBusy();
}

int WindowHost::onLinkThread(const std::function<int()> &exchange)
{
    return connection->onLinkThread(exchange);
}

bool WindowHost::settleUnstoredEdits(const QString &action, bool storeDisconnects)
{
    return settings->settleUnstoredEdits(action, storeDisconnects);
}

bool WindowHost::settleUnstoredEditsKeepingUnit(const QString &action)
{
    return settings->settleUnstoredEditsKeepingUnit(action);
}

void WindowHost::initGUI()
{
    connection->initGUI();
}

void WindowHost::quitIfPending()
{
    writeEnded();
}

bool WindowHost::checkDongleAnswers()
{
    return connection->checkDongleAnswers();
}

void WindowHost::reportDongleSilent()
{
    connection->reportDongleSilent();
}

void WindowHost::disableConfigGUI()
{
    connection->disableConfigGUI();
}

void WindowHost::switchDmxOff()
{
    connection->switchDmxOff();
}

bool WindowHost::unitRebootsByCommand() const
{
    // The answer comes from the loaded unit's reported capabilities, not from any state of the
    // connection panel itself.
    return connection->loadedUnit().capabilities.supportsAutoReboot;
}

void WindowHost::rebootUnit()
{
    // The reboot is sent as a deploy through the settings panel, so it takes the same path to the
    // unit as stored edits do.
    settings->deploy(DeployReboot);
}

QByteArray WindowHost::loadedUnitSerial() const
{
    return connection->loadedUnitSerial();
}

bool WindowHost::exchangeInHand() const
{
    return connection->exchangeInHand();
}

void WindowHost::clearUnstoredEdits()
{
    // Clearing unstored edits here means emptying the settings panel's deploy list.
    settings->deployListClear();
}

void WindowHost::dropEditsOfGoneUnit()
{
    settings->dropEditsOfGoneUnit();
}

void WindowHost::keepEditsLocked()
{
    settings->keepEditsLocked();
}

void WindowHost::resetMasks()
{
    masks->reset();
}

void WindowHost::watchForUnit(const std::function<bool()> &waiting)
{
    statusBox->watchForUnit(waiting);
}

bool WindowHost::uploadNotesDongleSilent()
{
    // The unit update panel returns true only while an upload runs, and that upload then reports
    // the silence at its end.
    return unitUpdate->noteDongleSilent();
}
