#pragma once

#include <QString>

// How the program judges and shows a dongle's versions; the window's dongle
// status and the command-line tool's report share these rules.

// A dongle whose firmware cannot serve the configurator: second generation up
// to 2.21, or a third-generation dongle that does not report its minor version.
bool dongleNeedsUpdate(int major, int minor);

// The hardware revision as a letter: third-generation dongles count from 1 = A,
// the older generations from 0 = A. "-" when the revision is unknown or the
// dongle runs its bootloader.
QString dongleHardwareText(int dongleType, int revision);
