#pragma once

#include "device/trxunit.h"

// Whether a queued group (a DeployItem) still changes the unit: its
// set-command laid from the values shown differs from the one laid from the
// unit as loaded. An edit taken back, or a profile that sets what the unit
// already holds, writes nothing new and is no edit. The reboot always counts;
// an item without packet never does.
bool deployItemChangesUnit(
    int item, const TrxUnit &loaded, const TrxUnit &shown, int protocolVersion);
