/*
 * Builds set-command packets into a caller-owned buffer. Each builder lays the header first
 * through layPacketHeader, then fills the payload. The masks go through layMask. The settings
 * start from all eleven bytes last read from the unit, and only the selections the window holds
 * are laid over them, so any slot the window does not own is written back unchanged.
 */
#include "device/trxencode.h"

#include "device/trxcommand.h"
#include "device/trxmask.h"
#include "device/trxpacket.h"
#include "device/trxsettingsslots.h"
#include "device/trxtables.h"

namespace {

using namespace TrxSettingsSlots;

constexpr int kMaskLength = 23;
constexpr int kLegacyMaskLength = 21;

constexpr int kSettingsLength = 17;
constexpr int kDirectionSetByPin10 = 2;

constexpr int kDeviceLabelLength = 38;
constexpr int kDeviceLabelBytes = 32;

constexpr int kRebootLength = 7;
// The argument the unit expects with command 42.
constexpr quint8 kRebootArgument = 10;

// Like the settings, a power without item gives back the byte the unit
// reported rather than 0xFF.
void layMask(quint8 *packet, const QByteArray &maskBytes, int powerIndex, quint8 powerRead)
{
    for (int k = 0; k < kMaskSlots; ++k) {
        // Slots 6 to 16 take mask bytes 0 to 10 and slots 17 to 21 are always zero; a mask array
        // shorter than 11 bytes is padded with zeros.
        const bool carriesBits = k < kMaskBytes && k < maskBytes.size();
        packet[kSlotMask + k] = carriesBits ? quint8(maskBytes[k]) : 0;
    }
    // A power index of -1 means no item, so the byte read from the unit goes back instead.
    packet[kSlotMaskPower] = powerIndex >= 0 ? quint8(powerIndex) : powerRead;
}

// A selection of -1 writes back what the unit reported for that slot.
void laySelection(quint8 *packet, int slot, int value, const TrxSettings &settings)
{
    // lastRead[0] holds slot 6, matching the copy in encodeSettings, so slot 9 with value -1
    // writes lastRead[3].
    packet[slot]
        = value >= 0 ? quint8(value) : settings.lastRead[slot - CommandPacket::SlotPayload];
}

} // namespace

void encodeMask24(quint8 *packet, const QByteArray &maskBytes, int powerIndex, quint8 powerRead,
    int protocolVersion)
{
    if (protocolVersion == 0)
        layPacketHeader(packet, kLegacyMaskLength, CmdSetMask24Legacy);
    else
        layPacketHeader(packet, kMaskLength, CmdSetMask24);
    layMask(packet, maskBytes, powerIndex, powerRead);
}

void encodeMask58(quint8 *packet, const QByteArray &maskBytes, int powerIndex, quint8 powerRead)
{
    layPacketHeader(packet, kMaskLength, CmdSetMask58);
    layMask(packet, maskBytes, powerIndex, powerRead);
}

void encodeSettings(quint8 *packet, const TrxSettings &settings, int protocolVersion, bool has58GHz)
{
    layPacketHeader(packet, kSettingsLength, CmdSetSettings);
    // The copy comes first so that slots 7, 11, 15 and 16, which nothing below touches, keep the
    // values read.
    for (int k = 0; k < kSettingsPayloadSlots; ++k)
        packet[CommandPacket::SlotPayload + k] = settings.lastRead[k];

    // On protocol 1, "Set by Pin 10" is slot 13 = 1 with slot 6 left as read. Any other chosen
    // direction clears slot 13 and goes into slot 6. With no item, both slots stay as read.
    // Protocol 2 writes index 2 straight into slot 6.
    if (protocolVersion == 1 && settings.direction == kDirectionSetByPin10) {
        packet[kSlotPin10Select] = 1;
    } else {
        if (protocolVersion == 1 && settings.direction >= 0)
            packet[kSlotPin10Select] = 0;
        laySelection(packet, kSlotDirection, settings.direction, settings);
    }
    laySelection(packet, kSlotRadioMode,
        radioModeByteFromIndex(settings.radioMode, protocolVersion, has58GHz), settings);
    laySelection(packet, kSlotAdaptiveHopping, settings.adaptiveHopping, settings);
    // Written from settingsSlot10 directly rather than through lastRead, so whatever the settings
    // hold there is sent.
    packet[kSlotSettings10] = settings.settingsSlot10;
    laySelection(packet, kSlotDownstreamRdm, settings.downstreamRdm, settings);
    laySelection(packet, kSlotEnable58, settings.enable58GHz, settings);
}

void encodeDeviceLabel(quint8 *packet, const QString &label)
{
    layPacketHeader(packet, kDeviceLabelLength, CmdSetDeviceLabel);
    for (int k = 0; k < kDeviceLabelBytes; ++k) {
        // Characters past position 32 are dropped; a shorter text is padded with zeros.
        const ushort code = k < label.size() ? label.at(k).unicode() : 0;
        packet[kSlotDeviceLabel + k] = code <= 0xFF ? quint8(code) : 0;
    }
}

void encodeReboot(quint8 *packet)
{
    layPacketHeader(packet, kRebootLength, CmdReboot);
    packet[CommandPacket::SlotPayload] = kRebootArgument;
}
