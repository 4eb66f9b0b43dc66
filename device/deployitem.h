#pragma once

// The groups of settings the window can write to the unit, as queued in the
// deploy list and passed to deploy() as an int. 1 and 3 are never used.
enum DeployItem {
    DeployMask24 = 0, // 2.4 GHz mask and power: command 15, or 1 on protocol 0
    DeployMask58 = 2, // 5.8 GHz mask and power: command 17
    DeploySettings = 4, // command 13
    DeployDeviceLabel = 5, // command 25
    DeployReboot = 6, // command 42
};
