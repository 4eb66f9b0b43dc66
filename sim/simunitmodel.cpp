/*
 * Compares settings field by field and builds two preset unit models. Each preset starts from the
 * header defaults and overrides only what differs.
 */
#include "sim/simunitmodel.h"

bool SimUnitSettings::operator==(const SimUnitSettings &o) const
{
    // Every field takes part, including the opaque slot byte and the label padding, so two
    // settings differing in any byte are unequal.
    return direction == o.direction && radioMode == o.radioMode
        && adaptiveHopping == o.adaptiveHopping && settingsSlot10 == o.settingsSlot10
        && downstreamRdm == o.downstreamRdm && pin10Select == o.pin10Select
        && enable58 == o.enable58 && mask24 == o.mask24 && power24 == o.power24
        && mask58 == o.mask58 && power58 == o.power58 && label == o.label;
}

SimUnitModel SimUnitModel::full(int protocol)
{
    SimUnitModel model;
    model.protocol = protocol;
    // Zero padding to 32 bytes matches the label's wire width.
    model.settings.label = QByteArray("Ravix Stage Left").leftJustified(32, '\0');
    model.settings.mask24 = QByteArray::fromHex("030000000000000000000c");
    model.settings.power24 = 1;
    model.settings.mask58 = QByteArray::fromHex("0000000000000000000000");
    model.settings.power58 = 2;
    model.settings.enable58 = 1;
    // Protocol 2 or higher gets mode 5, while protocols 0 and 1 get mode 3.
    model.settings.radioMode = protocol >= 2 ? 5 : 3;
    return model;
}

SimUnitModel SimUnitModel::legacy()
{
    SimUnitModel model;
    model.protocol = 0;
    // The 2.4 GHz band and the hop table stay enabled from the defaults.
    model.has58GHz = false;
    model.hasDownstreamRdm = false;
    model.hasAdaptiveMask = false;
    model.hasRadioId = false;
    model.hasDeviceLabel = false;
    model.supportsAutoReboot = false;
    model.hasAddonBoard = false;
    model.hasEnable58Setting = false;
    model.modelName = "K8";
    model.firmwareMajor = 1;
    model.firmwareMinor = 7;
    model.firmwareBuild = 215;
    model.bootloaderProtocol = 1;
    model.settings.mask24 = QByteArray::fromHex("0100000000000000000008");
    model.settings.power24 = 2;
    return model;
}
