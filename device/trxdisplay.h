#pragma once

#include "device/trxunit.h"

#include <QString>
#include <QStringList>

// Ten lower-case hex digits, or "Not available" for an unset serial (all 0xFF).
QString serialNumberText(const QByteArray &serialNumber);
// Eight upper-case hex digits, most significant first (MCU, code, radio id).
QString hexWordText(quint32 value);
// "major.minor.build" in decimal.
QString versionText(const TrxVersion &version);
// As versionText, "Unknown" when the unit reports no bootloader (all zero).
QString bootloaderVersionText(const TrxVersion &version);
// "%1 days, %2:%3:%4", hours, minutes and seconds two digits each.
QString uptimeText(quint32 seconds);
// One line per byte, two upper-case hex digits each, in slot order.
QStringList hopTableLines(const QByteArray &hopTable);
