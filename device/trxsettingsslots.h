#pragma once

// Where the settings and the device label sit in a reply and in the command
// that writes them back: reading and writing use the same slots.
namespace TrxSettingsSlots {

// Settings (commands 12 and 13).
constexpr int kSlotDirection = 6;
constexpr int kSlotRadioMode = 8;
constexpr int kSlotAdaptiveHopping = 9;
constexpr int kSlotSettings10 = 10;
constexpr int kSlotDownstreamRdm = 12;
constexpr int kSlotPin10Select = 13;
constexpr int kSlotEnable58 = 14;

// Device label (commands 24 and 25).
constexpr int kSlotDeviceLabel = 6;

} // namespace TrxSettingsSlots
