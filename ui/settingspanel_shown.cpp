// The loaded unit as its controls show it, and a profile's values put into
// those controls.
#include "ui/settingspanel.h"

#include "device/deployitem.h"
#include "device/profile.h"
#include "ui/frequencymasktable.h"
#include "ui/unitlink.h"

#include <QComboBox>
#include <QLineEdit>

// Starts from the loaded unit, so fields that no control edits keep what the unit last reported.
TrxUnit SettingsPanel::shownUnit()
{
    TrxUnit unit = link->loadedUnit();
    unit.settings = settingsToDeploy();
    // The output powers and the label come from their own controls, over whatever settingsToDeploy
    // put there.
    unit.settings.outputPower24 = ui.outputPower24->currentIndex();
    unit.settings.outputPower58 = ui.outputPower58->currentIndex();
    unit.settings.deviceLabel = ui.deviceLabel->text();
    // Each mask is packed before its bytes are taken.
    mask24.packMask();
    unit.mask24 = mask24.maskBytes();
    mask58.packMask();
    unit.mask58 = mask58.maskBytes();
    return unit;
}

// Only the groups the profile sets are touched; the others keep their edits.
void SettingsPanel::applyProfileValues(const Profile::Plan &plan)
{
    const TrxUnit &target = plan.target;
    const TrxSettings &settings = target.settings;
    // A mask group also carries its band's output power, so both are set together.
    if (plan.items.contains(DeployMask24)) {
        mask24.loadAndShow(target.mask24);
        ui.outputPower24->setCurrentIndex(settings.outputPower24);
    }
    if (plan.items.contains(DeployMask58)) {
        mask58.loadAndShow(target.mask58);
        ui.outputPower58->setCurrentIndex(settings.outputPower58);
    }
    if (plan.items.contains(DeploySettings)) {
        ui.direction->setCurrentIndex(settings.direction);
        ui.radioMode->setCurrentIndex(settings.radioMode);
        ui.adaptiveHopping->setCurrentIndex(settings.adaptiveHopping);
        ui.enableRDM->setCurrentIndex(settings.downstreamRdm);
        ui.enable58->setCurrentIndex(settings.enable58GHz);
    }
    if (plan.items.contains(DeployDeviceLabel))
        ui.deviceLabel->setText(settings.deviceLabel);
    // Items are queued only after every control holds the profile's values: deployListAppend
    // compares shownUnit with the loaded unit and drops items that change nothing. For example, a
    // profile label equal to the unit's leaves DeployDeviceLabel off the list.
    for (int item : qAsConst(plan.items))
        deployListAppend(item);
}
