#pragma once

#include "device/devicelogformat.h"
#include "device/trxunit.h"

#include <QList>

// The device log of a store records what the unit read back, not what was
// sent: the setting groups read back (DeployItem values) replace the texts
// the window showed, each written as its control would show the value.
void putReadBackIntoDeviceLog(
    DeviceLogData &data, const TrxUnit &readBack, const QList<int> &groups, int protocolVersion);
