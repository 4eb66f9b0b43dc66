/*
 * Turns decoded unit values into display text: serial numbers, 32-bit words in hex, versions,
 * uptime and hop-table lines. Each function stands alone and works only through QString::arg
 * padding, with "Not available" and "Unknown" translated under the TrxDisplay context.
 */
#include "device/trxdisplay.h"

#include <QCoreApplication>

namespace {

constexpr int kSerialBytes = 5;
// Five bytes of 0xFF: the serial was never programmed.
constexpr int kUnsetSerialSum = kSerialBytes * 0xFF;

constexpr quint32 kSecondsPerDay = 86400;
constexpr quint32 kSecondsPerHour = 3600;
constexpr quint32 kSecondsPerMinute = 60;

QString twoDigits(quint32 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString serialNumberText(const QByteArray &serialNumber)
{
    int sum = 0;
    for (char byte : serialNumber)
        sum += quint8(byte);
    // Each byte is at most 255, so a sum of 1275 over exactly five bytes happens only when every
    // byte is 0xFF; a serial of any other length is always shown as hex.
    if (serialNumber.size() == kSerialBytes && sum == kUnsetSerialSum)
        return QCoreApplication::translate("TrxDisplay", "Not available");
    return QString::fromLatin1(serialNumber.toHex());
}

QString hexWordText(quint32 value)
{
    // arg with base 16 yields lower-case digits, hence the toUpper.
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

QString versionText(const TrxVersion &version)
{
    return QStringLiteral("%1.%2.%3")
        .arg(version.majorVersion)
        .arg(version.minorVersion)
        .arg(version.build);
}

QString bootloaderVersionText(const TrxVersion &version)
{
    if (version.majorVersion == 0 && version.minorVersion == 0 && version.build == 0)
        return QCoreApplication::translate("TrxDisplay", "Unknown");
    return versionText(version);
}

QString uptimeText(quint32 seconds)
{
    const quint32 days = seconds / kSecondsPerDay;
    // Worked example: 90061 s gives days 1, hours 90061/3600 = 25 minus 24 = 1, minutes 1501 minus
    // 60 × 25 = 1, seconds 1, shown as "1 days, 01:01:01".
    const quint32 hours = seconds / kSecondsPerHour - 24 * days;
    const quint32 minutes = seconds / kSecondsPerMinute - 60 * (seconds / kSecondsPerHour);
    return QCoreApplication::translate("TrxDisplay", "%1 days, %2:%3:%4")
        .arg(days)
        .arg(twoDigits(hours), twoDigits(minutes), twoDigits(seconds % kSecondsPerMinute));
}

QStringList hopTableLines(const QByteArray &hopTable)
{
    QStringList lines;
    for (char byte : hopTable)
        lines << QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper();
    return lines;
}
