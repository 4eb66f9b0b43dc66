#pragma once

#include "device/profile.h"
#include "device/trxunit.h"

#include <QByteArray>

// A profile as a file: what the window and ravix-cli write and read, so both
// share one writer and one reader.
namespace Profile {

// The file of a loaded unit's editable settings: the settings of fromUnit and
// the format version, as indented JSON.
QByteArray fileBytes(const TrxUnit &unit, int protocolVersion);

// Applying a profile file to the one unit the window shows: the file is read
// and checked as ravix-cli reads it, and planned over the shown unit. A "{n}"
// in the label is refused: it numbers the units of a fleet, and the window
// writes one unit.
Error planForOneUnit(
    const QByteArray &bytes, const TrxUnit &shown, int protocolVersion, Plan &result);

} // namespace Profile
