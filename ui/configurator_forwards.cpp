// The window's slots that start-up, the form and tests reach it by, each
// handed to the panel that owns it.
#include "ui/configurator.h"

#include "device/trxtables.h"
#include "ui/debugpanel.h"
#include "ui/dongleupdatepanel.h"
#include "ui/settingspanel.h"

// The leading :: calls the free function from the TRX tables; without it this member would call
// itself.
QString Configurator::getModelFromSignature(QString signature)
{
    return ::getModelFromSignature(signature);
}

void Configurator::showDongleVersion()
{
    // Each of these forwarders passes its call straight to the connection panel, which owns the
    // dongle and unit state.
    panels.connection->showDongleVersion();
}

void Configurator::showProtocolVersion(int version)
{
    panels.connection->showProtocolVersion(version);
}

void Configurator::loadRavix()
{
    panels.connection->loadRavix();
}

void Configurator::unloadRavix()
{
    panels.connection->unloadRavix();
}

void Configurator::updateLiveData()
{
    panels.connection->updateLiveData();
}

void Configurator::on_connect_clicked()
{
    panels.connection->connectClicked();
}

void Configurator::dongleStoppedAnswering()
{
    panels.connection->dongleStoppedAnswering();
}

void Configurator::dongleAnswersAgain()
{
    panels.connection->dongleAnswersAgain();
}

// The settings panel owns the list of setting groups that the next store writes.
void Configurator::deployListAppend(int mode)
{
    panels.settings->deployListAppend(mode);
}

// Returns the settings panel's result for writing that one group.
int Configurator::deploy(int mode)
{
    return panels.settings->deploy(mode);
}

void Configurator::on_updaterStart_clicked()
{
    // One click both starts and cancels; the update panel decides which from its own state.
    panels.unitUpdate->startOrCancel();
}

void Configurator::on_startDongleBootloader_clicked()
{
    dongleUpdate->startOrCancel();
}

// The debug panel keeps the batch values, and save and load use the same index for each value.
void Configurator::batchModeSave(int index, int value)
{
    debugPanel->batchModeSave(index, value);
}

int Configurator::batchModeLoad(int index)
{
    return debugPanel->batchModeLoad(index);
}
