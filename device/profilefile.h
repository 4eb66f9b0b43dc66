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

// A profile is a few hundred bytes: a larger file is no profile, and is
// refused without being read whole.
constexpr qint64 MaxFileBytes = 1024 * 1024;

// Reads a profile file of at most MaxFileBytes into bytes; the reason when it
// cannot be read or is larger.
Error readFile(const QString &fileName, QByteArray &bytes);

// A "{n}" in a parsed profile's own label is refused: it numbers the units of
// a fleet and only ravix-cli apply --label TEMPLATE fills it in.
Error checkNoUnitNumber(const QJsonObject &profile);

// Applying a profile file to the one unit the window shows: the file is read
// and checked as ravix-cli reads it, and planned over the shown unit. A "{n}"
// in the label is refused: it numbers the units of a fleet, and the window
// writes one unit.
Error planForOneUnit(
    const QByteArray &bytes, const TrxUnit &shown, int protocolVersion, Plan &result);

} // namespace Profile
