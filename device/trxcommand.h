#pragma once

// Unit command numbers: laid into slot 5 of a command packet and echoed in
// slot 5 of the unit's reply. A plain enum so it passes as the int that
// runCommand and runDmxCommand take.
enum TrxCommand {
    CmdSetMask24Legacy = 1, // protocol 0 only, sent without checksum
    CmdGetHopTableLegacy = 4, // protocol 0 only
    CmdGetCapabilities = 9,
    CmdGetDeviceInfo = 10,
    CmdGetSettings = 12,
    CmdSetSettings = 13,
    CmdGetMask24 = 14,
    CmdSetMask24 = 15,
    CmdGetMask58 = 16,
    CmdSetMask58 = 17,
    CmdGetHopTable = 18,
    CmdGetAdaptiveMask = 20,
    CmdGetRadioId = 22,
    CmdGetDeviceLabel = 24,
    CmdSetDeviceLabel = 25,
    CmdStartLiveData = 30, // protocol 2 only
    CmdStore = 40,
    CmdReboot = 42,
};
